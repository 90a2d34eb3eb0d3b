#include "frontend/helpers/JsonSyntax.h"

#include <cctype>
#include <vector>

namespace varnel::frontend {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

enum class TokenKind { BeginObject, EndObject, BeginArray, EndArray, Colon, Comma, String, Scalar, End };

struct Token {
    TokenKind kind;
    std::size_t begin;
    std::size_t end;
};

// Splits the text into JSON tokens; scalars and strings are checked here, structure in Walker.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view text) : text_(text) {}

    // Returns false and sets error() when the text holds no valid token at the cursor.
    bool next(Token& token) {
        while (pos_ < text_.size() && isSpace(text_[pos_])) {
            ++pos_;
        }
        const std::size_t begin = pos_;
        if (pos_ == text_.size()) {
            token = {TokenKind::End, begin, begin};
            return true;
        }
        const char c = text_[pos_];
        auto single = [&](TokenKind kind) {
            ++pos_;
            token = {kind, begin, pos_};
            return true;
        };
        switch (c) {
            case '{':
                return single(TokenKind::BeginObject);
            case '}':
                return single(TokenKind::EndObject);
            case '[':
                return single(TokenKind::BeginArray);
            case ']':
                return single(TokenKind::EndArray);
            case ':':
                return single(TokenKind::Colon);
            case ',':
                return single(TokenKind::Comma);
            case '"':
                if (!scanString()) {
                    return false;
                }
                token = {TokenKind::String, begin, pos_};
                return true;
            default:
                break;
        }
        if (c == '-' || isDigit(c)) {
            if (!scanNumber()) {
                return false;
            }
        } else if (!scanLiteral("true") && !scanLiteral("false") && !scanLiteral("null")) {
            return fail(begin, QStringLiteral("无法识别的内容"));
        }
        token = {TokenKind::Scalar, begin, pos_};
        return true;
    }

    const JsonSyntaxError& error() const { return error_; }

private:
    bool fail(std::size_t at, QString reason) {
        error_ = {at, std::move(reason)};
        return false;
    }

    bool scanLiteral(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) {
            return false;
        }
        pos_ += word.size();
        return true;
    }

    bool scanString() {
        const std::size_t begin = pos_++;
        while (pos_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) {
                return fail(pos_, QStringLiteral("字符串中不能直接出现控制字符"));
            }
            if (c == '\\') {
                if (pos_ + 1 >= text_.size()) {
                    break;
                }
                const char e = text_[pos_ + 1];
                if (e == 'u') {
                    for (std::size_t i = 2; i < 6; ++i) {
                        if (pos_ + i >= text_.size() || !isHex(text_[pos_ + i])) {
                            return fail(pos_, QStringLiteral("无效的 \\u 转义"));
                        }
                    }
                    pos_ += 6;
                    continue;
                }
                if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                    return fail(pos_, QStringLiteral("无效的转义字符"));
                }
                pos_ += 2;
                continue;
            }
            ++pos_;
        }
        return fail(begin, QStringLiteral("字符串缺少结尾的双引号"));
    }

    bool scanNumber() {
        const std::size_t begin = pos_;
        auto digits = [&] {
            const std::size_t from = pos_;
            while (pos_ < text_.size() && isDigit(text_[pos_])) {
                ++pos_;
            }
            return pos_ > from;
        };
        if (text_[pos_] == '-') {
            ++pos_;
        }
        if (pos_ < text_.size() && text_[pos_] == '0') {
            ++pos_;
        } else if (!digits()) {
            return fail(begin, QStringLiteral("无效的数字"));
        }
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (!digits()) {
                return fail(begin, QStringLiteral("无效的数字"));
            }
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
                ++pos_;
            }
            if (!digits()) {
                return fail(begin, QStringLiteral("无效的数字"));
            }
        }
        // "01" or "1x": the number must end where a JSON token may begin.
        if (pos_ < text_.size() &&
            (isDigit(text_[pos_]) || std::isalpha(static_cast<unsigned char>(text_[pos_])))) {
            return fail(begin, QStringLiteral("无效的数字"));
        }
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    JsonSyntaxError error_;
};

