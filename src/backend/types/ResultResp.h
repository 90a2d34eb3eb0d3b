#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace varnel {

// Reply of a cluster operation whose result is one JSON object. A non-empty err means
// failure whatever result holds. A null result reaches the user interface as null.
struct ResultResp {
    nlohmann::json result;  // an object, or null when there is none
    std::string err;
};

// The same for operations whose result is a list.
struct ResultsResp {
    nlohmann::json results;  // an array, or null when there is none
    std::string err;
};

// The same with the result as compact JSON text (exactly jsonText of the value), for a reply
// of any size: held as a value it would cost about seven times its text. The console's
// free-form request answers with it.
struct TextResultResp {
    std::string result;  // a value's text, or empty when there is none (null)
    std::string err;
    long status = 0;  // the HTTP status of the exchange; 0 when there was none

    nlohmann::json value() const;  // the result as a value, null when there is none
};

// {"err":…,"result":…,"status":…}: the text jsonText writes for the same members. Takes the
// result's own buffer rather than copying it.
std::string toJsonText(TextResultResp&& r);

// The members of such a text, the result as a view into it; nothing for any other text.
struct TextResultParts {
    std::string_view result;  // "null" when there is none
    std::string err;
    long status = 0;  // 0 when the text names none
};
std::optional<TextResultParts> textResultParts(std::string_view text);

void to_json(nlohmann::json& j, const ResultResp& r);
void from_json(const nlohmann::json& j, ResultResp& r);
void to_json(nlohmann::json& j, const ResultsResp& r);
void from_json(const nlohmann::json& j, ResultsResp& r);

}  // namespace varnel
