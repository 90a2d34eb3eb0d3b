#include "frontend/views/indexes/IndexView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "frontend/helpers/Download.h"
#include "frontend/helpers/JsonTexts.h"
#include "frontend/helpers/ProtectedConnection.h"
#include "frontend/shell/EventBus.h"
#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"
#include "frontend/views/indexes/AddDocumentDrawer.h"
#include "frontend/views/indexes/ClusterCall.h"
#include "frontend/views/indexes/CreateIndexDrawer.h"
#include "frontend/views/indexes/DumpDrawer.h"
#include "frontend/views/indexes/ExportDrawer.h"
#include "frontend/views/indexes/HoverMenuButton.h"
#include "frontend/views/indexes/IndexColumns.h"
#include "frontend/views/indexes/KnownIndexes.h"
#include "frontend/views/indexes/ResultDrawer.h"
#include "frontend/views/indexes/RowActionButton.h"
#include "frontend/widgets/BusyButton.h"
#include "frontend/widgets/HeadingRow.h"
#include "frontend/widgets/LoadingOverlay.h"
#include "frontend/widgets/feedback/ConfirmDialog.h"
#include "frontend/widgets/feedback/Toast.h"
#include "frontend/widgets/table/DataTable.h"

namespace varnel::frontend {

namespace {

QString textOf(const nlohmann::json& row, const char* key) {
    if (!row.is_object()) {
        return {};
    }
    const auto found = row.find(key);
    return found == row.end() ? QString() : displayText(*found);
}

ConfirmOptions warning(const QString& content) {
    return {QStringLiteral("警告"), content, QStringLiteral("确定"), QStringLiteral("取消")};
}

}  // namespace

IndexView::IndexView(const ViewContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("indexView"));

