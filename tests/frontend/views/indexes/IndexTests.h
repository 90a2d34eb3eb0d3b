#pragma once

#include <QObject>
#include <QTemporaryDir>
#include <memory>

class KnownIndexesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void freshStoreKeepsFirstNamesInOrder();
    void keepsTheLastThousand();
    void unreadableValueIsReportedAndLeftAlone_data();
    void unreadableValueIsReportedAndLeftAlone();

private:
    std::unique_ptr<QTemporaryDir> dir_;
};
