#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

// How arguments and results cross the bridge: a JSON argument is decoded into the
// operation's parameter type (null gives the type's empty value, records ignore unknown
// members), and a result is encoded under the record's JSON keys (an absent one as null).
namespace varnel::bridge {

// An operation that reports an error beside its value; the error fails the call.
template <class T>
struct Fallible {
    T value{};
    std::string error;
};

namespace codec {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

[[noreturn]] inline void cannotDecode(const nlohmann::json& value, const char* into) {
    throw std::invalid_argument(std::string("cannot decode ") + value.type_name() + " into " + into);
}

template <class T>
T decode(const nlohmann::json& value) {
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<V, nlohmann::json>) {
        return value;
    } else {
        V out{};
        if (value.is_null()) {
            return out;
        }
        if constexpr (std::is_same_v<V, bool>) {
            if (!value.is_boolean()) {
                cannotDecode(value, "bool");
            }
            out = value.get<bool>();
        } else if constexpr (std::is_integral_v<V>) {
            if (value.is_number_integer()) {
                out = value.get<V>();
            } else if (value.is_number_float() && std::trunc(value.get<double>()) == value.get<double>()) {
                out = static_cast<V>(value.get<double>());
            } else {
                cannotDecode(value, "integer");
            }
        } else if constexpr (std::is_floating_point_v<V>) {
            if (!value.is_number()) {
                cannotDecode(value, "number");
            }
            out = value.get<V>();
        } else if constexpr (std::is_same_v<V, std::string>) {
            if (!value.is_string()) {
                cannotDecode(value, "string");
            }
            out = value.get<std::string>();
        } else if constexpr (IsVector<V>::value) {
            if (!value.is_array()) {
                cannotDecode(value, "list");
            }
            out.reserve(value.size());
            for (const auto& element : value) {
                out.push_back(decode<typename V::value_type>(element));
            }
        } else {
            if (!value.is_object()) {
                cannotDecode(value, "record");
            }
            from_json(value, out);
        }
        return out;
    }
}

// A record that writes its own JSON text (toJsonText), for results too large to hold as values.
template <class T>
concept EncodesAsText = requires(T value) {
    { toJsonText(std::move(value)) } -> std::same_as<std::string>;
};

template <class T>
nlohmann::json encode(const T& value) {
    if constexpr (IsOptional<T>::value || IsSharedPtr<T>::value) {
        return value ? encode(*value) : nlohmann::json(nullptr);
    } else {
        return nlohmann::json(value);
    }
}

}  // namespace codec
}  // namespace varnel::bridge
