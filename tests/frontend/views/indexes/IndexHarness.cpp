#include "IndexHarness.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include "backend/bridge/AsyncRunner.h"
#include "backend/bridge/Operations.h"
#include "backend/service/ESService.h"
#include "frontend/helpers/Download.h"
#include "frontend/helpers/JsonTexts.h"
#include "frontend/views/indexes/IndexView.h"
#include "frontend/views/indexes/KnownIndexes.h"
#include "frontend/views/indexes/RowActionButton.h"
#include "frontend/widgets/LoadingOverlay.h"
#include "frontend/widgets/feedback/ConfirmDialog.h"
#include "frontend/widgets/table/DataTable.h"

namespace varnel::test {

using namespace varnel::frontend;

IndexHarness::IndexHarness(bool connected) : cluster_(std::make_unique<fakecluster::FakeCluster>()) {
    cluster_->start();
    KnownIndexes::setStoreFile(dir_.filePath(QStringLiteral("ui-store.ini")));
    setDownloadsFolder(downloads());

    service_ = std::make_shared<ESService>();
    bridge::Services services;
    services.esService = service_;
    runner_ = std::make_unique<bridge::AsyncRunner>(bridge::makeRegistry(services));
    if (connected) {
        connectTo(*cluster_);
    }

    window_ = std::make_unique<QWidget>();
    window_->resize(1280, 820);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(16, 0, 16, 0);
    view_ = new IndexView(ViewContext{runner_.get(), &bus_, nullptr}, window_.get());
    layout->addWidget(view_);
    modelTester_ = std::make_unique<QAbstractItemModelTester>(
        model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_.get())) {
        qWarning("the index view's window was not exposed");
    }
}

IndexHarness::~IndexHarness() {
    waitIdle();
    modelTester_.reset();
    window_.reset();
    runner_.reset();
    KnownIndexes::setStoreFile({});
    setDownloadsFolder({});
}

DataTable* IndexHarness::table() const {
    return child<DataTable>(QStringLiteral("indexTable"));
}

JsonTableModel* IndexHarness::model() const {
    return table()->model();
}

QString IndexHarness::downloads() const {
    return dir_.filePath(QStringLiteral("home/user/Downloads"));
}

void IndexHarness::connectTo(fakecluster::FakeCluster& cluster) {
    service_->SetConnect("fake", cluster.baseUrl(), "", "", "", false, false);
}

void IndexHarness::search(const QString& text) {
    auto* box = child<QLineEdit>(QStringLiteral("indexSearch"));
    box->clear();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
    waitIdle();
}

void IndexHarness::clickSearch() {
    QTest::mouseClick(child<QPushButton>(QStringLiteral("searchButton")), Qt::LeftButton);
    waitIdle();
}

bool IndexHarness::waitIdle(int timeoutMs) {
    auto* overlay = table()->findChild<LoadingOverlay*>();
    return QTest::qWaitFor([&] { return runner_->inFlight() == 0 && !overlay->isActive(); }, timeoutMs) &&
           (QTest::qWait(20), runner_->inFlight() == 0);
}

QStringList IndexHarness::toasts() const {
    QStringList texts;
    for (auto* toast : window_->findChildren<ToastMessage*>()) {
        texts.append(toastKindName(toast->kind()) + QLatin1Char(':') + toast->text());
    }
    return texts;
}

bool IndexHarness::hasToast(ToastKind kind, const QString& text) const {
    return toasts().contains(toastKindName(kind) + QLatin1Char(':') + text);
}

void IndexHarness::clearToasts() {
    for (auto* toast : window_->findChildren<ToastMessage*>()) {
        toast->setParent(nullptr);
        delete toast;
    }
}

QStringList IndexHarness::shownColumn(const std::string& key) const {
    QStringList values;
    for (int row = 0; row < model()->rowCount(); ++row) {
        const nlohmann::json& record = model()->rows()[static_cast<std::size_t>(model()->loadedRow(row))];
        const auto found = record.find(key);
        values.append(found == record.end() || found->is_null() ? QStringLiteral("<null>")
                                                                : displayText(*found));
    }
    return values;
}

RowActionButton* IndexHarness::rowButton(const QString& index) const {
    for (auto* button : window_->findChildren<RowActionButton*>()) {
        if (button->index() == index) {
            return button;
        }
    }
    return nullptr;
}

QMenu* IndexHarness::openMenu(const QString& objectName) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (menu != nullptr && menu->isVisible() && menu->objectName() == objectName) {
            return menu;
        }
    }
    return nullptr;
}

bool IndexHarness::chooseRowAction(const QString& index, const QString& key) {
    RowActionButton* button = rowButton(index);
    if (button == nullptr) {
        return false;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    QMenu* menu = nullptr;
    if (!QTest::qWaitFor([&] { return (menu = openMenu(QStringLiteral("rowActionMenu"))) != nullptr; },
                         2000)) {
        return false;
    }
    QAction* action = menu->findChild<QAction*>(key);
    if (action == nullptr) {
        menu->close();
        return false;
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    return true;
}

void IndexHarness::tick(const QString& index) {
    QTableView* view = table()->view();
    for (int row = 0; row < model()->rowCount(); ++row) {
        const QModelIndex name = model()->index(row, model()->modelColumn(0));
        if (name.data().toString() == index) {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                              view->visualRect(model()->index(row, 0)).center());
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no row ") + index));
}

void IndexHarness::clickHeader(int column) {
    QHeaderView* header = table()->view()->horizontalHeader();
    const int section = model()->modelColumn(column);
    const QPoint centre(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
}

ConfirmDialog* IndexHarness::dialog() const {
    for (auto* dialog : window_->findChildren<ConfirmDialog*>()) {
        if (dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

QStringList IndexHarness::requests(fakecluster::FakeCluster& cluster) const {
    QStringList lines;
    for (const auto& request : cluster.requests()) {
        lines.append(QString::fromStdString(request.method + " " + request.path));
    }
    return lines;
}

QStringList IndexHarness::requests() const {
    return requests(*cluster_);
}

int IndexHarness::countOf(const QString& request) const {
    return static_cast<int>(requests().count(request));
}

}  // namespace varnel::test
