#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "ErrorDocs.h"
#include "Json.h"

namespace fakecluster {

template <class T>
using Outcome = std::variant<T, Failure>;

// One stored document: the id and the source in one allocation; the source is the bytes received.
struct Document {
    std::string text;
    std::uint32_t idLength = 0;
    std::int64_t version = 1;
    std::int64_t seqNo = 0;

    std::string_view id() const { return std::string_view(text).substr(0, idLength); }
    std::string_view source() const { return std::string_view(text).substr(idLength); }
    // The source as a tree, parsed on the first query or aggregation that reads it and kept, since a
    // stored document never changes; a discarded value when the bytes are not JSON.
    const nlohmann::json& parsed() const;

private:
    mutable std::once_flag parsedOnce_;
    mutable std::unique_ptr<const nlohmann::json> parsed_;
};
using DocPtr = std::shared_ptr<const Document>;

// Index metadata without its documents, copied out so callers hold no lock.
struct IndexSummary {
    std::string name;
    std::string uuid;
    int shards = 1;
    int replicas = 1;
    bool open = true;
    std::optional<std::string> forcedHealth;
    std::int64_t creationDate = 0;
    std::map<std::string, Json> settings;  // flat "index.*" keys beyond shards and replicas
    Json mappings = Json::object();
    Json aliases = Json::object();  // alias name → its properties
    std::size_t docs = 0;
    std::size_t deleted = 0;
    std::int64_t sourceBytes = 0;
};

struct CreateSpec {
    int shards = 1;
    int replicas = 1;
    std::map<std::string, Json> settings;
    Json mappings = Json::object();
    Json aliases = Json::object();
    std::optional<std::string> health;
    bool closed = false;
};

enum class Expand { Open, Closed, All, None };

struct ResolveOptions {
    Expand expand = Expand::Open;
    bool allowNoIndices = true;
    bool ignoreUnavailable = false;
    bool forbidClosed = false;  // a closed index named outright fails with index_closed_exception
};

struct WriteResult {
    std::string index;
    std::string id;
    std::int64_t version = 1;
    std::int64_t seqNo = 0;
    bool created = true;
    bool found = true;  // for deletes
};

struct SearchSource {
    std::string index;
    int shards = 1;
    Json mappings;
    std::vector<DocPtr> docs;
};

class IndexStore {
public:
    static std::optional<EsError> validateName(const std::string& name);
    static std::string generateDocId();
    // Settings of a create or update request, flattened to "index.*" keys with text values.
    static Outcome<std::map<std::string, Json>> flattenSettings(const Json& settings);

    std::optional<Failure> create(const std::string& name, CreateSpec spec);
    std::optional<Failure> remove(const std::vector<std::string>& names);
    std::optional<Failure> setOpen(const std::vector<std::string>& names, bool open);
    std::optional<Failure> setHealth(const std::string& name, std::optional<std::string> health);
    std::optional<Failure> updateSettings(const std::vector<std::string>& names,
                                          const std::map<std::string, Json>& flat);
    std::optional<Failure> putMapping(const std::vector<std::string>& names, const Json& mapping);
    void expungeDeletes(const std::vector<std::string>& names);

    Outcome<std::vector<std::string>> resolve(std::string_view expression,
                                              const ResolveOptions& options) const;
    std::vector<IndexSummary> summaries(const std::vector<std::string>& names) const;
    std::vector<IndexSummary> all() const;
    std::optional<IndexSummary> summary(const std::string& name) const;
    bool isAlias(const std::string& name) const;

    // Indexes a document through the mapping (dynamic fields included); creates a missing index.
    Outcome<WriteResult> put(const std::string& index, std::optional<std::string> id, std::string_view source,
                             const nlohmann::json& parsed, bool createOnly);
    // The fast path of bulk indexing: stores a document that is a JSON object fitting the open index's
    // mapping as it is. Nothing when it is not so; put() with the parsed document then gives the answer.
    std::optional<WriteResult> putIfFits(const std::string& index, const std::optional<std::string>& id,
                                         std::string_view source, bool createOnly);
    Outcome<WriteResult> removeDocument(const std::string& index, const std::string& id);
    Outcome<DocPtr> get(const std::string& index, const std::string& id) const;
    // Unchecked bulk append for seeding; returns how many went in.
    std::size_t append(const std::string& index, std::size_t count,
                       const std::function<std::string(std::size_t)>& sourceAt);
    // One unchecked document for seeding, under the given id or a generated one; returns the id.
    std::string appendOne(const std::string& index, std::optional<std::string> id, std::string_view source);
    std::vector<SearchSource> snapshot(const std::vector<std::string>& names) const;

    std::optional<Failure> putAlias(const std::vector<std::string>& names, const std::string& alias,
                                    Json properties);
    // Returns how many aliases went; an alias pattern with wildcards matches several.
    std::size_t removeAlias(const std::vector<std::string>& names, const std::string& aliasPattern);
    void setAliases(const std::string& index, const std::vector<std::string>& aliases);

private:
    struct IndexData {
        IndexSummary meta;
        std::vector<DocPtr> slots;  // null where a document was deleted or replaced
        std::unordered_map<std::string, std::size_t> slotOfId;
        std::int64_t nextSeqNo = 0;
    };
    IndexData& ensureIndexLocked(const std::string& name);
    DocPtr storeLocked(IndexData& index, std::string id, std::string_view source);

    mutable std::shared_mutex mutex_;
    std::map<std::string, IndexData> indexes_;
};

bool globMatch(std::string_view pattern, std::string_view text);
EsError invalidIndexName(const std::string& name, const std::string& why);
// A shard or replica count given as a number or a text of digits.
std::optional<int> parseCount(const Json& value);

}  // namespace fakecluster