    auto* heading = new HeadingRow(QStringLiteral("索引"), this);
    count_ = new QLabel(heading);
    count_->setObjectName(QStringLiteral("indexCount"));
    heading->addWidget(count_);
    heading->addStretch();

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("indexSearch"));
    search_->setPlaceholderText(QStringLiteral("模糊搜索索引"));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::returnPressed, this, &IndexView::load);
    connect(search_, &QLineEdit::textChanged, this, &IndexView::fitSearchBox);
    searchButton_ = new BusyButton({}, QStringLiteral("search"), this);
    searchButton_->setObjectName(QStringLiteral("searchButton"));
    searchButton_->setToolTip(QStringLiteral("模糊搜索索引"));
    connect(searchButton_, &QPushButton::clicked, this, &IndexView::load);
    addIndex_ = new BusyButton(QStringLiteral("添加索引"), QStringLiteral("plus"), this);
    addIndex_->setObjectName(QStringLiteral("addIndexButton"));
    auto* exportCsv = new BusyButton(QStringLiteral("导出为csv"), QStringLiteral("file-export"), this);
    exportCsv->setObjectName(QStringLiteral("exportCsvButton"));
    connect(exportCsv, &QPushButton::clicked, this, &IndexView::exportCsv);
    auto* readAliases = new BusyButton(QStringLiteral("读取别名"), QStringLiteral("speakerphone"), this);
    readAliases->setObjectName(QStringLiteral("readAliasesButton"));
    connect(readAliases, &QPushButton::clicked, this, &IndexView::readAliases);
    backupButton_ = new BusyButton(QStringLiteral("索引备份（预览）"), QStringLiteral("file-download"), this);
    backupButton_->setObjectName(QStringLiteral("backupButton"));
    restoreButton_ = new BusyButton(QStringLiteral("从转储恢复"), QStringLiteral("file-upload"), this);
    restoreButton_->setObjectName(QStringLiteral("restoreDumpButton"));
    auto* toolbar = new QHBoxLayout();
    toolbar->setSpacing(8);
    toolbar->addWidget(search_);
    toolbar->addWidget(searchButton_);
    toolbar->addWidget(addIndex_);
    toolbar->addWidget(exportCsv);
    toolbar->addWidget(readAliases);
    toolbar->addWidget(backupButton_);
    toolbar->addWidget(restoreButton_);
    toolbar->addStretch(1);

    table_ = new DataTable(indexColumns([this](const nlohmann::json& row) { return actionCell(row); }), this);
    table_->setObjectName(QStringLiteral("indexTable"));
    table_->setSelectionKey("index");
    // The widths are proportions: on a wide window the tags and sizes get room, as in the
    // row of a fixed-layout web table.
    table_->setColumnsFillWidth(true);
    overlay_ = new LoadingOverlay(table_);
    connect(table_, &DataTable::cellClicked, this, [this](int loadedRow, int column) {
        if (column == IndexNameColumn && !overlay_->isActive()) {
            const QString index = textOf(table_->rows()[static_cast<std::size_t>(loadedRow)], "index");
            runRowAction(QStringLiteral("viewDocs"), index, {});
        }
    });
    connect(table_, &DataTable::checkedKeysChanged, this, &IndexView::updateCounts);

    bulkButton_ = new HoverMenuButton(QStringLiteral("批量操作"), this);
    bulkButton_->setObjectName(QStringLiteral("bulkActions"));
    bulkButton_->dropDown()->setToolTipsVisible(true);
    bulkDelete_ = bulkButton_->dropDown()->addAction(QStringLiteral("批量删除"));
    bulkDelete_->setObjectName(QStringLiteral("bulkDelete"));
    connect(bulkDelete_, &QAction::triggered, this, &IndexView::confirmBulkDelete);
    selection_ = new QLabel(this);
    selection_->setObjectName(QStringLiteral("selectionCount"));
    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(4);
    bottom->addWidget(bulkButton_);
    bottom->addWidget(selection_);
    bottom->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(12);
    layout->addWidget(heading);
    layout->addLayout(toolbar);
    layout->addWidget(table_);
    layout->addLayout(bottom);
    layout->addStretch(1);

    resultDrawer_ = new ResultDrawer(this);
    createDrawer_ = new CreateIndexDrawer(context_.runner, this);
    addDocumentDrawer_ = new AddDocumentDrawer(context_.runner, this);
    exportDrawer_ = new ExportDrawer(context_.runner, this);
    connect(addIndex_, &QPushButton::clicked, createDrawer_, &Drawer::openDrawer);
    connect(createDrawer_, &CreateIndexDrawer::indexCreated, this, &IndexView::load);
    connect(addDocumentDrawer_, &AddDocumentDrawer::documentAdded, this, &IndexView::load);
    connect(backupButton_, &QPushButton::clicked, exportDrawer_, &Drawer::openDrawer);
    connect(exportDrawer_, &ExportDrawer::exportingChanged, backupButton_, &BusyButton::setBusy);
    dumpDrawer_ = new DumpDrawer(context_.runner, this);
    connect(restoreButton_, &QPushButton::clicked, dumpDrawer_, &DumpDrawer::openForRestore);
    connect(dumpDrawer_, &DumpDrawer::restored, this, &IndexView::load);

    if (context_.bus != nullptr) {
        context_.bus->onSelectNode(this, [this](const Connect&) {
            forgetCluster();
            applyProtection();
        });
    }
    applyProtection();
    updateCounts();
    fitSearchBox();
}

QWidget* IndexView::actionCell(const nlohmann::json& row) {
    const QString index = textOf(row, "index");
    const QString status = textOf(row, "status");
    auto* button = new RowActionButton(index, status, protected_);
    connect(button, &RowActionButton::chosen, this,
            [this, index, status](const QString& key) { runRowAction(key, index, status); });
    return button;
}

void IndexView::applyProtection() {
    protected_ = currentConnectionProtected(context_.bus);
    const QString tip = protected_ ? protectedActionTip() : QString();
    addIndex_->setEnabled(!protected_);
    addIndex_->setToolTip(tip);
    bulkDelete_->setEnabled(!protected_);
    bulkDelete_->setToolTip(tip);
    // A restore creates an index.
    restoreButton_->setEnabled(!protected_);
    restoreButton_->setToolTip(tip);
}

void IndexView::setBusy(bool busy) {
    overlay_->setActive(busy);
}

void IndexView::updateCounts() {
    count_->setText(QStringLiteral("共计") + QString::number(table_->rows().size()) + QStringLiteral("个"));
    selection_->setText(QStringLiteral(" 你选中了 ") + QString::number(table_->checkedKeys().size()) +
                        QStringLiteral(" 行。"));
}

void IndexView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitSearchBox();
}

