#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace varnel {

// One saved cluster connection. JSON keys: id, name, host, username, password, useSSL,
// skipSSLVerify, caCert, and secretUnavailable and idRenumbered only when true. The password
// never reaches the settings file.
struct Connect {
    std::int64_t id = 0;
    std::string name;
    std::string host;
    std::string username;
    std::string password;
    bool useSSL = false;
    bool skipSSLVerify = false;
    std::string caCert;
    // The credential store could not be read, so `password` is empty without meaning "none".
    // A save leaves the stored secret alone unless a new password is given. Never in the file.
    bool secretUnavailable = false;
    // The file gave an earlier connection the same id; this one was given a new id and,
    // having no credential entry of its own, no password. Never in the file.
    bool idRenumbered = false;

    bool operator==(const Connect&) const = default;
};

// The stored settings. A default-constructed record is the empty value of the JSON
// decoding; defaultConfig() is what a missing settings file reads as.
struct Config {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string language;
    std::string theme;
    std::vector<Connect> connects;

    bool operator==(const Config&) const = default;
};

Config defaultConfig();

void to_json(nlohmann::json& j, const Connect& c);
void from_json(const nlohmann::json& j, Connect& c);
void to_json(nlohmann::json& j, const Config& c);
void from_json(const nlohmann::json& j, Config& c);

}  // namespace varnel
