#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::apispec {

// Where the cursor stands in a request body typed so far: the open objects and arrays around
// it, the key each open object is at, and whether a key or a value is being typed. Reads
// anything: unbalanced brackets, unterminated strings, several documents one after another
// (a newline-delimited body), stray characters.
struct BodyCursor {
    struct Frame {
        bool array = false;
        std::string key;  // the object's latest key
        // The scalar values given in the object so far, by key (to pick the member of a
        // union by its tag, such as a mapping property's "type").
        std::map<std::string, std::string> values;
    };
    enum class Position { None, Key, Value };

    std::vector<Frame> frames;  // outermost first
    Position position = Position::None;
    std::string prefix;  // the part of the key or value already typed

    static BodyCursor read(std::string_view textBeforeCursor);
};

}  // namespace varnel::apispec