// At least a fifth of the row, wider as the text grows, never crowding out the buttons.
void IndexView::fitSearchBox() {
    const int least = std::max(width() / 5, 160);
    const int most = std::max(least, width() / 2);
    const int wanted = search_->fontMetrics().horizontalAdvance(search_->text()) + 48;
    search_->setFixedWidth(std::clamp(wanted, least, most));
}

void IndexView::load() {
    setBusy(true);
    const int serial = ++loadSerial_;
    const int epoch = clusterEpoch_;
    callCluster(context_.runner, "GetIndexes", nlohmann::json::array({search_->text().toStdString()}), this,
                [this, serial, epoch](ClusterReply reply) {
                    // An overtaken reply leaves the overlay to the newer load and says nothing,
                    // not even a failure; one from a cluster no longer current only ends its load.
                    if (serial != loadSerial_) {
                        return;
                    }
                    setBusy(false);
                    if (epoch != clusterEpoch_) {
                        return;
                    }
                    if (!reply.ok()) {
                        showToast(this, ToastKind::Error, reply.error);
                        return;
                    }
                    applyRows(reply.value.is_array() ? std::move(reply.value) : nlohmann::json::array());
                });
}

void IndexView::applyRows(nlohmann::json rows) {
    QStringList names;
    names.reserve(static_cast<qsizetype>(rows.size()));
    for (const nlohmann::json& row : rows) {
        if (row.is_object()) {
            if (const auto index = row.find("index"); index != row.end() && index->is_string()) {
                names.append(QString::fromStdString(index->get_ref<const std::string&>()));
            }
        }
    }
    table_->setRows(std::move(rows));
    updateCounts();
    if (const QString error = KnownIndexes::add(names); !error.isEmpty()) {
        showToast(this, ToastKind::Error, error);
    }
}

void IndexView::forgetCluster() {
    ++clusterEpoch_;
    aliases_.clear();
    table_->clearCheckedKeys();
    table_->setRows(nlohmann::json::array());
    updateCounts();
}

void IndexView::readAliases() {
    const nlohmann::json& rows = table_->rows();
    const std::size_t first = static_cast<std::size_t>(table_->page() - 1) * table_->pageSize();
    const std::size_t last = std::min(rows.size(), first + table_->pageSize());
    std::vector<std::string> names;
    for (std::size_t i = first; i < last; ++i) {
        names.push_back(textOf(rows[i], "index").toStdString());
    }
    if (names.empty()) {
        return;  // an empty list would ask the cluster for every alias it has
    }
    setBusy(true);
    const int epoch = clusterEpoch_;
    callCluster(context_.runner, "GetIndexAliases", nlohmann::json::array({names}), this,
                [this, epoch](const ClusterReply& reply) {
                    setBusy(false);
                    if (!reply.ok()) {
                        showToast(this, ToastKind::Error, reply.error);
                        return;
                    }
                    if (epoch != clusterEpoch_) {
                        return;
                    }
                    if (reply.value.is_object()) {
                        for (const auto& [index, alias] : reply.value.items()) {
                            aliases_.insert(QString::fromStdString(index), displayText(alias));
                        }
                    }
                    nlohmann::json rows = table_->rows();
                    for (nlohmann::json& row : rows) {
                        const auto known = aliases_.constFind(textOf(row, "index"));
                        if (row.is_object() && known != aliases_.cend()) {
                            row["alias"] = known.value().toStdString();
                        }
                    }
                    table_->setRows(std::move(rows));
                });
}

void IndexView::exportCsv() {
    saveTextAsDownload(this, table_->csvText(), QStringLiteral("索引列表.csv"),
                       QStringLiteral("text/csv;charset=utf-8;"));
}

void IndexView::confirmBulkDelete() {
    QStringList names = table_->checkedKeys().values();
    std::sort(names.begin(), names.end());
    askConfirmation(
        this,
        warning(QStringLiteral("确定要删除索引 ") + names.join(QLatin1Char(',')) + QStringLiteral(" 吗？")),
        [this, names] {
            setBusy(true);
            deleteNext(names, 0, clusterEpoch_);
        });
}

