#include "backend/apispec/BodyCursor.h"

#include <cctype>

namespace varnel::apispec {
namespace {

enum class State { ExpectKey, AfterKey, ExpectValue, AfterValue };

bool wordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == '-' || c == '+' ||
           c == '@' || c == '*' || (static_cast<unsigned char>(c) >= 0x80);
}

}  // namespace

BodyCursor BodyCursor::read(std::string_view text) {
    BodyCursor cursor;
    std::vector<State> states;
    auto& frames = cursor.frames;
    // A value ends: its object or array expects the separator next.
    auto valueDone = [&](const std::string* scalar) {
        if (frames.empty()) {
            return;
        }
        if (scalar != nullptr && !frames.back().array && states.back() == State::ExpectValue) {
            frames.back().values[frames.back().key] = *scalar;
        }
        states.back() = State::AfterValue;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            ++i;
        } else if (c == '"') {
            std::string content;
            std::size_t j = i + 1;
            bool closed = false;
            while (j < text.size()) {
                if (text[j] == '\\' && j + 1 < text.size()) {
                    content += text[j + 1];
                    j += 2;
                } else if (text[j] == '"') {
                    closed = true;
                    break;
                } else {
                    content += text[j++];
                }
            }
            if (!closed) {
                if (!frames.empty()) {
                    const State state = states.back();
                    if (!frames.back().array && state == State::ExpectKey) {
                        cursor.position = Position::Key;
                    } else if (state == State::ExpectValue) {
                        cursor.position = Position::Value;
                    }
                }
                cursor.prefix = content;
                return cursor;
            }
            i = j + 1;
            if (frames.empty()) {
                continue;
            }
            if (!frames.back().array && states.back() == State::ExpectKey) {
                frames.back().key = content;
                states.back() = State::AfterKey;
            } else {
                valueDone(&content);
            }
        } else if (c == ':') {
            if (!frames.empty() && states.back() == State::AfterKey) {
                states.back() = State::ExpectValue;
            }
            ++i;
        } else if (c == ',') {
            if (!frames.empty()) {
                states.back() = frames.back().array ? State::ExpectValue : State::ExpectKey;
            }
            ++i;
        } else if (c == '{' || c == '[') {
            frames.push_back({c == '[', {}, {}});
            states.push_back(c == '[' ? State::ExpectValue : State::ExpectKey);
            ++i;
        } else if (c == '}' || c == ']') {
            if (!frames.empty()) {
                frames.pop_back();
                states.pop_back();
                valueDone(nullptr);
            }
            ++i;
        } else if (wordChar(c)) {
            std::size_t j = i;
            while (j < text.size() && wordChar(text[j])) {
                ++j;
            }
            std::string word(text.substr(i, j - i));
            if (j == text.size()) {
                if (!frames.empty()) {
                    const State state = states.back();
                    if (!frames.back().array && state == State::ExpectKey) {
                        cursor.position = Position::Key;
                    } else if (state == State::ExpectValue) {
                        cursor.position = Position::Value;
                    }
                }
                cursor.prefix = word;
                return cursor;
            }
            if (!frames.empty()) {
                if (!frames.back().array && states.back() == State::ExpectKey) {
                    frames.back().key = word;
                    states.back() = State::AfterKey;
                } else {
                    valueDone(&word);
                }
            }
            i = j;
        } else {
            ++i;
        }
    }
    if (!frames.empty()) {
        const State state = states.back();
        if (!frames.back().array && state == State::ExpectKey) {
            cursor.position = Position::Key;
        } else if (state == State::ExpectValue) {
            cursor.position = Position::Value;
        }
    }
    return cursor;
}

}  // namespace varnel::apispec
