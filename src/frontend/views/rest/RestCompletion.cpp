#include "frontend/views/rest/RestCompletion.h"

#include <QSet>
#include <algorithm>

namespace varnel::frontend {

namespace {

QList<Completion> run(const QString& category, std::initializer_list<const char*> words) {
    QList<Completion> out;
    for (const char* word : words) {
        out.append({QString::fromLatin1(word), category});
    }
    return out;
}

// Where the letters of `word` stand in `text`, ignoring case: taking each letter at its
// first place after the previous one gives the earliest possible last letter, so the start
// plus the gaps between the letters is smallest. -1 when the letters are not all there.
int subsequencePenalty(const QString& text, const QString& word) {
    if (word.isEmpty()) {
        return 0;
    }
    qsizetype from = 0;
    qsizetype last = -1;
    for (const QChar c : word) {
        last = text.indexOf(c, from, Qt::CaseInsensitive);
        if (last < 0) {
            return -1;
        }
        from = last + 1;
    }
    return static_cast<int>(last - (word.size() - 1));
}

bool alphabetical(const QString& a, const QString& b) {
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}

}  // namespace

const QList<Completion>& dslWords() {
    static const QList<Completion> words = [] {
        const QString keyword = QStringLiteral("keyword");
        const QString aggregation = QStringLiteral("aggregation");
        QList<Completion> all;
        all += run(keyword, {"query", "bool", "filter", "must", "should", "must_not", "term", "terms",
                             "match", "match_phrase", "multi_match", "range", "exists", "prefix", "wildcard",
                             "regexp", "aggs", "aggregations"});
        all += run(aggregation, {"terms", "sum", "avg", "min", "max", "stats", "cardinality", "histogram",
                                 "date_histogram", "top_hits"});
        all += run(keyword, {"size", "from", "sort", "track_total_hits", "_source", "fields", "script"});
        all += run(QStringLiteral("range"), {"gte", "lte", "gt", "lt"});
        all += run(keyword, {"boost", "minimum_should_match", "nested", "path", "score_mode"});
        all += run(aggregation, {"bucket"});
        all += run(keyword, {"order"});
        all += run(QStringLiteral("sort"), {"asc", "desc"});
        return all;
    }();
    return words;
}

const QStringList& pathWords() {
    static const QStringList words{QStringLiteral("_search"),
                                   QStringLiteral("_cluster"),
                                   QStringLiteral("_cat"),
                                   QStringLiteral("_indices"),
                                   QStringLiteral("_nodes"),
                                   QStringLiteral("_doc"),
                                   QStringLiteral("?format=json&pretty"),
                                   QStringLiteral("_forcemerge"),
                                   QStringLiteral("wait_for_completion"),
                                   QStringLiteral("_tasks"),
                                   QStringLiteral("_cache"),
                                   QStringLiteral("_flush"),
                                   QStringLiteral("_refresh"),
                                   QStringLiteral("_cancel"),
                                   QStringLiteral("_mapping"),
                                   QStringLiteral("_settings"),
                                   QStringLiteral("_stats"),
                                   QStringLiteral("_bulk"),
                                   QStringLiteral("_update"),
                                   QStringLiteral("_msearch"),
                                   QStringLiteral("_alias"),
                                   QStringLiteral("_rollover"),
                                   QStringLiteral("_reindex"),
                                   QStringLiteral("_snapshot")};
    return words;
}

QList<Completion> dslCompletions(const QString& word) {
    QList<Completion> out;
    QSet<QString> seen;
    for (const Completion& entry : dslWords()) {
        if (entry.word.startsWith(word) && !seen.contains(entry.word)) {
            seen.insert(entry.word);
            out.append(entry);
        }
    }
    // Code-point order, as the words are ASCII: "_source" before the letters.
    std::stable_sort(out.begin(), out.end(),
                     [](const Completion& a, const Completion& b) { return a.word < b.word; });
    return out;
}

QList<Completion> pathCompletions(const QStringList& source, const QString& word) {
    struct Candidate {
        QString text;
        bool prefix;
        int penalty;
    };
    std::vector<Candidate> candidates;
    QSet<QString> seen;
    for (const QString& text : source) {
        if (seen.contains(text)) {
            continue;
        }
        seen.insert(text);
        const int penalty = subsequencePenalty(text, word);
        if (penalty >= 0) {
            candidates.push_back({text, text.startsWith(word, Qt::CaseInsensitive), penalty});
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.prefix != b.prefix) {
            return a.prefix;
        }
        if (a.penalty != b.penalty) {
            return a.penalty < b.penalty;
        }
        return alphabetical(a.text, b.text);
    });
    QList<Completion> out;
    out.reserve(static_cast<qsizetype>(candidates.size()));
    for (const Candidate& c : candidates) {
        out.append({c.text});
    }
    return out;
}

}  // namespace varnel::frontend