// Drives the tokenizer through the grammar with an explicit stack and hands every token of a
// valid text to `visit(token, depth)`.
template <typename Visit>
std::optional<JsonSyntaxError> walk(std::string_view text, Visit&& visit) {
    enum class Expect { Value, ValueOrEnd, KeyOrEnd, Key, Colon, CommaOrEnd, Nothing };
    Tokenizer tokenizer(text);
    std::vector<TokenKind> open;  // BeginObject or BeginArray per level
    Expect expect = Expect::Value;
    Token token{};
    for (;;) {
        if (!tokenizer.next(token)) {
            return tokenizer.error();
        }
        const std::size_t depth = open.size();
        auto fail = [&](const char* reason) {
            return JsonSyntaxError{token.begin, token.kind == TokenKind::End ? QStringLiteral("文本意外结束")
                                                                             : QString::fromUtf8(reason)};
        };
        const bool closer = token.kind == TokenKind::EndObject || token.kind == TokenKind::EndArray;
        switch (expect) {
            case Expect::Nothing:
                if (token.kind != TokenKind::End) {
                    return JsonSyntaxError{token.begin, QStringLiteral("JSON 值之后还有多余的内容")};
                }
                return std::nullopt;
            case Expect::KeyOrEnd:
            case Expect::Key:
                if (token.kind == TokenKind::String) {
                    expect = Expect::Colon;
                    break;
                }
                if (expect == Expect::KeyOrEnd && token.kind == TokenKind::EndObject) {
                    open.pop_back();
                    expect = open.empty() ? Expect::Nothing : Expect::CommaOrEnd;
                    break;
                }
                return fail("应为带双引号的键");
            case Expect::Colon:
                if (token.kind != TokenKind::Colon) {
                    return fail("应为 ':'");
                }
                expect = Expect::Value;
                break;
            case Expect::CommaOrEnd:
                if (token.kind == TokenKind::Comma) {
                    expect = open.back() == TokenKind::BeginObject ? Expect::Key : Expect::Value;
                    break;
                }
                if (closer &&
                    (token.kind == TokenKind::EndObject) == (open.back() == TokenKind::BeginObject)) {
                    open.pop_back();
                    expect = open.empty() ? Expect::Nothing : Expect::CommaOrEnd;
                    break;
                }
                return fail(open.back() == TokenKind::BeginObject ? "应为 ',' 或 '}'" : "应为 ',' 或 ']'");
            case Expect::Value:
            case Expect::ValueOrEnd:
                if (expect == Expect::ValueOrEnd && token.kind == TokenKind::EndArray) {
                    open.pop_back();
                    expect = open.empty() ? Expect::Nothing : Expect::CommaOrEnd;
                    break;
                }
                if (token.kind == TokenKind::BeginObject) {
                    open.push_back(token.kind);
                    expect = Expect::KeyOrEnd;
                } else if (token.kind == TokenKind::BeginArray) {
                    open.push_back(token.kind);
                    expect = Expect::ValueOrEnd;
                } else if (token.kind == TokenKind::String || token.kind == TokenKind::Scalar) {
                    expect = open.empty() ? Expect::Nothing : Expect::CommaOrEnd;
                } else {
                    return fail("应为 JSON 值");
                }
                break;
        }
        visit(token, closer ? depth - 1 : depth);
    }
}

}  // namespace

std::optional<JsonSyntaxError> jsonSyntaxError(std::string_view utf8) {
    return walk(utf8, [](const Token&, std::size_t) {});
}

std::optional<std::string> reformatJson(std::string_view utf8, int indent) {
    if (jsonSyntaxError(utf8)) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 4);
    const bool pretty = indent >= 0;
    auto newline = [&](std::size_t depth) {
        out.push_back('\n');
        out.append(depth * static_cast<std::size_t>(indent), ' ');
    };
    TokenKind previous = TokenKind::End;
    walk(utf8, [&](const Token& token, std::size_t depth) {
        const bool opener = previous == TokenKind::BeginObject || previous == TokenKind::BeginArray;
        const bool closer = token.kind == TokenKind::EndObject || token.kind == TokenKind::EndArray;
        if (pretty) {
            if (closer && !opener) {
                newline(depth);
            } else if (opener && !closer) {
                newline(depth);
            } else if (previous == TokenKind::Comma) {
                newline(depth);
            }
        }
        out.append(utf8.substr(token.begin, token.end - token.begin));
        if (pretty && token.kind == TokenKind::Colon) {
            out.push_back(' ');
        }
        previous = token.kind;
    });
    return out;
}

}  // namespace varnel::frontend
