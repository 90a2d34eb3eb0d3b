#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace varnel::frontend {

// A byte count as "1.5 KB": powers of 1024, at most `decimals` decimals with trailing zeros
// dropped. Takes a number or a numeric text (the cluster's listings give texts); 0 gives
// "0 Bytes", null and anything that is not a number give the empty text.
QString byteSizeText(const nlohmann::json& value, int decimals = 2);

// The bytes of a size as the cluster's listings write one ("953.6gb", "1tb", "512b", units of
// 1024), or of a plain number; nullopt for anything else.
std::optional<double> byteCountOf(const nlohmann::json& value);

}  // namespace varnel::frontend
