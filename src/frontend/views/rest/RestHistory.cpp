#include "frontend/views/rest/RestHistory.h"

#include <nlohmann/json.hpp>

#include "backend/bridge/AsyncRunner.h"

namespace varnel::frontend {

RestHistory::RestHistory(bridge::AsyncRunner* runner, QObject* parent) : QObject(parent), runner_(runner) {}

void RestHistory::load() {
    runner_->call("config", "AppConfig", "GetHistory", nlohmann::json::array(), this,
                  [this](const bridge::Reply& reply) {
                      std::vector<History> stored;
                      if (!reply.ok()) {
                          Q_EMIT failed(QString::fromStdString(*reply.error));
                      } else if (reply.result.is_array()) {
                          stored.reserve(reply.result.size());
                          for (const nlohmann::json& element : reply.result) {
                              try {
                                  stored.push_back(element.get<History>());
                              } catch (const std::exception&) {
                                  // The store hands over well-formed entries; skip any other.
                              }
                          }
                      }
                      // Requests answered before the list arrived stay in front of it.
                      const bool addedMeanwhile = !entries_.empty();
                      entries_.insert(entries_.end(), stored.begin(), stored.end());
                      if (addedMeanwhile && entries_.size() > kLimit) {
                          entries_.resize(kLimit);
                      }
                      loaded_ = true;
                      Q_EMIT changed();
                      if (saveWanted_) {
                          save();
                      }
                  });
}

void RestHistory::add(History entry) {
    entries_.insert(entries_.begin(), std::move(entry));
    if (entries_.size() > kLimit) {
        entries_.resize(kLimit);
    }
    Q_EMIT changed();
    saveWanted_ = true;
    save();
}

void RestHistory::save() {
    if (saveInFlight_ || !loaded_ || !saveWanted_) {
        return;
    }
    saveInFlight_ = true;
    saveWanted_ = false;
    runner_->call(
        "config", "AppConfig", "SaveHistory", nlohmann::json::array({nlohmann::json(entries_)}), this,
        [this](const bridge::Reply& reply) {
            saveInFlight_ = false;
            if (!reply.ok()) {
                Q_EMIT failed(QString::fromStdString(*reply.error));
            } else if (reply.result.is_string() && !reply.result.get_ref<const std::string&>().empty()) {
                Q_EMIT failed(QStringLiteral("保存查询失败：") +
                              QString::fromStdString(reply.result.get<std::string>()));
            }
            save();
        });
}

std::vector<History> filterHistory(const std::vector<History>& entries, const QString& filter) {
    if (filter.isEmpty()) {
        return entries;
    }
    const std::string needle = filter.toStdString();
    std::vector<History> out;
    for (const History& entry : entries) {
        if (entry.method.find(needle) != std::string::npos || entry.path.find(needle) != std::string::npos ||
            entry.dsl.find(needle) != std::string::npos) {
            out.push_back(entry);
        }
    }
    return out;
}

TagKind methodTagKind(const QString& method) {
    if (method == QLatin1String("GET")) {
        return TagKind::Success;
    }
    if (method == QLatin1String("POST")) {
        return TagKind::Info;
    }
    if (method == QLatin1String("PUT")) {
        return TagKind::Warning;
    }
    if (method == QLatin1String("DELETE")) {
        return TagKind::Error;
    }
    return TagKind::Default;
}

}  // namespace varnel::frontend
