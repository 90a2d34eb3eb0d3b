#include "backend/config/YamlWriter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <vector>

namespace varnel::yaml {
namespace {

constexpr int kIndent = 4;

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Characters a plain or literal scalar cannot carry: C0 controls other than tab and line
// feed, DEL, and the Unicode line breaks and BOM that readers normalise.
bool hasUnsafeCharacters(std::string_view text, bool allowLineFeed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            if (!allowLineFeed) {
                return true;
            }
            continue;
        }
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
            return true;
        }
        std::string_view rest = text.substr(i);
        if (startsWith(rest, "\xc2\x85") || startsWith(rest, "\xe2\x80\xa8") ||
            startsWith(rest, "\xe2\x80\xa9") || startsWith(rest, "\xef\xbb\xbf")) {
            return true;
        }
    }
    return false;
}

// Texts a YAML 1.1 or 1.2 reader would take as a boolean, null, number or timestamp.
bool readsAsOtherValue(std::string_view text) {
    static const std::set<std::string_view> words = {
        "y",     "Y",     "yes",   "Yes",   "YES",   "n",     "N",    "no",   "No",   "NO",
        "true",  "True",  "TRUE",  "false", "False", "FALSE", "on",   "On",   "ON",   "off",
        "Off",   "OFF",   "null",  "Null",  "NULL",  "~",     ".inf", ".Inf", ".INF", "-.inf",
        "-.Inf", "-.INF", "+.inf", "+.Inf", "+.INF", ".nan",  ".NaN", ".NAN", "<<",   "="};
    if (words.count(text) != 0) {
        return true;
    }
    // Anything shaped like a number, a sexagesimal or a date: [-+.]?digit[0-9a-zA-Z_:.+-]*
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+' || text[i] == '.')) {
        ++i;
    }
    if (i >= text.size() || text[i] < '0' || text[i] > '9') {
        return false;
    }
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == ':' || c == '.' ||
               c == '+' || c == '-';
    });
}

bool plainAllowed(std::string_view text) {
    if (text.empty() || hasUnsafeCharacters(text, false) || readsAsOtherValue(text)) {
        return false;
    }
    const unsigned char first = static_cast<unsigned char>(text.front());
    const unsigned char last = static_cast<unsigned char>(text.back());
    if (first == ' ' || first == '\t' || last == ' ' || last == '\t') {
        return false;
    }
    if (std::string_view("-?:,[]{}#&*!|>'\"%@`").find(static_cast<char>(first)) != std::string_view::npos) {
        return false;
    }
    if (text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos ||
        text.find("\t#") != std::string_view::npos || text.back() == ':' ||
        text.find(":\t") != std::string_view::npos) {
        return false;
    }
    return true;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

void appendLiteral(std::string& out, int column, std::string_view text) {
    // Chomping keeps exactly the trailing line breaks of the text.
    std::size_t trailing = 0;
    while (trailing < text.size() && text[text.size() - 1 - trailing] == '\n') {
        ++trailing;
    }
    std::string_view body = text.substr(0, text.size() - trailing);
    auto lines = splitLines(body);
    auto firstContent =
        std::find_if(lines.begin(), lines.end(), [](std::string_view l) { return !l.empty(); });
    bool needsIndicator = firstContent != lines.end() && firstContent->front() == ' ';

    out += '|';
    if (needsIndicator) {
        out += static_cast<char>('0' + kIndent);
    }
    if (trailing == 0) {
        out += '-';
    } else if (trailing > 1) {
        out += '+';
    }
    out += '\n';
    const std::string pad(static_cast<std::size_t>(column + kIndent), ' ');
    for (auto line : lines) {
        if (!line.empty()) {
            out += pad;
            out += line;
        }
        out += '\n';
    }
    for (std::size_t i = 1; i < trailing; ++i) {
        out += '\n';
    }
}

bool literalAllowed(std::string_view text) {
    // A text of line breaks alone would lose them in a block; it is quoted instead.
    return text.find('\n') != std::string_view::npos &&
           text.find_first_not_of('\n') != std::string_view::npos && !hasUnsafeCharacters(text, true);
}

}  // namespace

std::string doubleQuoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        std::string_view rest = text.substr(i);
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\0':
                out += "\\0";
                continue;
            default:
                break;
        }
        if (c < 0x20 || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else if (startsWith(rest, "\xc2\x85")) {
            out += "\\u0085";
            i += 1;
        } else if (startsWith(rest, "\xe2\x80\xa8")) {
            out += "\\u2028";
            i += 2;
        } else if (startsWith(rest, "\xe2\x80\xa9")) {
            out += "\\u2029";
            i += 2;
        } else if (startsWith(rest, "\xef\xbb\xbf")) {
            out += "\\uFEFF";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

std::string inlineScalar(std::string_view text) {
    return plainAllowed(text) ? std::string(text) : doubleQuoted(text);
}

void appendEntry(std::string& out, int column, std::string_view key, std::string_view value) {
    out.append(static_cast<std::size_t>(column), ' ');
    out += key;
    out += ": ";
    if (literalAllowed(value)) {
        appendLiteral(out, column, value);
        return;
    }
    out += inlineScalar(value);
    out += '\n';
}

void appendEntry(std::string& out, int column, std::string_view key, long long value) {
    out.append(static_cast<std::size_t>(column), ' ');
    out += key;
    out += ": ";
    out += std::to_string(value);
    out += '\n';
}

void appendEntry(std::string& out, int column, std::string_view key, bool value) {
    out.append(static_cast<std::size_t>(column), ' ');
    out += key;
    out += ": ";
    out += value ? "true" : "false";
    out += '\n';
}

}  // namespace varnel::yaml
