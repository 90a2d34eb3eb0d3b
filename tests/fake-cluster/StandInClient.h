#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "FakeCluster.h"

// A plain HTTP(S) client for talking to the stand-in in tests.
struct Answer {
    int status = 0;  // 0: no reply (transport failure)
    std::string body;
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;

    nlohmann::json json() const;  // throws when the body is not JSON
    std::string header(const std::string& name) const;
    // error.type, or error.root_cause[0].type when asked for the root.
    std::string errorType() const;
};

class StandInClient {
public:
    // Follows the cluster's address, so it can be made before the cluster starts.
    explicit StandInClient(const fakecluster::FakeCluster& cluster, std::string caFile = {});
    StandInClient(std::string baseUrl, std::string caFile, std::string user = {}, std::string password = {});

    Answer get(const std::string& path) { return send("GET", path); }
    Answer head(const std::string& path) { return send("HEAD", path); }
    Answer del(const std::string& path, const std::string& body = {}) { return send("DELETE", path, body); }
    Answer post(const std::string& path, const std::string& body = {}) { return send("POST", path, body); }
    Answer put(const std::string& path, const std::string& body = {}) { return send("PUT", path, body); }
    Answer send(const std::string& method, const std::string& path, const std::string& body = {},
                std::vector<std::pair<std::string, std::string>> headers = {
                    {"Content-Type", "application/json"}});

private:
    const fakecluster::FakeCluster* cluster_ = nullptr;
    std::string baseUrl_;
    std::string caFile_;
    std::string user_;
    std::string password_;
};
