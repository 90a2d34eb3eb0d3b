#include "backend/apispec/ApiSpec.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "backend/apispec/BodyCompletion.h"
#include "backend/apispec/BodyCursor.h"
#include "backend/common/BuildInfo.h"
#include "backend/service/ESService.h"

namespace varnel {
namespace {

using apispec::ApiCatalog;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

bool namesIndexes(const std::string& part) {
    return part == "index" || part == "alias" || part == "name" || part == "target";
}

nlohmann::json paramJson(const ApiCatalog::Param& param) {
    nlohmann::json out{{"name", param.name}, {"type", param.type}};
    if (!param.options.empty()) {
        out["options"] = param.options;
    }
    if (!param.defaultValue.empty()) {
        out["default"] = param.defaultValue;
    }
    return out;
}

template <class F>
auto guarded(F&& body) -> ApiSpec::Answer {
    try {
        return body();
    } catch (const std::exception& error) {
        return {nullptr, error.what()};
    }
}

}  // namespace

ApiSpec::ApiSpec(std::shared_ptr<ESService> esService, ApiSpecOptions options)
    : esService_(std::move(esService)), options_(std::move(options)) {}

std::string ApiSpec::defaultKnownIndexFile() {
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(root)
        .filePath(QString::fromUtf8(build::kAppName) + QStringLiteral("/ui-store.ini"))
        .toStdString();
}

std::chrono::steady_clock::time_point ApiSpec::now() const {
    return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

const ApiCatalog* ApiSpec::catalog(std::string& error) {
    std::call_once(loadOnce_, [this] {
        QFile file(QString::fromStdString(options_.dataFile));
        if (!file.open(QIODevice::ReadOnly)) {
            loadError_ = "API 数据文件无法打开：" + file.errorString().toStdString();
            return;
        }
        const QByteArray data = file.readAll();
        try {
            catalog_ = ApiCatalog::fromText(
                std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
        } catch (const std::exception& failure) {
            loadError_ = failure.what();
        }
    });
    error = loadError_;
    return catalog_ ? &*catalog_ : nullptr;
}

std::vector<std::string> ApiSpec::fetchClusterNames() const {
    std::vector<std::string> names;
    if (!esService_) {
        return names;
    }
    const TextResultResp reply = esService_->Search("GET", "/_alias", nullptr);
    if (!reply.err.empty()) {
        return names;
    }
    const nlohmann::json result = reply.value();
    if (!result.is_object()) {
        return names;
    }
    for (const auto& [index, entry] : result.items()) {
        names.push_back(index);
        if (entry.is_object()) {
            if (auto aliases = entry.find("aliases"); aliases != entry.end() && aliases->is_object()) {
                for (const auto& [alias, unused] : aliases->items()) {
                    names.push_back(alias);
                }
            }
        }
    }
    return names;
}

// The remembered names, read again when their file changes.
bool ApiSpec::refreshKnownNames() {
    // The default place follows the environment, as the user interface's does.
    const std::string file =
        options_.knownIndexFile.empty() ? defaultKnownIndexFile() : options_.knownIndexFile;
    std::error_code error;
    const std::filesystem::path path(file);
    std::string stamp;
    if (std::filesystem::exists(path, error)) {
        const auto time = std::filesystem::last_write_time(path, error);
        stamp = std::to_string(time.time_since_epoch().count()) + ":" +
                std::to_string(std::filesystem::file_size(path, error));
    }
    stamp = file + "\n" + stamp;
    if (stamp == knownStamp_) {
        return false;
    }
    knownStamp_ = stamp;
    knownNames_.clear();
    if (!std::filesystem::exists(path, error)) {
        return true;
    }
    QSettings store(QString::fromStdString(file), QSettings::IniFormat);
    const std::string text = store.value(QStringLiteral("varnel_indexes")).toString().toStdString();
    const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
    if (list.is_array()) {
        for (const auto& name : list) {
            if (name.is_string()) {
                knownNames_.push_back(name.get<std::string>());
            }
        }
    }
    return true;
}

std::shared_ptr<const std::vector<std::string>> ApiSpec::indexNames() {
    std::string key;
    if (esService_) {
        const Connect connect = esService_->currentConnect();
        if (!connect.host.empty()) {
            key = std::to_string(connect.id) + "\n" + connect.name + "\n" + connect.host + "\n" +
                  connect.username;
        }
    }
    std::lock_guard fetchLock(fetchMutex_);
    bool changed = false;
    {
        std::lock_guard lock(namesMutex_);
        changed = refreshKnownNames();
    }
    const auto current = now();
    bool fetch = false;
    {
        std::lock_guard lock(namesMutex_);
        if (key != clusterKey_) {
            clusterKey_ = key;
            clusterNames_.clear();
            fetchedAt_.reset();
            changed = true;
        }
        fetch = !key.empty() && (!fetchedAt_ || current - *fetchedAt_ >= options_.refreshInterval);
    }
    if (fetch) {
        std::vector<std::string> fetched = fetchClusterNames();
        std::lock_guard lock(namesMutex_);
        fetchedAt_ = current;
        if (!fetched.empty() || clusterNames_.empty()) {
            clusterNames_ = std::move(fetched);
            changed = true;
        }
    }
    std::lock_guard lock(namesMutex_);
    if (changed) {
        auto merged = std::make_shared<std::vector<std::string>>(clusterNames_);
        merged->insert(merged->end(), knownNames_.begin(), knownNames_.end());
        std::sort(merged->begin(), merged->end());
        merged->erase(std::unique(merged->begin(), merged->end()), merged->end());
        names_ = std::move(merged);
    }
    return names_;
}

ApiSpec::Answer ApiSpec::CompletePath(std::string method, std::string text) {
    return guarded([&]() -> Answer {
        std::string error;
        const ApiCatalog* spec = catalog(error);
        if (spec == nullptr) {
            return {nullptr, error};
        }
        method = upper(method);
        if (text.find('?') != std::string::npos) {
            return {completeQuery(*spec, method, text), {}};
        }
        const std::size_t slash = text.rfind('/');
        const std::string_view typed =
            slash == std::string::npos ? std::string_view(text) : std::string_view(text).substr(slash + 1);
        const auto completed = ApiCatalog::splitPath(
            slash == std::string::npos ? std::string_view() : std::string_view(text).substr(0, slash));
        std::vector<std::pair<std::string, std::string>> words;  // text, api
        std::set<std::string> seen;
        bool wantsNames = false;
        for (const auto& endpoint : spec->endpoints()) {
            if (endpoint.segments.size() <= completed.size() || !ApiCatalog::allows(endpoint, method)) {
                continue;
            }
            bool fitsAll = true;
            for (std::size_t i = 0; i < completed.size() && fitsAll; ++i) {
                fitsAll = ApiCatalog::fits(endpoint.segments[i], completed[i]);
            }
            if (!fitsAll) {
                continue;
            }
            const auto& next = endpoint.segments[completed.size()];
            if (next.part) {
                wantsNames = wantsNames || namesIndexes(next.text);
            } else if (startsWithNoCase(next.text, typed) && seen.insert(next.text).second) {
                words.emplace_back(next.text, spec->apis()[endpoint.api].name);
            }
        }
        std::sort(words.begin(), words.end());
        nlohmann::json out = nlohmann::json::array();
        for (const auto& [word, api] : words) {
            out.push_back({{"text", word}, {"kind", "path"}, {"api", api}});
        }
        if (wantsNames) {
            const std::string_view name =
                typed.substr(typed.rfind(',') == std::string_view::npos ? 0 : typed.rfind(',') + 1);
            const auto names = indexNames();
            auto it = std::lower_bound(names->begin(), names->end(), name);
            for (std::size_t count = 0;
                 it != names->end() && it->compare(0, name.size(), name) == 0 && count < kNameLimit;
                 ++it, ++count) {
                out.push_back({{"text", *it}, {"kind", "index"}});
            }
        }
        return {std::move(out), {}};
    });
}

nlohmann::json ApiSpec::completeQuery(const ApiCatalog& spec, std::string_view method,
                                      std::string_view text) {
    nlohmann::json out = nlohmann::json::array();
    const std::size_t mark = text.find('?');
    const auto match = spec.match(method, text.substr(0, mark));
    if (!match) {
        return out;
    }
    const std::string_view query = text.substr(mark + 1);
    const std::size_t amp = query.rfind('&');
    const std::string_view token = amp == std::string_view::npos ? query : query.substr(amp + 1);
    std::vector<const ApiCatalog::Param*> params;
    for (const auto& param : match->api->params) {
        params.push_back(&param);
    }
    for (const auto& param : spec.commonParams()) {
        params.push_back(&param);
    }
    const std::size_t equals = token.find('=');
    if (equals != std::string_view::npos) {
        const std::string_view name = token.substr(0, equals);
        std::string_view value = token.substr(equals + 1);
        for (const auto* param : params) {
            if (param->name != name) {
                continue;
            }
            if (param->type == "list" && value.rfind(',') != std::string_view::npos) {
                value = value.substr(value.rfind(',') + 1);
            }
            for (const auto& option : param->options) {
                if (startsWithNoCase(option, value)) {
                    out.push_back({{"text", option}, {"kind", "value"}});
                }
            }
            break;
        }
        return out;
    }
    std::set<std::string> given;
    for (std::size_t start = 0; start < query.size();) {
        std::size_t end = query.find('&', start);
        end = end == std::string_view::npos ? query.size() : end;
        given.insert(std::string(query.substr(start, std::min(query.find('=', start), end) - start)));
        start = end + 1;
    }
    std::set<std::string> seen;
    for (const auto* param : params) {
        if (startsWithNoCase(param->name, token) && (given.count(param->name) == 0 || param->name == token) &&
            seen.insert(param->name).second) {
            nlohmann::json candidate = paramJson(*param);
            candidate["text"] = param->name;
            candidate["kind"] = "param";
            candidate.erase("name");
            out.push_back(std::move(candidate));
        }
    }
    return out;
}

ApiSpec::Answer ApiSpec::CompleteBody(std::string method, std::string path, std::string textBeforeCursor) {
    return guarded([&]() -> Answer {
        std::string error;
        const ApiCatalog* spec = catalog(error);
        if (spec == nullptr) {
            return {nullptr, error};
        }
        const auto match = spec->match(upper(method), path);
        if (!match || match->api->bodyType.is_null()) {
            return {nlohmann::json::array(), {}};
        }
        const apispec::BodyCompletion completion(spec->types());
        return {completion.complete(match->api->bodyType, apispec::BodyCursor::read(textBeforeCursor)), {}};
    });
}

ApiSpec::Answer ApiSpec::Describe(std::string method, std::string path) {
    return guarded([&]() -> Answer {
        std::string error;
        const ApiCatalog* spec = catalog(error);
        if (spec == nullptr) {
            return {nullptr, error};
        }
        const auto match = spec->match(upper(method), path);
        if (!match) {
            return {nullptr, {}};
        }
        const auto& api = *match->api;
        nlohmann::json parameters = nlohmann::json::array();
        for (const auto& param : api.params) {
            parameters.push_back(paramJson(param));
        }
        nlohmann::json out{{"api", api.name},
                           {"docUrl", api.docUrl},
                           {"path", match->endpoint->pattern},
                           {"methods", match->endpoint->methods},
                           {"stability", api.stability},
                           {"body", api.body},
                           {"parameters", std::move(parameters)}};
        if (!api.since.empty()) {
            out["since"] = api.since;
        }
        return {std::move(out), {}};
    });
}

}  // namespace varnel
