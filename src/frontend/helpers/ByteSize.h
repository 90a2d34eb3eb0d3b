#pragma once

#include <QString>
#include <nlohmann/json.hpp>

namespace varnel::frontend {

// A byte count as "1.5 KB": powers of 1024, at most `decimals` decimals with trailing zeros
// dropped. Takes a number or a numeric text (the cluster's listings give texts); 0 gives
// "0 Bytes", null and anything that is not a number give the empty text.
QString byteSizeText(const nlohmann::json& value, int decimals = 2);

}  // namespace varnel::frontend
