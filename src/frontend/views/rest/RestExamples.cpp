#include "frontend/views/rest/RestExamples.h"

#include "frontend/helpers/JsonSyntax.h"

namespace varnel::frontend {

namespace {

RestExample example(const char* title, std::string_view compact) {
    // Written compactly here and laid out by the reformatter, which keeps the key order.
    const std::optional<std::string> laidOut = reformatJson(compact, 2);
    return {QString::fromUtf8(title), QString::fromStdString(laidOut.value_or(std::string(compact)))};
}

}  // namespace

const QList<RestExample>& restExamples() {
    static const QList<RestExample> examples{
        example("1. Term查询", R"({"query":{"term":{"status":"active"}},"size":10,"track_total_hits":true})"),
        example("2. Terms查询", R"({"query":{"terms":{"user_id":[1,2,3,4]}},"size":10})"),
        example("3. Match查询", R"({"query":{"match":{"description":"quick brown fox"}},"size":20})"),
        example("4. Match Phrase查询",
                R"({"query":{"match_phrase":{"description":{"query":"quick brown fox","slop":1}}}})"),
        example("5. Range查询", R"({"query":{"range":{"age":{"gte":20,"lte":30}}}})"),
        example(
            "6. Bool复合查询",
            R"({"query":{"bool":{"must":[{"term":{"status":"active"}}],"must_not":[{"term":{"type":"deleted"}}],)"
            R"("should":[{"term":{"category":"electronics"}},{"term":{"category":"computers"}}],)"
            R"("minimum_should_match":1}}})"),
        example(
            "7. Terms Aggregation",
            R"({"aggs":{"status_counts":{"terms":{"field":"status","missing":"N/A","size":10}}},"size":0})"),
        example(
            "8. Date Histogram聚合",
            R"({"aggs":{"sales_over_time":{"date_histogram":{"field":"created_at","calendar_interval":"1d",)"
            R"("format":"yyyy-MM-dd"}}},"size":0})"),
        example(
            "9. Nested查询",
            R"({"query":{"nested":{"path":"comments","query":{"bool":{"must":[{"match":{"comments.text":"great"}},)"
            R"({"term":{"comments.rating":5}}]}}}}})"),
        example("10. Exists查询", R"({"query":{"exists":{"field":"email"}}})"),
        example("11. Multi-match查询",
                R"({"query":{"multi_match":{"query":"quick brown fox","fields":["title","description^2"],)"
                R"("type":"best_fields"}}})"),
        example("12. Wildcard查询", R"({"query":{"wildcard":{"email":"*@gmail.com"}}})"),
        example(
            "13. Metrics聚合",
            R"({"aggs":{"avg_price":{"avg":{"field":"price"}},"max_price":{"max":{"field":"price"}},)"
            R"("min_price":{"min":{"field":"price"}},"sum_quantity":{"sum":{"field":"quantity"}}},"size":0})"),
        example(
            "14. Cardinality聚合",
            R"({"aggs":{"unique_users":{"cardinality":{"field":"user_id","precision_threshold":100}}},"size":0})"),
        example("15. Script查询", R"({"query":{"script_score":{"query":{"match_all":{}},"script":{"source":)"
                                  R"("doc['price'].value * doc['rating'].value","lang":"painless"}}}})"),
    };
    return examples;
}

}  // namespace varnel::frontend
