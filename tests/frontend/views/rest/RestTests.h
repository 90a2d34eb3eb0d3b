#pragma once

#include <QObject>
#include <memory>

#include "RestConsoleFixture.h"

class RestConsoleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void sendPutsTheSlashInFront_data();
    void sendPutsTheSlashInFront();
    void errorStatusShowsTheBodyAsOneStringAndIsKept();
    void repliesShowAsSent_data();
    void repliesShowAsSent();
    void sendWithoutClusterShowsTheRefusal();
    void pasteReformatsOnlyJson();
    void bodyCompletionOffersDslWords();
    void pathCompletionOffersIndexesKnownAtCreation();
    void f1OpensTheDocumentationAndUnreadableDataFallsBack();
    void themeEventsSwitchOnlyTheJsonEditors();
    void selectNodeResetsTheViewerAndKeepsTheRest();
    void lateRepliesAfterASwitch();
    void exportSavesTheViewerText();
    void copyAsCurlLeavesThePasswordOut();
    void examplesDrawerListsFifteenClosedSections();
    void screenshotsWithCompletionOpen();
    void windowShowsTheConsoleUnderItsMenuKey();
    void windowScreenshotsInBothThemes();

private:
    std::unique_ptr<varnel::test::ConsoleSession> session_;
};

class RestHistoryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void historyKeepsTheNewestHundred();
    void failedSaveKeepsTheEntryAndSaysWhy();
    void filterMatchesExactCase();
    void filterDoesNotMoveThePager();
    void historyClickReusesWithoutSending();

private:
    std::unique_ptr<varnel::test::ConsoleSession> session_;
};
