#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace varnel {

// One saved cluster connection. JSON keys: id, name, host, username, password, useSSL,
// skipSSLVerify, caCert; authType, apiKey, token, clientCert, clientKey, caFingerprint,
// readOnly and color only when not empty or false; secretUnavailable and idRenumbered only
// when true. The secrets (password, apiKey, token, clientKey) never reach the settings file.
struct Connect {
    std::int64_t id = 0;
    std::string name;
    std::string host;
    std::string username;
    std::string password;
    bool useSSL = false;
    bool skipSSLVerify = false;
    std::string caCert;
    // "" or "basic" (username and password), "apikey" (Authorization: ApiKey) or "bearer".
    std::string authType;
    // The encoded key as the cluster returns it: base64 of "id:api_key".
    std::string apiKey;
    std::string token;
    // PEM texts for TLS client authentication: the certificate with its chain, and its key.
    std::string clientCert;
    std::string clientKey;
    // SHA-256 of a certificate the server presents, in hex with or without colons; when set,
    // a chain holding that certificate is trusted.
    std::string caFingerprint;
    // A protected connection: the service refuses whatever would change the cluster.
    bool readOnly = false;
    // "#rrggbb" or "": how the window marks this connection.
    std::string color;
    // The credential store could not be read, so the secrets are empty without meaning "none".
    // A save leaves each stored secret alone unless a new one is given. Never in the file.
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
