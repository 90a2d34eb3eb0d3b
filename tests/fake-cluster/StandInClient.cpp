#include "StandInClient.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace {

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

nlohmann::json Answer::json() const {
    return nlohmann::json::parse(body);
}

std::string Answer::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            return value;
        }
    }
    return {};
}

std::string Answer::errorType() const {
    const auto doc = nlohmann::json::parse(body, nullptr, false);
    if (!doc.is_object() || !doc.contains("error")) {
        return {};
    }
    return doc["error"].is_object() ? doc["error"].value("type", "") : "";
}

StandInClient::StandInClient(const fakecluster::FakeCluster& cluster, std::string caFile)
    : cluster_(&cluster), caFile_(std::move(caFile)) {}

StandInClient::StandInClient(std::string baseUrl, std::string caFile, std::string user, std::string password)
    : baseUrl_(std::move(baseUrl)),
      caFile_(std::move(caFile)),
      user_(std::move(user)),
      password_(std::move(password)) {}

Answer StandInClient::send(const std::string& method, const std::string& path, const std::string& body,
                           std::vector<std::pair<std::string, std::string>> headers) {
    httplib::Client client(cluster_ != nullptr ? cluster_->baseUrl() : baseUrl_);
    client.set_read_timeout(60);
    client.set_keep_alive(false);
    if (!caFile_.empty()) {
        client.set_ca_cert_path(caFile_.c_str());
        client.enable_server_certificate_verification(true);
    }
    if (!user_.empty()) {
        client.set_basic_auth(user_.c_str(), password_.c_str());
    }
    httplib::Request request;
    request.method = method;
    request.path = path;
    request.body = body;
    for (const auto& [name, value] : headers) {
        if (!body.empty() || !sameName(name, "Content-Type")) {
            request.set_header(name, value);
        }
    }
    Answer answer;
    auto result = client.send(request);
    if (!result) {
        return answer;
    }
    answer.status = result->status;
    answer.body = result->body;
    answer.contentType = result->get_header_value("Content-Type");
    for (const auto& entry : result->headers) {
        answer.headers.emplace_back(entry.first, entry.second);
    }
    return answer;
}
