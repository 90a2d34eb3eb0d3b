#include "frontend/views/health/AllocationDrawer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "backend/bridge/AsyncRunner.h"
#include "frontend/helpers/ReplyFailure.h"
#include "frontend/shell/Theme.h"
#include "frontend/views/health/ShardTexts.h"
#include "frontend/widgets/LoadingOverlay.h"
#include "frontend/widgets/feedback/Tag.h"
#include "frontend/widgets/feedback/Toast.h"
#include "frontend/widgets/table/DataTable.h"

namespace varnel::frontend {

namespace {

std::string explanationText(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

QList<Column> decisionColumns() {
    const auto decisionText = [](const nlohmann::json& value, const nlohmann::json&) {
        return value.is_string() ? allocationDecisionText(value.get<std::string>()) : QString();
    };
    return {
        Column{.title = QStringLiteral("节点"),
               .key = "node",
               .width = 100,
               .ellipsis = true,
               .clickable = true},
        Column{.title = QStringLiteral("决定"),
               .key = "decision",
               .width = 150,
               .cell = CellKind::Tag,
               .clickable = true,
               .text = decisionText,
               .tagKind =
                   [](const nlohmann::json& value, const nlohmann::json&) {
                       return value.is_string() ? allocationDecisionKind(value.get<std::string>())
                                                : TagKind::Default;
                   }},
        Column{.title = QStringLiteral("决策器"),
               .key = "decider",
               .width = 180,
               .ellipsis = true,
               .clickable = true},
        Column{.title = QStringLiteral("说明"),
               .key = "explanation",
               .width = 240,
               .stretch = true,
               .ellipsis = true,
               .clickable = true},
    };
}

// One row per decider that spoke; a node without any still gets a row with its own verdict.
nlohmann::json decisionRows(const nlohmann::json& nodes) {
    nlohmann::json rows = nlohmann::json::array();
    if (!nodes.is_array()) {
        return rows;
    }
    for (const auto& node : nodes) {
        if (!node.is_object()) {
            continue;
        }
        const std::string name = explanationText(node, "nodeName");
        const auto deciders = node.find("deciders");
        if (deciders == node.end() || !deciders->is_array() || deciders->empty()) {
            const auto store = node.find("storeFound");
            const bool noCopy = store != node.end() && store->is_boolean() && !store->get<bool>();
            rows.push_back({{"node", name},
                            {"decision", explanationText(node, "nodeDecision")},
                            {"decider", ""},
                            {"explanation", noCopy ? "该节点上没有此分片的数据副本" : ""}});
            continue;
        }
        for (const auto& decider : *deciders) {
            if (!decider.is_object()) {
                continue;
            }
            std::string decision = explanationText(decider, "decision");
            rows.push_back({{"node", name},
                            {"decision", decision.empty() ? explanationText(node, "nodeDecision") : decision},
                            {"decider", explanationText(decider, "decider")},
                            {"explanation", explanationText(decider, "explanation")}});
        }
    }
    return rows;
}

}  // namespace

AllocationDrawer::AllocationDrawer(bridge::AsyncRunner* runner, QWidget* owner)
    : Drawer(owner), runner_(runner) {
    setObjectName(QStringLiteral("allocationDrawer"));
    setTitle(QStringLiteral("分片分配说明"));
    setWidthRatio(0.6);

    shard_ = new QLabel(body());
    shard_->setObjectName(QStringLiteral("allocationShard"));
    shard_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    verdict_ = new Tag(QString(), TagKind::Default, body());
    verdict_->setObjectName(QStringLiteral("allocationVerdict"));
    explanation_ = new QLabel(body());
    explanation_->setObjectName(QStringLiteral("allocationExplanation"));
    explanation_->setWordWrap(true);
    explanation_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    decisionsTitle_ = new QLabel(QStringLiteral("各节点的决定"), body());
    decisions_ = new DataTable(decisionColumns(), body());
    decisions_->setObjectName(QStringLiteral("allocationDecisions"));
    decisions_->setPaged(false);
    decisions_->setGridLines(true);
    decisions_->setColumnsFillWidth(true);
    detail_ = new QLabel(body());
    detail_->setObjectName(QStringLiteral("allocationDeciderDetail"));
    detail_->setWordWrap(true);
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect(decisions_, &DataTable::cellClicked, this, [this](int loadedRow, int) { showDetail(loadedRow); });

    auto* verdictRow = new QHBoxLayout();
    auto* verdictTitle = new QLabel(QStringLiteral("能否分配："), body());
    verdictRow->addWidget(verdictTitle);
    verdictRow->addWidget(verdict_);
    verdictRow->addStretch(1);

    QVBoxLayout* layout = bodyLayout();
    layout->setSpacing(10);
    layout->addWidget(shard_);
    layout->addLayout(verdictRow);
    layout->addWidget(explanation_);
    layout->addWidget(decisionsTitle_);
    layout->addWidget(decisions_);
    layout->addWidget(detail_);
    layout->addStretch(1);

    overlay_ = new LoadingOverlay(body());
    overlay_->setCaption(QStringLiteral("加载中..."));
    connect(&Theme::instance(), &Theme::changed, this, &AllocationDrawer::restyle);
    restyle();
}

void AllocationDrawer::explain(const QString& index, qint64 shard, bool primary) {
    const int ticket = ++latest_;
    shard_->setText(QStringLiteral("索引 %1 · 分片 %2 · %3")
                        .arg(index)
                        .arg(shard)
                        .arg(primary ? QStringLiteral("主分片") : QStringLiteral("副本")));
    verdict_->setText(QString());
    verdict_->setKind(TagKind::Default);
    explanation_->clear();
    decisions_->setRows(nlohmann::json::array());
    detail_->clear();
    overlay_->setActive(true);
    openDrawer();
    runner_->call("service", "ESService", "ExplainAllocation",
                  nlohmann::json::array({index.toStdString(), shard, primary}), this,
                  [this, ticket](const bridge::Reply& reply) {
                      if (ticket != latest_) {
                          return;
                      }
                      overlay_->setActive(false);
                      if (const QString failure = replyFailure(reply); !failure.isEmpty()) {
                          explanation_->setText(failure);
                          showToast(this, ToastKind::Error, failure);
                      } else {
                          showExplanation(reply.result.value("result", nlohmann::json()));
                      }
                      Q_EMIT explained();
                  });
}

void AllocationDrawer::reset() {
    ++latest_;
    overlay_->setActive(false);
    closeDrawer();
}

void AllocationDrawer::showExplanation(const nlohmann::json& explanation) {
    if (!explanation.is_object()) {
        return;
    }
    std::string verdict = explanationText(explanation, "canAllocate");
    QString text = QString::fromStdString(explanationText(explanation, "allocateExplanation"));
    if (verdict.empty()) {
        // An assigned copy: whether it may stay where it is.
        verdict = explanationText(explanation, "canRemainOnCurrentNode");
        text = QString::fromStdString(explanationText(explanation, "rebalanceExplanation"));
    }
    const std::string reason = explanationText(explanation, "unassignedReason");
    if (!reason.empty()) {
        const QString gloss = unassignedReasonGloss(reason);
        const QString line = QStringLiteral("未分配原因：%1%2")
                                 .arg(QString::fromStdString(reason),
                                      gloss.isEmpty() ? QString() : QStringLiteral("（%1）").arg(gloss));
        text = text.isEmpty() ? line : line + QStringLiteral("\n\n") + text;
    }
    verdict_->setText(allocationDecisionText(verdict));
    verdict_->setKind(allocationDecisionKind(verdict));
    explanation_->setText(text);
    decisions_->setRows(decisionRows(explanation.value("nodes", nlohmann::json())));
    showDetail(0);
}

void AllocationDrawer::showDetail(int loadedRow) {
    const nlohmann::json& rows = decisions_->rows();
    if (loadedRow < 0 || loadedRow >= static_cast<int>(rows.size())) {
        detail_->clear();
        return;
    }
    const nlohmann::json& row = rows[static_cast<std::size_t>(loadedRow)];
    QString heading = QString::fromStdString(explanationText(row, "node"));
    if (const std::string decider = explanationText(row, "decider"); !decider.empty()) {
        heading += QStringLiteral(" · ") + QString::fromStdString(decider);
    }
    detail_->setText(heading + QStringLiteral("：") +
                     QString::fromStdString(explanationText(row, "explanation")));
}

void AllocationDrawer::restyle() {
    const Palette& p = Theme::instance().palette();
    shard_->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;").arg(p.text.name()));
    explanation_->setStyleSheet(QStringLiteral("color: %1;").arg(p.text.name()));
    decisionsTitle_->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;").arg(p.text.name()));
    detail_->setStyleSheet(QStringLiteral("color: %1;").arg(p.textSecondary.name()));
}

}  // namespace varnel::frontend
