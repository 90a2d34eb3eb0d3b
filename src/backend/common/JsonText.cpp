#include "backend/common/JsonText.h"

namespace varnel {

std::string jsonText(const nlohmann::json& value, int indent, char indentChar) {
    return value.dump(indent, indentChar, false, nlohmann::json::error_handler_t::replace);
}

}  // namespace varnel
