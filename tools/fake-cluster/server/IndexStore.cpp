#include "IndexStore.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <set>

#include "Mapping.h"

namespace fakecluster {

const nlohmann::json& Document::parsed() const {
    std::call_once(parsedOnce_, [this] {
        parsed_ = std::make_unique<const nlohmann::json>(nlohmann::json::parse(source(), nullptr, false));
    });
    return *parsed_;
}

std::optional<Failure> IndexStore::create(const std::string& name, CreateSpec spec) {
    if (auto error = validateName(name)) {
        return Failure{400, *error};
    }
    if (auto failure = validateMappings(spec.mappings)) {
        return failure;
    }
    for (const auto& [alias, properties] : spec.aliases.items()) {
        if (auto error = validateName(alias)) {
            return Failure{400, EsError{"invalid_alias_name_exception",
                                        "Invalid alias name [" + alias +
                                            "]: " + error->reason.substr(error->reason.find("], ") + 3)}};
        }
    }
    std::unique_lock lock(mutex_);
    if (auto it = indexes_.find(name); it != indexes_.end()) {
        EsError error{"resource_already_exists_exception",
                      "index [" + name + "/" + it->second.meta.uuid + "] already exists"};
        error.extra["index_uuid"] = it->second.meta.uuid;
        error.extra["index"] = name;
        return Failure{400, error};
    }
    for (const auto& [other, data] : indexes_) {
        if (data.meta.aliases.contains(name)) {
            return Failure{400, invalidIndexName(name, "already exists as alias")};
        }
        for (const auto& [alias, properties] : spec.aliases.items()) {
            if (alias == other) {
                return Failure{
                    400, EsError{"invalid_alias_name_exception",
                                 "Invalid alias name [" + alias +
                                     "]: an index or data stream exists with the same name as the alias"}};
            }
        }
    }
    IndexData data;
    data.meta.name = name;
    data.meta.uuid = randomBase64Id(16);
    data.meta.shards = spec.shards;
    data.meta.replicas = spec.replicas;
    data.meta.open = !spec.closed;
    data.meta.forcedHealth = spec.health;
    data.meta.creationDate = nowMillis();
    data.meta.settings = std::move(spec.settings);
    data.meta.settings.erase("index.number_of_shards");
    data.meta.settings.erase("index.number_of_replicas");
    data.meta.mappings = spec.mappings.is_object() ? std::move(spec.mappings) : Json::object();
    data.meta.aliases = std::move(spec.aliases);
    indexes_.emplace(name, std::move(data));
    return std::nullopt;
}

std::optional<Failure> IndexStore::remove(const std::vector<std::string>& names) {
    std::unique_lock lock(mutex_);
    for (const auto& name : names) {
        if (!indexes_.contains(name)) {
            return Failure{404, indexNotFound(name)};
        }
    }
    for (const auto& name : names) {
        indexes_.erase(name);
    }
    return std::nullopt;
}

std::optional<Failure> IndexStore::setOpen(const std::vector<std::string>& names, bool open) {
    std::unique_lock lock(mutex_);
    for (const auto& name : names) {
        if (!indexes_.contains(name)) {
            return Failure{404, indexNotFound(name)};
        }
    }
    for (const auto& name : names) {
        indexes_[name].meta.open = open;
    }
    return std::nullopt;
}

std::optional<Failure> IndexStore::setHealth(const std::string& name, std::optional<std::string> health) {
    std::unique_lock lock(mutex_);
    auto it = indexes_.find(name);
    if (it == indexes_.end()) {
        return Failure{404, indexNotFound(name)};
    }
    it->second.meta.forcedHealth = std::move(health);
    return std::nullopt;
}

std::optional<Failure> IndexStore::updateSettings(const std::vector<std::string>& names,
                                                  const std::map<std::string, Json>& flat) {
    static const std::set<std::string> kFinal = {"index.number_of_shards", "index.uuid",
                                                 "index.creation_date", "index.provided_name",
                                                 "index.version.created"};
    for (const auto& [key, value] : flat) {
        if (kFinal.contains(key)) {
            return Failure{
                400, illegalArgument("final " + names.front() + " setting [" + key + "], not updateable")};
        }
    }
    std::unique_lock lock(mutex_);
    for (const auto& name : names) {
        auto it = indexes_.find(name);
        if (it == indexes_.end()) {
            return Failure{404, indexNotFound(name)};
        }
        auto& meta = it->second.meta;
        for (const auto& [key, value] : flat) {
            if (key == "index.number_of_replicas") {
                meta.replicas = value.is_null() ? 1 : parseCount(value).value_or(meta.replicas);
            } else if (value.is_null()) {
                meta.settings.erase(key);
            } else {
                meta.settings[key] = value;
            }
        }
    }
    return std::nullopt;
}

std::optional<Failure> IndexStore::putMapping(const std::vector<std::string>& names, const Json& mapping) {
    std::unique_lock lock(mutex_);
    std::map<std::string, Json> merged;
    for (const auto& name : names) {
        auto it = indexes_.find(name);
        if (it == indexes_.end()) {
            return Failure{404, indexNotFound(name)};
        }
        Json copy = it->second.meta.mappings;
        if (auto failure = mergeMappings(copy, mapping)) {
            return failure;
        }
        merged[name] = std::move(copy);
    }
    for (auto& [name, copy] : merged) {
        indexes_[name].meta.mappings = std::move(copy);
    }
    return std::nullopt;
}

void IndexStore::expungeDeletes(const std::vector<std::string>& names) {
    std::unique_lock lock(mutex_);
    for (const auto& name : names) {
        auto it = indexes_.find(name);
        if (it == indexes_.end() || it->second.meta.deleted == 0) {
            continue;
        }
        auto& data = it->second;
        std::erase(data.slots, nullptr);
        data.slotOfId.clear();
        for (std::size_t i = 0; i < data.slots.size(); ++i) {
            data.slotOfId.emplace(std::string(data.slots[i]->id()), i);
        }
        data.meta.deleted = 0;
    }
}

std::vector<IndexSummary> IndexStore::summaries(const std::vector<std::string>& names) const {
    std::shared_lock lock(mutex_);
    std::vector<IndexSummary> out;
    for (const auto& name : names) {
        if (auto it = indexes_.find(name); it != indexes_.end()) {
            out.push_back(it->second.meta);
        }
    }
    return out;
}

std::vector<IndexSummary> IndexStore::all() const {
    std::shared_lock lock(mutex_);
    std::vector<IndexSummary> out;
    out.reserve(indexes_.size());
    for (const auto& [name, data] : indexes_) {
        out.push_back(data.meta);
    }
    return out;
}

std::optional<IndexSummary> IndexStore::summary(const std::string& name) const {
    std::shared_lock lock(mutex_);
    if (auto it = indexes_.find(name); it != indexes_.end()) {
        return it->second.meta;
    }
    return std::nullopt;
}

bool IndexStore::isAlias(const std::string& name) const {
    std::shared_lock lock(mutex_);
    return std::any_of(indexes_.begin(), indexes_.end(),
                       [&](const auto& entry) { return entry.second.meta.aliases.contains(name); });
}

IndexStore::IndexData& IndexStore::ensureIndexLocked(const std::string& name) {
    auto it = indexes_.find(name);
    if (it == indexes_.end()) {
        IndexData data;
        data.meta.name = name;
        data.meta.uuid = randomBase64Id(16);
        data.meta.creationDate = nowMillis();
        it = indexes_.emplace(name, std::move(data)).first;
    }
    return it->second;
}

DocPtr IndexStore::storeLocked(IndexData& index, std::string id, std::string_view source) {
    auto doc = std::make_shared<Document>();
    doc->idLength = static_cast<std::uint32_t>(id.size());
    doc->text.reserve(id.size() + source.size());
    doc->text.append(id).append(source);
    doc->seqNo = index.nextSeqNo++;
    auto [slot, inserted] = index.slotOfId.try_emplace(std::move(id), index.slots.size());
    if (!inserted) {
        doc->version = index.slots[slot->second]->version + 1;
        index.meta.sourceBytes -= static_cast<std::int64_t>(index.slots[slot->second]->source().size());
        index.slots[slot->second] = nullptr;
        ++index.meta.deleted;
        --index.meta.docs;
        slot->second = index.slots.size();
    }
    index.slots.push_back(doc);
    ++index.meta.docs;
    index.meta.sourceBytes += static_cast<std::int64_t>(source.size());
    return doc;
}

Outcome<WriteResult> IndexStore::put(const std::string& index, std::optional<std::string> id,
                                     std::string_view source, const nlohmann::json& parsed, bool createOnly) {
    if (id && id->size() > 512) {
        return Failure{400, validationFailed({"id [" + *id +
                                              "] is too long, must be no longer than 512 bytes but was: " +
                                              std::to_string(id->size())})};
    }
    std::unique_lock lock(mutex_);
    auto existing = indexes_.find(index);
    if (existing == indexes_.end()) {
        if (auto error = validateName(index)) {
            return Failure{400, *error};
        }
        for (const auto& [name, data] : indexes_) {
            if (data.meta.aliases.contains(index)) {
                return Failure{400,
                               illegalArgument("no write index is defined for alias [" + index +
                                               "]. The write index may be explicitly disabled using "
                                               "is_write_index=false or the alias points to multiple indices "
                                               "without one being designated as a write index")};
            }
        }
    } else if (!existing->second.meta.open) {
        return Failure{400, indexClosed(index, existing->second.meta.uuid)};
    }
    const std::string docId = id ? *id : generateDocId();
    if (existing != indexes_.end() && createOnly) {
        auto& data = existing->second;
        if (auto slot = data.slotOfId.find(docId); slot != data.slotOfId.end()) {
            EsError error{"version_conflict_engine_exception",
                          "[" + docId + "]: version conflict, document already exists (current version [" +
                              std::to_string(data.slots[slot->second]->version) + "])"};
            error.extra["index_uuid"] = data.meta.uuid;
            error.extra["shard"] = "0";
            error.extra["index"] = index;
            return Failure{409, error};
        }
    }
    static const Json kNoMappings = Json::object();
    const Json& current = existing != indexes_.end() ? existing->second.meta.mappings : kNoMappings;
    bool grows = false;
    if (auto failure = checkDocument(current, parsed, docId, grows)) {
        return *failure;
    }
    // Most documents fit the mapping as it is; only one that adds fields pays for a copy of it.
    std::optional<Json> grown;
    if (grows) {
        grown = current;
        if (auto failure = mapDocument(*grown, parsed, docId)) {
            return *failure;
        }
    }
    auto& data = ensureIndexLocked(index);
    if (grown) {
        data.meta.mappings = std::move(*grown);
    }
    const auto doc = storeLocked(data, docId, source);
    return WriteResult{index, docId, doc->version, doc->seqNo, doc->version == 1, true};
}

std::optional<WriteResult> IndexStore::putIfFits(const std::string& index,
                                                 const std::optional<std::string>& id,
                                                 std::string_view source, bool createOnly) {
    if (id && id->size() > 512) {
        return std::nullopt;
    }
    std::unique_lock lock(mutex_);
    auto existing = indexes_.find(index);
    if (existing == indexes_.end() || !existing->second.meta.open) {
        return std::nullopt;
    }
    auto& data = existing->second;
    if (id && createOnly && data.slotOfId.contains(*id)) {
        return std::nullopt;
    }
    if (!fitsMapping(data.meta.mappings, source)) {
        return std::nullopt;
    }
    const auto doc = storeLocked(data, id ? *id : generateDocId(), source);
    return WriteResult{index, std::string(doc->id()), doc->version, doc->seqNo, doc->version == 1, true};
}

Outcome<WriteResult> IndexStore::removeDocument(const std::string& index, const std::string& id) {
    std::unique_lock lock(mutex_);
    auto it = indexes_.find(index);
    if (it == indexes_.end()) {
        return Failure{404, indexNotFound(index)};
    }
    auto& data = it->second;
    if (!data.meta.open) {
        return Failure{400, indexClosed(index, data.meta.uuid)};
    }
    const std::int64_t seqNo = data.nextSeqNo++;
    auto slot = data.slotOfId.find(id);
    if (slot == data.slotOfId.end()) {
        return WriteResult{index, id, 1, seqNo, false, false};
    }
    const auto version = data.slots[slot->second]->version + 1;
    data.meta.sourceBytes -= static_cast<std::int64_t>(data.slots[slot->second]->source().size());
    data.slots[slot->second] = nullptr;
    data.slotOfId.erase(slot);
    --data.meta.docs;
    ++data.meta.deleted;
    return WriteResult{index, id, version, seqNo, false, true};
}

Outcome<DocPtr> IndexStore::get(const std::string& index, const std::string& id) const {
    std::shared_lock lock(mutex_);
    auto it = indexes_.find(index);
    if (it == indexes_.end()) {
        return Failure{404, indexNotFound(index)};
    }
    if (!it->second.meta.open) {
        return Failure{400, indexClosed(index, it->second.meta.uuid)};
    }
    auto slot = it->second.slotOfId.find(id);
    return slot == it->second.slotOfId.end() ? DocPtr{} : it->second.slots[slot->second];
}

std::size_t IndexStore::append(const std::string& index, std::size_t count,
                               const std::function<std::string(std::size_t)>& sourceAt) {
    std::unique_lock lock(mutex_);
    auto& data = ensureIndexLocked(index);
    data.slots.reserve(data.slots.size() + count);
    data.slotOfId.reserve(data.slotOfId.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        storeLocked(data, generateDocId(), sourceAt(i));
    }
    return count;
}

std::string IndexStore::appendOne(const std::string& index, std::optional<std::string> id,
                                  std::string_view source) {
    std::unique_lock lock(mutex_);
    auto& data = ensureIndexLocked(index);
    return std::string(storeLocked(data, id ? *id : generateDocId(), source)->id());
}

std::vector<SearchSource> IndexStore::snapshot(const std::vector<std::string>& names) const {
    std::shared_lock lock(mutex_);
    std::vector<SearchSource> out;
    for (const auto& name : names) {
        auto it = indexes_.find(name);
        if (it == indexes_.end() || !it->second.meta.open) {
            continue;
        }
        SearchSource source{name, it->second.meta.shards, it->second.meta.mappings, {}};
        source.docs.reserve(it->second.meta.docs);
        for (const auto& doc : it->second.slots) {
            if (doc) {
                source.docs.push_back(doc);
            }
        }
        out.push_back(std::move(source));
    }
    return out;
}

std::optional<Failure> IndexStore::putAlias(const std::vector<std::string>& names, const std::string& alias,
                                            Json properties) {
    if (auto error = validateName(alias)) {
        return Failure{400, EsError{"invalid_alias_name_exception",
                                    "Invalid alias name [" + alias +
                                        "]: " + error->reason.substr(error->reason.find("], ") + 3)}};
    }
    std::unique_lock lock(mutex_);
    if (indexes_.contains(alias)) {
        return Failure{400, EsError{"invalid_alias_name_exception",
                                    "Invalid alias name [" + alias +
                                        "]: an index or data stream exists with the same name as the alias"}};
    }
    for (const auto& name : names) {
        if (!indexes_.contains(name)) {
            return Failure{404, indexNotFound(name)};
        }
    }
    for (const auto& name : names) {
        indexes_[name].meta.aliases[alias] = properties.is_object() ? properties : Json::object();
    }
    return std::nullopt;
}

std::size_t IndexStore::removeAlias(const std::vector<std::string>& names, const std::string& aliasPattern) {
    std::unique_lock lock(mutex_);
    std::size_t removed = 0;
    for (const auto& name : names) {
        auto it = indexes_.find(name);
        if (it == indexes_.end()) {
            continue;
        }
        Json kept = Json::object();
        for (const auto& [alias, properties] : it->second.meta.aliases.items()) {
            if (aliasPattern == "_all" || globMatch(aliasPattern, alias)) {
                ++removed;
            } else {
                kept[alias] = properties;
            }
        }
        it->second.meta.aliases = std::move(kept);
    }
    return removed;
}

void IndexStore::setAliases(const std::string& index, const std::vector<std::string>& aliases) {
    std::unique_lock lock(mutex_);
    auto& data = ensureIndexLocked(index);
    data.meta.aliases = Json::object();
    for (const auto& alias : aliases) {
        data.meta.aliases[alias] = Json::object();
    }
}

}  // namespace fakecluster
