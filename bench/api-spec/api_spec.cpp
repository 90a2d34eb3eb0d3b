// Prints the load time of the REST API data and the time of a completion answer for a set of
// prefixes, with 10,000 remembered index names, next to peers measured in the same run: a plain
// read and a bare JSON parse of the embedded bytes, and a linear prefix scan collecting matches
// from a flat list of the same names (for body questions, the scan of the path's last token).
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backend/apispec/ApiSpec.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <class F>
double median(int rounds, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        f();
        times.push_back(millisSince(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

volatile std::size_t sink = 0;

int main() {
    constexpr double kLoadBudgetMs = 50;
    constexpr double kAnswerBudgetMs = 5;
    QTemporaryDir home;
    const QString store = home.filePath(QStringLiteral("ui-store.ini"));
    std::vector<std::string> names;
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < 10000; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "logs-%s-%05d", i % 3 == 0 ? "app" : i % 3 == 1 ? "web" : "db", i);
        names.emplace_back(name);
        list.push_back(name);
    }
    {
        QSettings settings(store, QSettings::IniFormat);
        settings.setValue(QStringLiteral("varnel_indexes"), QString::fromStdString(list.dump()));
    }
    varnel::ApiSpecOptions options;
    options.knownIndexFile = store.toStdString();

    std::size_t bytes = 0;
    const double readMs = median(15, [&] {
        QFile file(QString::fromStdString(options.dataFile));
        file.open(QIODevice::ReadOnly);
        bytes = static_cast<std::size_t>(file.readAll().size());
    });
    QFile raw(QString::fromStdString(options.dataFile));
    raw.open(QIODevice::ReadOnly);
    const QByteArray data = raw.readAll();
    const double parseMs = median(15, [&] {
        sink = sink + nlohmann::json::parse(data.constData(), data.constData() + data.size()).size();
    });
    const double loadMs = median(15, [&] {
        varnel::ApiSpec spec(nullptr, options);
        spec.Describe("GET", "/_search");
    });
    std::printf("data file: %zu bytes\n", bytes);
    std::printf(
        "load (first question): %.2f ms, budget %.0f ms %s; read of the bytes alone %.3f ms (ratio %.1f), "
        "JSON parse alone %.2f ms (ratio %.2f)\n",
        loadMs, kLoadBudgetMs, loadMs <= kLoadBudgetMs ? "met" : "MISSED", readMs, loadMs / readMs, parseMs,
        loadMs / parseMs);

    varnel::ApiSpec spec(nullptr, options);
    spec.Describe("GET", "/");
    spec.indexNames();
    struct Question {
        const char* path;
        const char* body;  // null: a path question
    };
    const std::vector<Question> questions = {
        {"/", nullptr},
        {"/l", nullptr},
        {"/logs-web-0", nullptr},
        {"/logs-app-00003,logs-db", nullptr},
        {"/logs-db-00002/_s", nullptr},
        {"/_cat/", nullptr},
        {"/_cat/indices?", nullptr},
        {"/_cat/indices?h=", nullptr},
        {"/_search", "{\"query\":{\"bool\":{\"must\":[{\""},
        {"/_search", "{\"aggs\":{\"a\":{\"terms\":{\"field\":\"f\"},\"aggs\":{\"b\":{\""},
        {"/books", "{\"mappings\":{\"properties\":{\"f\":{\"type\":\"text\",\""},
    };
    double worst = 0;
    double worstPeer = 0;
    for (const Question& q : questions) {
        std::size_t count = 0;
        const double ms = median(51, [&] {
            auto answer =
                q.body == nullptr
                    ? spec.CompletePath(q.body == nullptr && q.path[1] == 'b' ? "PUT" : "GET", q.path)
                    : spec.CompleteBody(q.path[1] == 'b' ? "PUT" : "POST", q.path, q.body);
            count = answer.value.size();
        });
        // The peer: every name tested against the typed token, as a flat list would be.
        std::string token = q.path;
        token = token.substr(token.find_last_of("/,?") + 1);
        const double peerMs = median(51, [&] {
            std::vector<std::string> matches;
            for (const auto& name : names) {
                if (name.compare(0, token.size(), token) == 0) {
                    matches.push_back(name);
                }
            }
            sink = sink + matches.size();
        });
        worst = std::max(worst, ms);
        worstPeer = std::max(worstPeer, peerMs);
        std::printf("  %-24s %-48s %4zu candidates %8.3f ms  (linear scan %.3f ms, ratio %.2f)\n", q.path,
                    q.body ? q.body : "", count, ms, peerMs, ms / peerMs);
    }
    std::printf("slowest answer: %.3f ms, budget %.0f ms %s; slowest linear scan %.3f ms, ratio %.2f\n",
                worst, kAnswerBudgetMs, worst <= kAnswerBudgetMs ? "met" : "MISSED", worstPeer,
                worst / worstPeer);
    return worst <= kAnswerBudgetMs && loadMs <= kLoadBudgetMs ? 0 : 1;
}