// Strictly one after another: the next deletion is sent only once the previous one answered.
void IndexView::deleteNext(QStringList names, int deleted, int epoch) {
    if (epoch != clusterEpoch_) {
        // Another cluster became current: the remaining names belong to the old one.
        finishBulkDelete(deleted, false);
        return;
    }
    if (names.isEmpty()) {
        finishBulkDelete(deleted, true);
        return;
    }
    const QString name = names.takeFirst();
    callCluster(context_.runner, "DeleteIndex", nlohmann::json::array({name.toStdString()}), this,
                [this, names, deleted, epoch](const ClusterReply& reply) {
                    if (!reply.ok()) {
                        showToast(this, ToastKind::Error, reply.error);
                        finishBulkDelete(deleted, epoch == clusterEpoch_);
                        return;
                    }
                    deleteNext(names, deleted + 1, epoch);
                });
}

void IndexView::finishBulkDelete(int deleted, bool reload) {
    table_->clearCheckedKeys();
    showToast(this, ToastKind::Success,
              QStringLiteral("成功删除 ") + QString::number(deleted) + QStringLiteral(" 个索引"));
    setBusy(false);
    if (reload) {
        load();
    }
}

void IndexView::runRowAction(const QString& key, const QString& index, const QString& status) {
    const QList<RowAction> actions = rowActions(status);
    const bool writes = std::any_of(actions.begin(), actions.end(), [&key](const RowAction& action) {
        return action.key == key && action.changesCluster;
    });
    if (protected_ && writes) {
        return;  // the menu offers it disabled; the service would refuse it anyway
    }
    const nlohmann::json name = nlohmann::json::array({index.toStdString()});
    if (key == QStringLiteral("addDocument")) {
        addDocumentDrawer_->openFor(index);
    } else if (key == QStringLiteral("viewDetails")) {
        callForDrawer("GetIndexInfo", name, index, false);
    } else if (key == QStringLiteral("viewAlias")) {
        callForDrawer("GetIndexAliases",
                      nlohmann::json::array({nlohmann::json::array({index.toStdString()})}), index, false);
    } else if (key == QStringLiteral("viewDocs")) {
        callForDrawer("GetDoc10", name, index, false);
    } else if (key == QStringLiteral("dumpIndex")) {
        dumpDrawer_->openForDump(index);
    } else if (key == QStringLiteral("mergeSegments")) {
        confirmThenRun(QStringLiteral("确定要对索引 ") + index +
                           QStringLiteral(" 执行 段合并 吗？段合并非常耗资源，将提交给ES后台执行"),
                       "MergeSegments", index,
                       QStringLiteral("已提交段合并请求，段合并是重IO任务，请注意集群负载"));
    } else if (key == QStringLiteral("deleteIndex")) {
        confirmThenRun(QStringLiteral("确定要删除索引 ") + index + QStringLiteral(" 吗？"), "DeleteIndex",
                       index, {});
    } else if (key == QStringLiteral("openCloseIndex")) {
        callForDrawer("OpenCloseIndex", nlohmann::json::array({index.toStdString(), status.toStdString()}),
                      index, true);
    } else if (key == QStringLiteral("refresh")) {
        callForDrawer("Refresh", name, index, false);
    } else if (key == QStringLiteral("flush")) {
        callForDrawer("Flush", name, index, false);
    } else if (key == QStringLiteral("clearCache")) {
        callForDrawer("CacheClear", name, index, true);
    }
}

void IndexView::callForDrawer(const std::string& operation, nlohmann::json args, const QString& index,
                              bool reload) {
    setBusy(true);
    callCluster(context_.runner, operation, std::move(args), this,
                [this, index, reload](const ClusterReply& reply) {
                    setBusy(false);
                    if (!reply.ok()) {
                        showToast(this, ToastKind::Error, reply.error);
                        return;
                    }
                    resultDrawer_->showResult(index, reply.value);
                    if (reload) {
                        load();
                    }
                });
}

// The dialog stays open, its buttons disabled, until the cluster has answered.
void IndexView::confirmThenRun(const QString& content, const std::string& operation, const QString& index,
                               const QString& successToast) {
    askConfirmationAndWait(
        this, warning(content), [this, operation, index, successToast](std::function<void()> done) {
            callCluster(context_.runner, operation, nlohmann::json::array({index.toStdString()}), this,
                        [this, index, successToast, done](const ClusterReply& reply) {
                            done();
                            if (!reply.ok()) {
                                showToast(this, ToastKind::Error, reply.error);
                                return;
                            }
                            resultDrawer_->showResult(index, reply.value);
                            if (!successToast.isEmpty()) {
                                showToast(this, ToastKind::Success, successToast);
                            }
                            load();
                        });
        });
}

}  // namespace varnel::frontend
