#include "backend/common/JsonText.h"

#include <algorithm>

namespace varnel {

std::string jsonText(const nlohmann::json& value, int indent, char indentChar) {
    return value.dump(indent, indentChar, false, nlohmann::json::error_handler_t::replace);
}

std::size_t writeIndentedJson(std::string_view compact, int indent,
                              const std::function<void(std::string_view)>& put) {
    constexpr std::size_t kPiece = 64 * 1024;
    const auto step = static_cast<std::size_t>(std::max(indent, 0));
    std::string piece;
    piece.reserve(kPiece + 256);
    std::size_t total = 0;
    std::size_t depth = 0;
    auto flush = [&] {
        total += piece.size();
        put(piece);
        piece.clear();
    };
    auto newLine = [&] {
        piece += '\n';
        piece.append(depth * step, ' ');
    };
    for (std::size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        switch (c) {
            case '"': {
                // The whole string as it stands, escapes included.
                std::size_t end = i + 1;
                while (end < compact.size() && compact[end] != '"') {
                    end += compact[end] == '\\' ? 2 : 1;
                }
                end = std::min(end + 1, compact.size());
                piece.append(compact.substr(i, end - i));
                i = end - 1;
                break;
            }
            case '{':
            case '[':
                piece += c;
                if (i + 1 < compact.size() && compact[i + 1] == (c == '{' ? '}' : ']')) {
                    piece += compact[++i];  // an empty one stays on its line
                } else {
                    ++depth;
                    newLine();
                }
                break;
            case '}':
            case ']':
                depth = depth > 0 ? depth - 1 : 0;
                newLine();
                piece += c;
                break;
            case ',':
                piece += c;
                newLine();
                break;
            case ':':
                piece += ": ";
                break;
            default:
                piece += c;
                break;
        }
        if (piece.size() >= kPiece) {
            flush();
        }
    }
    flush();
    return total;
}

}  // namespace varnel
