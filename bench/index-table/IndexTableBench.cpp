// 10,000 index rows from the cluster stand-in into the index view and its table model, then
// sorted column by column. Prints the times, the longest stall of the UI thread during the
// view's load, and ratios against a peer measured in the same run: the same rows in a
// QStandardItemModel sorted through a QSortFilterProxyModel.
// Targets: <= 200 ms for the load into the model, <= 50 ms per sort.
//
//   bench_index_table [rows=10000] [rounds=5]
#include <QApplication>
#include <QElapsedTimer>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "FakeCluster.h"
#include "backend/bridge/AsyncRunner.h"
#include "backend/bridge/Operations.h"
#include "backend/service/ESService.h"
#include "frontend/helpers/Download.h"
#include "frontend/shell/EventBus.h"
#include "frontend/views/indexes/IndexColumns.h"
#include "frontend/views/indexes/IndexView.h"
#include "frontend/views/indexes/KnownIndexes.h"
#include "frontend/widgets/table/DataTable.h"

using namespace varnel;
using namespace varnel::frontend;
using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A listing as a large cluster gives it: mixed health and states, sizes across magnitudes.
json listing(int count) {
    std::mt19937 random(20240601);
    const char* health[] = {"green", "green", "green", "yellow", "red"};
    json rows = json::array();
    for (int i = 0; i < count; ++i) {
        const bool closed = random() % 50 == 0;
        char name[32];
        std::snprintf(name, sizeof name, "logs-%05u-%04d", static_cast<unsigned>(random() % 100000), i);
        json row = {{"index", name},
                    {"uuid", std::to_string(random())},
                    {"status", closed ? "close" : "open"},
                    {"pri", std::to_string(1 + random() % 5)},
                    {"rep", std::to_string(random() % 3)}};
        if (closed) {
            row["health"] = nullptr;
            row["docs.count"] = nullptr;
            row["docs.deleted"] = nullptr;
            row["store.size"] = nullptr;
        } else {
            row["health"] = health[random() % 5];
            row["docs.count"] = std::to_string(random() % 50000000);
            row["docs.deleted"] = std::to_string(random() % 10000);
            row["store.size"] = std::to_string(static_cast<unsigned long long>(random()) << (random() % 12));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

struct Figures {
    std::vector<double> samples;
    void add(double ms) { samples.push_back(ms); }
    double median() {
        std::sort(samples.begin(), samples.end());
        return samples.empty() ? 0 : samples[samples.size() / 2];
    }
};

void spinUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rowCount = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    QTemporaryDir dir;
    KnownIndexes::setStoreFile(dir.filePath(QStringLiteral("ui-store.ini")));
    setDownloadsFolder(dir.path());

    fakecluster::FakeCluster cluster;
    cluster.start();
    const json rows = listing(rowCount);
    cluster.addFault({.method = "GET", .path = "/_cat/indices", .status = 200, .body = rows.dump()});

    auto service = std::make_shared<ESService>();
    service->SetConnect("bench", cluster.baseUrl(), "", "", "", false, false);
    bridge::Services services;
    services.esService = service;
    bridge::AsyncRunner runner(bridge::makeRegistry(services));
    EventBus bus;

    // 1. The view: search to a filled table, watching how long the UI thread is held up.
    QWidget window;
    window.resize(1280, 820);
    auto* view = new IndexView(ViewContext{&runner, &bus, nullptr}, &window);
    view->resize(window.size());
    window.show();
    auto* table = view->findChild<DataTable*>(QStringLiteral("indexTable"));
    Figures viewLoad, stall;
    for (int round = 0; round < rounds; ++round) {
        bus.publishSelectNode(Connect{});
        QElapsedTimer sinceTick;
        double longest = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
            longest = std::max(longest, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        sinceTick.start();
        ticker.start();
        const auto start = Clock::now();
        view->load();
        spinUntil([&] { return table->rows().size() == rows.size() && runner.inFlight() == 0; });
        viewLoad.add(msSince(start));
        ticker.stop();
        stall.add(longest);
    }

    // 2. The model alone: rows in, then every sortable kind of column both ways.
    JsonTableModel model(indexColumns());
    model.setPage(1, 10);
    Figures modelLoad, sortName, sortDocs, sortSize, unsort;
    for (int round = 0; round < rounds; ++round) {
        model.setSort(-1, SortOrder::None);
        json copy = rows;  // what a reply hands over
        auto start = Clock::now();
        model.setRows(std::move(copy));
        modelLoad.add(msSince(start));
        for (const auto& [column, figures] :
             {std::pair{IndexNameColumn, &sortName}, std::pair{DocsCountColumn, &sortDocs},
              std::pair{StoreSizeColumn, &sortSize}}) {
            start = Clock::now();
            model.cycleSort(column);  // descending
            figures->add(msSince(start));
            start = Clock::now();
            model.cycleSort(column);  // ascending
            figures->add(msSince(start));
            start = Clock::now();
            model.cycleSort(column);  // loaded order
            unsort.add(msSince(start));
        }
    }

    // 3. The peer: the same cells as items, sorted by a proxy.
    Figures peerLoad, peerSort;
    const char* keys[] = {"index", "alias",      "health",       "status",    "pri",
                          "rep",   "docs.count", "docs.deleted", "store.size"};
    for (int round = 0; round < rounds; ++round) {
        QStandardItemModel items(0, 9);
        QSortFilterProxyModel proxy;
        proxy.setSortLocaleAware(true);
        auto start = Clock::now();
        items.setRowCount(static_cast<int>(rows.size()));
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            for (int c = 0; c < 9; ++c) {
                const json& value = rows[static_cast<std::size_t>(r)].value(keys[c], json());
                items.setItem(
                    r, c,
                    new QStandardItem(value.is_string() ? QString::fromStdString(value.get<std::string>())
                                                        : QString()));
            }
        }
        proxy.setSourceModel(&items);
        peerLoad.add(msSince(start));
        for (int column : {0, 6}) {
            start = Clock::now();
            proxy.sort(column, Qt::DescendingOrder);
            peerSort.add(msSince(start));
            start = Clock::now();
            proxy.sort(column, Qt::AscendingOrder);
            peerSort.add(msSince(start));
        }
    }

    const double load = modelLoad.median();
    const double peerLoadMs = peerLoad.median();
    const double sortWorst = std::max({sortName.median(), sortDocs.median(), sortSize.median()});
    const double peerSortMs = peerSort.median();
    std::printf("index table, %zu rows, median of %d rounds\n", rows.size(), rounds);
    std::printf(
        "  view: search to filled table      %8.1f ms (HTTP, decode on a worker, model, known-index list)\n",
        viewLoad.median());
    std::printf("  view: longest UI-thread stall     %8.1f ms\n", stall.median());
    std::printf("  model: load                       %8.1f ms  target <= 200  %s\n", load,
                load <= 200 ? "ok" : "OVER");
    std::printf("  model: sort 索引名 (text)          %8.1f ms\n", sortName.median());
    std::printf("  model: sort 文档总数 (text)        %8.1f ms\n", sortDocs.median());
    std::printf("  model: sort 占用存储 (bytes)       %8.1f ms\n", sortSize.median());
    std::printf("  model: back to loaded order       %8.1f ms\n", unsort.median());
    std::printf("  worst sort                        %8.1f ms  target <= 50   %s\n", sortWorst,
                sortWorst <= 50 ? "ok" : "OVER");
    std::printf("  peer (QStandardItemModel + proxy): load %.1f ms, sort %.1f ms\n", peerLoadMs, peerSortMs);
    std::printf("  ratio ours/peer: load %.2f, sort %.2f\n", load / peerLoadMs, sortWorst / peerSortMs);
    KnownIndexes::setStoreFile({});
    setDownloadsFolder({});
    return 0;
}
