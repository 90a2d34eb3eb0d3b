#include "FakeCluster.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "server/ClusterState.h"
#include "server/FaultRules.h"
#include "server/HttpFront.h"
#include "server/RequestLog.h"
#include "server/Routes.h"
#include "server/ShardTable.h"

namespace fakecluster {

struct FakeCluster::Impl {
    explicit Impl(ServerOptions opts)
        : options(std::move(opts)), log(options.requestLogCapacity, options.requestLogBodyLimit) {
        state.clusterName = options.clusterName;
        state.securityEnabled = !options.user.empty();
        addClusterRoutes(router, state);
        addIndexRoutes(router, state);
        addAliasRoutes(router, state);
        addDocumentRoutes(router, state);
        addSearchRoutes(router, state);
        addCatRoutes(router, state);
        addTaskRoutes(router, state);
        addShardRoutes(router, state);
    }

    ServerOptions options;
    ClusterState state;
    Router router;
    RequestLog log;
    FaultRules faults;
    std::mutex lifecycle;
    std::unique_ptr<HttpFront> front;
};

FakeCluster::FakeCluster(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

FakeCluster::~FakeCluster() {
    stop();
}

void FakeCluster::start() {
    std::lock_guard lock(impl_->lifecycle);
    if (impl_->front) {
        return;
    }
    auto front = std::make_unique<HttpFront>(impl_->options, impl_->router, impl_->log, impl_->faults);
    front->start();
    impl_->front = std::move(front);
}

void FakeCluster::stop() {
    std::lock_guard lock(impl_->lifecycle);
    if (impl_->front) {
        impl_->front->stop();
        impl_->front.reset();
    }
}

bool FakeCluster::isRunning() const {
    std::lock_guard lock(impl_->lifecycle);
    return impl_->front != nullptr;
}

int FakeCluster::port() const {
    std::lock_guard lock(impl_->lifecycle);
    return impl_->front ? impl_->front->port() : 0;
}

std::string FakeCluster::baseUrl() const {
    const bool tls = !impl_->options.certFile.empty() && !impl_->options.keyFile.empty();
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

const ServerOptions& FakeCluster::options() const {
    return impl_->options;
}

namespace {

Json parseSeedJson(const std::string& text, const char* what) {
    if (text.empty()) {
        return Json::object();
    }
    JsonParseFailure failure;
    auto parsed = parseJson(text, &failure);
    if (!parsed || !parsed->is_object()) {
        throw std::invalid_argument(std::string(what) + " is not a JSON object: " + failure.reason);
    }
    return *parsed;
}

void throwIf(const std::optional<Failure>& failure) {
    if (failure) {
        throw std::invalid_argument(failure->error.type + ": " + failure->error.reason);
    }
}

}  // namespace

void FakeCluster::createIndex(const std::string& name, const IndexSpec& spec) {
    auto flat = IndexStore::flattenSettings(parseSeedJson(spec.settingsJson, "settingsJson"));
    if (auto* failure = std::get_if<Failure>(&flat)) {
        throwIf(*failure);
    }
    if (spec.health && *spec.health != "green" && *spec.health != "yellow" && *spec.health != "red") {
        throw std::invalid_argument("health must be green, yellow or red");
    }
    if (spec.shards < 1 || spec.replicas < 0) {
        throw std::invalid_argument("an index needs at least one shard and no negative replicas");
    }
    CreateSpec create;
    create.shards = spec.shards;
    create.replicas = spec.replicas;
    create.settings = std::move(std::get<std::map<std::string, Json>>(flat));
    create.mappings = parseSeedJson(spec.mappingsJson, "mappingsJson");
    for (const auto& alias : spec.aliases) {
        create.aliases[alias] = Json::object();
    }
    create.health = spec.health;
    create.closed = spec.closed;
    throwIf(impl_->state.indexes.create(name, std::move(create)));
}

std::string FakeCluster::addDocument(const std::string& index, std::string source, std::string id) {
    if (auto error = IndexStore::validateName(index); error && !impl_->state.indexes.summary(index)) {
        throw std::invalid_argument(error->reason);
    }
    return impl_->state.indexes.appendOne(index, id.empty() ? std::nullopt : std::optional<std::string>(id),
                                          source);
}

std::size_t FakeCluster::addDocuments(const std::string& index, std::vector<std::string> sources) {
    return addDocuments(index, sources.size(), [&sources](std::size_t i) { return std::move(sources[i]); });
}

std::size_t FakeCluster::addDocuments(const std::string& index, std::size_t count,
                                      const std::function<std::string(std::size_t)>& sourceAt) {
    if (auto error = IndexStore::validateName(index); error && !impl_->state.indexes.summary(index)) {
        throw std::invalid_argument(error->reason);
    }
    return impl_->state.indexes.append(index, count, sourceAt);
}

void FakeCluster::setAliases(const std::string& index, const std::vector<std::string>& aliases) {
    if (!impl_->state.indexes.summary(index)) {
        throw std::invalid_argument("no index " + index);
    }
    impl_->state.indexes.setAliases(index, aliases);
}

void FakeCluster::closeIndex(const std::string& index) {
    throwIf(impl_->state.indexes.setOpen({index}, false));
}

void FakeCluster::openIndex(const std::string& index) {
    throwIf(impl_->state.indexes.setOpen({index}, true));
}

void FakeCluster::setIndexHealth(const std::string& index, std::optional<std::string> health) {
    throwIf(impl_->state.indexes.setHealth(index, std::move(health)));
}

std::size_t FakeCluster::documentCount(const std::string& index) const {
    const auto summary = impl_->state.indexes.summary(index);
    return summary ? summary->docs : 0;
}

void FakeCluster::setNodes(std::vector<NodeSpec> nodes) {
    impl_->state.nodes.set(std::move(nodes));
}

std::string FakeCluster::addNode(NodeSpec node) {
    return impl_->state.nodes.add(std::move(node));
}

std::vector<std::string> FakeCluster::nodeIds() const {
    std::vector<std::string> ids;
    for (const auto& node : impl_->state.nodes.list()) {
        ids.push_back(node.id);
    }
    return ids;
}

std::string FakeCluster::addTask(TaskSpec task) {
    return impl_->state.tasks.add(std::move(task), impl_->state.nodes);
}

void FakeCluster::clearTasks() {
    impl_->state.tasks.clear();
}

void FakeCluster::expireScrolls() {
    impl_->state.scrolls.expireAll();
}

std::size_t FakeCluster::openScrollCount() const {
    return impl_->state.scrolls.openCount();
}

int FakeCluster::addFault(FaultRule rule) {
    return impl_->faults.add(std::move(rule));
}

void FakeCluster::removeFault(int id) {
    impl_->faults.remove(id);
}

void FakeCluster::clearFaults() {
    impl_->faults.clear();
}

std::vector<LoggedRequest> FakeCluster::requests() const {
    return impl_->log.all();
}

std::optional<LoggedRequest> FakeCluster::lastRequest() const {
    return impl_->log.last();
}

std::size_t FakeCluster::requestCount() const {
    return impl_->log.count();
}

void FakeCluster::clearRequests() {
    impl_->log.clear();
}

}  // namespace fakecluster
