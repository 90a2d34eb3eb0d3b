#include "Mapping.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace fakecluster {

namespace {

constexpr std::array kKnownTypes = {"text",
                                    "keyword",
                                    "long",
                                    "integer",
                                    "short",
                                    "byte",
                                    "double",
                                    "float",
                                    "half_float",
                                    "scaled_float",
                                    "unsigned_long",
                                    "boolean",
                                    "date",
                                    "date_nanos",
                                    "object",
                                    "nested",
                                    "ip",
                                    "binary",
                                    "geo_point",
                                    "geo_shape",
                                    "flattened",
                                    "wildcard",
                                    "constant_keyword",
                                    "match_only_text",
                                    "search_as_you_type",
                                    "dense_vector",
                                    "sparse_vector",
                                    "alias",
                                    "version",
                                    "integer_range",
                                    "long_range",
                                    "float_range",
                                    "double_range",
                                    "date_range",
                                    "ip_range",
                                    "completion",
                                    "token_count",
                                    "percolator",
                                    "join",
                                    "rank_feature",
                                    "rank_features",
                                    "histogram",
                                    "point",
                                    "shape",
                                    "annotated_text",
                                    "murmur3"};

bool isKnownType(const std::string& type) {
    for (const char* known : kKnownTypes) {
        if (type == known) {
            return true;
        }
    }
    return false;
}

bool isIntegerType(const std::string& t) {
    return t == "long" || t == "integer" || t == "short" || t == "byte" || t == "unsigned_long";
}
bool isFloatType(const std::string& t) {
    return t == "double" || t == "float" || t == "half_float" || t == "scaled_float";
}
bool isObjectType(const std::string& t) {
    return t == "object" || t == "nested";
}

Failure mapperParsing(std::string reason) {
    return Failure{400, EsError{"mapper_parsing_exception", std::move(reason)}};
}

std::optional<Failure> validateProperties(const Json& properties, const std::string& prefix) {
    if (!properties.is_object()) {
        return mapperParsing("Failed to parse mapping: Expected map for property [properties] on field [" +
                             prefix + "] but got a class " + std::string(properties.type_name()));
    }
    for (const auto& [name, field] : properties.items()) {
        const std::string path = prefix.empty() ? name : prefix + "." + name;
        if (!field.is_object()) {
            return mapperParsing("Failed to parse mapping: Expected map for property [fields] on field [" +
                                 path + "]");
        }
        std::string type = "object";
        if (auto it = field.find("type"); it != field.end()) {
            if (!it->is_string()) {
                return mapperParsing("Failed to parse mapping: No type specified for field [" + path + "]");
            }
            type = it->get<std::string>();
        }
        if (!isKnownType(type)) {
            return mapperParsing("Failed to parse mapping: No handler for type [" + type +
                                 "] declared on field [" + name + "]");
        }
        if (auto it = field.find("properties"); it != field.end()) {
            if (auto failure = validateProperties(*it, path)) {
                return failure;
            }
        }
        if (auto it = field.find("fields"); it != field.end()) {
            if (auto failure = validateProperties(*it, path)) {
                return failure;
            }
        }
    }
    return std::nullopt;
}

const std::string& typeOf(const Json& field) {
    static const std::string kObject = "object";
    if (auto it = field.find("type"); it != field.end() && it->is_string()) {
        return it->get_ref<const std::string&>();
    }
    return kObject;
}

std::string preview(const nlohmann::json& value) {
    return value.is_string() ? value.get<std::string>()
                             : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool parsesAsNumber(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    std::size_t used = 0;
    try {
        (void)std::stod(text, &used);
    } catch (const std::exception&) {
        return false;
    }
    return used == text.size();
}

bool looksLikeDate(const std::string& text) {
    // strict_date_optional_time||epoch_millis, leniently: a calendar date first, or all digits.
    if (!text.empty() &&
        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return true;
    }
    if (text.size() < 10) {
        return false;
    }
    for (std::size_t i = 0; i < 10; ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if ((i == 4 || i == 7) ? text[i] != '-' : !digit) {
            return false;
        }
    }
    return text.size() == 10 || text[10] == 'T' || text[10] == ' ';
}

std::optional<Failure> checkValue(const std::string& path, const std::string& type,
                                  const nlohmann::json& value, std::string_view id) {
    if (value.is_null()) {
        return std::nullopt;
    }
    if (value.is_array()) {
        for (const auto& element : value) {
            if (auto failure = checkValue(path, type, element, id)) {
                return failure;
            }
        }
        return std::nullopt;
    }
    auto fieldFailure = [&](EsError cause) {
        return Failure{
            400, EsError{"mapper_parsing_exception",
                         "failed to parse field [" + path + "] of type [" + type + "] in document with id '" +
                             std::string(id) + "'. Preview of field's value: '" + preview(value) + "'"}
                     .withCause(std::move(cause))};
    };
    if (isIntegerType(type) || isFloatType(type)) {
        if (value.is_number()) {
            return std::nullopt;
        }
        if (value.is_string() && parsesAsNumber(value.get<std::string>())) {
            return std::nullopt;
        }
        if (value.is_string()) {
            return fieldFailure(EsError{"number_format_exception",
                                        "For input string: " + jsonQuoted(value.get<std::string>())});
        }
        return fieldFailure(illegalArgument("Current token (" + std::string(value.type_name()) +
                                            ") not numeric, can not use numeric value accessors"));
    }
    if (type == "boolean") {
        if (value.is_boolean()) {
            return std::nullopt;
        }
        const std::string text = value.is_string() ? value.get<std::string>() : preview(value);
        if (value.is_string() && (text == "true" || text == "false" || text.empty())) {
            return std::nullopt;
        }
        return fieldFailure(
            illegalArgument("Failed to parse value [" + text + "] as only [true] or [false] are allowed."));
    }
    if (type == "date" || type == "date_nanos") {
        if (value.is_number_integer() || (value.is_string() && looksLikeDate(value.get<std::string>()))) {
            return std::nullopt;
        }
        return fieldFailure(illegalArgument("failed to parse date field [" + preview(value) +
                                            "] with format [strict_date_optional_time||epoch_millis]"));
    }
    if (isObjectType(type) && !value.is_object()) {
        return Failure{400, EsError{"mapper_parsing_exception",
                                    "object mapping for [" + path + "] tried to parse field [" + path +
                                        "] as object, but found a concrete value"}};
    }
    return std::nullopt;
}

Json dynamicField(const nlohmann::json& value) {
    const nlohmann::json* sample = &value;
    if (value.is_array()) {
        sample = nullptr;
        for (const auto& element : value) {
            if (!element.is_null()) {
                sample = &element;
                break;
            }
        }
        if (sample == nullptr) {
            return nullptr;
        }
    }
    Json field = Json::object();
    if (sample->is_string()) {
        if (looksLikeDate(sample->get<std::string>()) && sample->get<std::string>().size() >= 10) {
            field["type"] = "date";
        } else {
            field["type"] = "text";
            field["fields"] = {{"keyword", {{"type", "keyword"}, {"ignore_above", 256}}}};
        }
    } else if (sample->is_boolean()) {
        field["type"] = "boolean";
    } else if (sample->is_number_integer()) {
        field["type"] = "long";
    } else if (sample->is_number()) {
        field["type"] = "float";
    } else if (sample->is_object()) {
        field["properties"] = Json::object();
    } else {
        return nullptr;
    }
    return field;
}

std::optional<Failure> mapObject(Json& properties, const nlohmann::json& object, const std::string& prefix,
                                 const std::string& dynamic, std::string_view id) {
    for (const auto& [name, value] : object.items()) {
        const std::string path = prefix.empty() ? name : prefix + "." + name;
        auto mapped = properties.find(name);
        if (mapped == properties.end()) {
            if (dynamic == "strict") {
                return Failure{
                    400,
                    EsError{"strict_dynamic_mapping_exception",
                            "[" + (prefix.empty() ? std::string("_doc") : prefix) +
                                "] mapping set to strict, dynamic introduction of [" + name + "] within [" +
                                (prefix.empty() ? std::string("_doc") : prefix) + "] is not allowed"}};
            }
            if (dynamic == "false" || value.is_null()) {
                continue;
            }
            Json field = dynamicField(value);
            if (field.is_null()) {
                continue;
            }
            mapped = properties.emplace(name, std::move(field)).first;
        }
        const std::string type = typeOf(*mapped);
        if (auto failure = checkValue(path, type, value, id)) {
            return failure;
        }
        if (isObjectType(type)) {
            auto& inner = (*mapped)["properties"];
            if (!inner.is_object()) {
                inner = Json::object();
            }
            std::string innerDynamic = dynamic;
            if (auto it = mapped->find("dynamic"); it != mapped->end()) {
                innerDynamic = scalarText(*it);
            }
            const auto visit = [&](const nlohmann::json& element) -> std::optional<Failure> {
                return element.is_object() ? mapObject(inner, element, path, innerDynamic, id) : std::nullopt;
            };
            if (value.is_array()) {
                for (const auto& element : value) {
                    if (auto failure = visit(element)) {
                        return failure;
                    }
                }
            } else if (auto failure = visit(value)) {
                return failure;
            }
        }
    }
    return std::nullopt;
}

// The read-only twin of mapObject: checks mapped values and stops at the first field that would change
// the mapping, leaving that document to mapDocument.
std::optional<Failure> checkObject(const Json& properties, const nlohmann::json& object,
                                   const std::string& prefix, const std::string& dynamic, std::string_view id,
                                   bool& grows) {
    for (const auto& [name, value] : object.items()) {
        auto mapped = properties.find(name);
        if (mapped == properties.end()) {
            if (dynamic != "false" && !value.is_null()) {
                grows = true;
                return std::nullopt;
            }
            continue;
        }
        const std::string path = prefix.empty() ? name : prefix + "." + name;
        const std::string type = typeOf(*mapped);
        if (auto failure = checkValue(path, type, value, id)) {
            return failure;
        }
        if (!isObjectType(type)) {
            continue;
        }
        const auto inner = mapped->find("properties");
        if (inner == mapped->end() || !inner->is_object()) {
            grows = true;
            return std::nullopt;
        }
        std::string innerDynamic = dynamic;
        if (auto it = mapped->find("dynamic"); it != mapped->end()) {
            innerDynamic = scalarText(*it);
        }
        const auto visit = [&](const nlohmann::json& element) -> std::optional<Failure> {
            return element.is_object() ? checkObject(*inner, element, path, innerDynamic, id, grows)
                                       : std::nullopt;
        };
        if (value.is_array()) {
            for (const auto& element : value) {
                if (auto failure = visit(element); failure || grows) {
                    return failure;
                }
            }
        } else if (auto failure = visit(value); failure || grows) {
            return failure;
        }
    }
    return std::nullopt;
}

// Follows a document as the parser reads it, without building it, and says whether it is an object that
// fits the mapping as it stands: every value of a type its field takes as it is, and no field that
// dynamic mapping would add. Anything else stops the parse; the caller then takes the full path, which
// words the errors and grows the mapping.
class FitCheck final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit FitCheck(const Json& mappings) : mappings_(mappings) {}

    bool null() override { return scalar(Kind::Null); }
    bool boolean(bool) override { return scalar(Kind::Boolean); }
    bool number_integer(number_integer_t) override { return scalar(Kind::Integer); }
    bool number_unsigned(number_unsigned_t) override { return scalar(Kind::Integer); }
    bool number_float(number_float_t, const string_t&) override { return scalar(Kind::Float); }
    bool string(string_t& value) override {
        date_ = looksLikeDate(value);
        return scalar(Kind::String);
    }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override {
        if (++depth_ > kMaxJsonDepth) {
            return false;
        }
        if (ignoring_ > 0) {
            ++ignoring_;
            return true;
        }
        if (levels_.empty()) {
            std::string dynamic = "true";
            if (auto it = mappings_.find("dynamic"); it != mappings_.end()) {
                dynamic = scalarText(*it);
            }
            const auto properties = mappings_.find("properties");
            if (properties != mappings_.end() && !properties->is_object()) {
                return false;
            }
            levels_.push_back(Level{properties == mappings_.end() ? nullptr : &*properties, nullptr,
                                    std::move(dynamic), false});
            return true;
        }
        const Json* field = valueField();
        if (field == nullptr) {
            return unmappedValue(true);
        }
        if (!isObjectType(typeOf(*field))) {
            return false;
        }
        const auto properties = field->find("properties");
        if (properties == field->end() || !properties->is_object()) {
            return false;
        }
        std::string dynamic = levels_.back().dynamic;
        if (auto it = field->find("dynamic"); it != field->end()) {
            dynamic = scalarText(*it);
        }
        levels_.push_back(Level{&*properties, nullptr, std::move(dynamic), false});
        return true;
    }
    bool key(string_t& name) override {
        if (ignoring_ > 0) {
            return true;
        }
        Level& level = levels_.back();
        level.field = nullptr;
        unmapped_ = true;
        if (level.properties != nullptr) {
            if (auto it = level.properties->find(name); it != level.properties->end()) {
                level.field = &*it;
                unmapped_ = false;
            }
        }
        return true;
    }
    bool end_object() override {
        --depth_;
        if (ignoring_ > 0) {
            --ignoring_;
        } else {
            levels_.pop_back();
        }
        return true;
    }
    bool start_array(std::size_t) override {
        if (++depth_ > kMaxJsonDepth || levels_.empty()) {
            return false;
        }
        if (ignoring_ > 0) {
            ++ignoring_;
            return true;
        }
        const Json* field = valueField();
        if (field == nullptr) {
            return unmappedValue(true);
        }
        // The elements of an array belong to the field that holds it.
        levels_.push_back(Level{nullptr, field, levels_.back().dynamic, true});
        return true;
    }
    bool end_array() override {
        --depth_;
        if (ignoring_ > 0) {
            --ignoring_;
        } else {
            levels_.pop_back();
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    enum class Kind { Null, Boolean, Integer, Float, String };
    struct Level {
        const Json* properties;  // of an object level; null when the object has none mapped
        const Json* field;       // an object's current member, or an array's field
        std::string dynamic;
        bool array;
    };

    const Json* valueField() const { return levels_.back().field; }

    // A value for a member the mapping does not have: fine when dynamic mapping would skip it.
    bool unmappedValue(bool container) {
        if (!unmapped_ || levels_.back().array) {
            return false;
        }
        if (levels_.back().dynamic == "false") {
            ignoring_ = container ? 1 : 0;
            return true;
        }
        return false;
    }

    bool scalar(Kind kind) {
        if (ignoring_ > 0) {
            return true;
        }
        if (levels_.empty()) {
            return false;  // the document must be an object
        }
        const Json* field = valueField();
        if (field == nullptr) {
            return kind == Kind::Null || unmappedValue(false);
        }
        if (kind == Kind::Null) {
            return true;
        }
        const std::string& type = typeOf(*field);
        if (isIntegerType(type) || isFloatType(type)) {
            return kind == Kind::Integer || kind == Kind::Float;
        }
        if (type == "boolean") {
            return kind == Kind::Boolean;
        }
        if (type == "date" || type == "date_nanos") {
            return kind == Kind::Integer || (kind == Kind::String && date_);
        }
        return !isObjectType(type);
    }

    const Json& mappings_;
    std::vector<Level> levels_;
    int depth_ = 0;
    int ignoring_ = 0;  // nesting inside a value that dynamic mapping skips
    bool unmapped_ = false;
    bool date_ = false;
};

}  // namespace

bool fitsMapping(const Json& mappings, std::string_view source) {
    if (!mappings.is_object()) {
        return false;
    }
    FitCheck check(mappings);
    return nlohmann::json::sax_parse(source.begin(), source.end(), &check,
                                     nlohmann::json::input_format_t::json, true);
}

std::optional<Failure> checkDocument(const Json& mappings, const nlohmann::json& document,
                                     std::string_view id, bool& grows) {
    grows = false;
    static const Json kNoProperties = Json::object();
    if (!mappings.is_object()) {
        grows = true;
        return std::nullopt;
    }
    std::string dynamic = "true";
    if (auto it = mappings.find("dynamic"); it != mappings.end()) {
        dynamic = scalarText(*it);
    }
    const auto properties = mappings.find("properties");
    return checkObject(properties == mappings.end() ? kNoProperties : *properties, document, "", dynamic, id,
                       grows);
}

std::optional<Failure> validateMappings(const Json& mappings) {
    if (mappings.is_null()) {
        return std::nullopt;
    }
    if (!mappings.is_object()) {
        return mapperParsing(
            "Failed to parse mapping: Expected map for property [mappings] but got a class " +
            std::string(mappings.type_name()));
    }
    if (auto it = mappings.find("properties"); it != mappings.end()) {
        return validateProperties(*it, "");
    }
    return std::nullopt;
}

std::optional<Failure> mergeMappings(Json& mappings, const Json& update) {
    if (auto failure = validateMappings(update)) {
        return failure;
    }
    if (!mappings.is_object()) {
        mappings = Json::object();
    }
    for (const auto& [key, value] : update.items()) {
        if (key != "properties") {
            mappings[key] = value;
            continue;
        }
        auto& properties = mappings["properties"];
        if (!properties.is_object()) {
            properties = Json::object();
        }
        for (const auto& [name, field] : value.items()) {
            auto existing = properties.find(name);
            if (existing != properties.end() && typeOf(*existing) != typeOf(field)) {
                return Failure{400, illegalArgument("mapper [" + name + "] cannot be changed from type [" +
                                                    typeOf(*existing) + "] to [" + typeOf(field) + "]")};
            }
            properties[name] = field;
        }
    }
    return std::nullopt;
}

std::optional<Failure> mapDocument(Json& mappings, const nlohmann::json& document, std::string_view id) {
    if (!mappings.is_object()) {
        mappings = Json::object();
    }
    std::string dynamic = "true";
    if (auto it = mappings.find("dynamic"); it != mappings.end()) {
        dynamic = scalarText(*it);
    }
    // Work on a copy so a refused document leaves no new fields behind.
    Json properties = mappings.contains("properties") ? mappings["properties"] : Json::object();
    if (auto failure = mapObject(properties, document, "", dynamic, id)) {
        return failure;
    }
    if (!properties.empty() || mappings.contains("properties")) {
        mappings["properties"] = std::move(properties);
    }
    return std::nullopt;
}

std::string fieldType(const Json& mappings, std::string_view path) {
    if (!mappings.is_object()) {
        return {};
    }
    const Json* level = &mappings;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find('.', start), path.size());
        const std::string name(path.substr(start, end - start));
        const Json* properties = nullptr;
        if (auto it = level->find("properties"); it != level->end() && it->is_object()) {
            properties = &*it;
        }
        const Json* fields = nullptr;
        if (auto it = level->find("fields"); it != level->end() && it->is_object()) {
            fields = &*it;
        }
        const Json* next = nullptr;
        if (properties != nullptr && properties->contains(name)) {
            next = &(*properties)[name];
        } else if (fields != nullptr && fields->contains(name)) {
            next = &(*fields)[name];
        }
        if (next == nullptr || !next->is_object()) {
            return {};
        }
        level = next;
        if (end == path.size()) {
            return typeOf(*level);
        }
        start = end + 1;
    }
    return {};
}

}  // namespace fakecluster
