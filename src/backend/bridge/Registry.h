#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "backend/bridge/Codec.h"

namespace varnel::bridge {

// The outcome of one call: a JSON result, or a bridge error (unknown operation,
// undecodable arguments, or the error an operation reports beside its value).
struct Reply {
    nlohmann::json result;
    std::optional<std::string> error;
    // Instead of `result` (then null), the result as compact JSON text, from an operation that
    // hands its result over as text (codec::EncodesAsText).
    std::string resultText{};

    bool ok() const { return !error.has_value(); }
    // The result as a value, whichever form it came in.
    nlohmann::json resultValue() const;
    // {"result":…} or {"error":"…"}
    nlohmann::json toJson() const;
};

struct OperationName {
    std::string group;
    std::string service;
    std::string operation;
    std::size_t arity = 0;
};

// Operations by group, service and name. Services are held shared, so a call still
// running on a worker thread keeps its service alive.
class Registry {
public:
    using Handler = std::function<Reply(const nlohmann::json& args)>;

    void add(std::string group, std::string service, std::string operation, std::size_t arity,
             Handler handler);

    template <class S, class R, class... A>
    void add(std::string group, std::string service, std::string operation, std::shared_ptr<S> object,
             R (S::*method)(A...)) {
        addMember<S, R, A...>(std::move(group), std::move(service), std::move(operation), std::move(object),
                              method);
    }

    template <class S, class R, class... A>
    void add(std::string group, std::string service, std::string operation, std::shared_ptr<S> object,
             R (S::*method)(A...) const) {
        addMember<S, R, A...>(std::move(group), std::move(service), std::move(operation), std::move(object),
                              method);
    }

    // Never throws: every failure is a Reply with an error.
    Reply call(std::string_view group, std::string_view service, std::string_view operation,
               const nlohmann::json& args) const noexcept;

    std::vector<OperationName> operations() const;

private:
    struct Entry {
        OperationName name;
        Handler handler;
    };

    template <class S, class R, class... A, class M>
    void addMember(std::string group, std::string service, std::string operation, std::shared_ptr<S> object,
                   M method) {
        add(std::move(group), std::move(service), std::move(operation), sizeof...(A),
            [object = std::move(object), method](const nlohmann::json& args) {
                return invoke<R, A...>(*object, method, args, std::index_sequence_for<A...>{});
            });
    }

    template <class R, class... A, class S, class M, std::size_t... I>
    static Reply invoke(S& object, M method, const nlohmann::json& args, std::index_sequence<I...>) {
        std::tuple<std::remove_cvref_t<A>...> decoded{codec::decode<std::remove_cvref_t<A>>(args[I])...};
        Reply reply;
        if constexpr (std::is_void_v<R>) {
            std::apply([&](auto&... a) { (object.*method)(a...); }, decoded);
        } else {
            auto value = std::apply([&](auto&... a) { return (object.*method)(a...); }, decoded);
            if constexpr (codec::EncodesAsText<R>) {
                reply.resultText = toJsonText(std::move(value));
            } else if constexpr (IsFallible<R>::value) {
                if (!value.error.empty()) {
                    reply.error = value.error;
                    return reply;
                }
                reply.result = codec::encode(value.value);
            } else {
                reply.result = codec::encode(value);
            }
        }
        return reply;
    }

    template <class T>
    struct IsFallible : std::false_type {};
    template <class T>
    struct IsFallible<Fallible<T>> : std::true_type {};

    static std::string key(std::string_view group, std::string_view service, std::string_view operation);

    std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace varnel::bridge
