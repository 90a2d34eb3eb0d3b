#pragma once

#include <QObject>

namespace varnel::test {

class EventBusTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void handlersRunInRegistrationOrderOnTheRoundsList();
    void typedEventsCarryTheirPayloadsAndIgnoreOthers();
    void handlersGoWithTheirContext();
};

class ThemeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storedNamesOtherThanLightGiveDark_data();
    void storedNamesOtherThanLightGiveDark();
    void shellStartsLightThenTakesTheStoredTheme_data();
    void shellStartsLightThenTakesTheStoredTheme();
    void updateThemeSwitchesTheWholeWindow();
};

class ShellTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layoutHasItsFixedSizes();
    void menuHasOneEntryPerRowWithItsLabel();
    void switchingKeepsEachViewAndItsState();
    void aboutEntryPublishesItsKeyAndUnknownKeysChangeNothing();
    void asideAndTitleBarMoveTheWindowButtonsDoNot();
    void bordersResizeTheWindow();
    void builtInWordsAreChinese();
};

class FeedbackTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void toastsStackAtTheTopCentreAndLeaveAfterThreeSeconds();
    void longToastTextBreaksInsideWords();
    void toastShowsTheStartOfALongText_data();
    void toastShowsTheStartOfALongText();
    void megabyteToastOpensItsWholeTextInADrawer();
    void errorsOfSeveralLinesStayUntilClosedAndCopy();
    void notificationsStayUntilClosedAndRunTheirActions();
    void confirmationRunsOnlyTheChosenSide();
    void tagKindsHaveTheirOwnColoursInBothThemes();
    void screenshotOfALongToast();
};

class HeaderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsNameAndSloganThenTheClusterAndItsHealth();
    void releaseCheckComparesTheTagAsText_data();
    void releaseCheckComparesTheTagAsText();
    void failedCheckShowsTheToastOnEveryClick_data();
    void failedCheckShowsTheToastOnEveryClick();
    void clicksWhileCheckingAreIgnored();
    void windowButtonsUseTheWindowOperations();
    void longClusterNameIsCutAtItsEnd();
    void screenshotWhileChecking();
};

class StartupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstStartCreatesTheSettingsFolderAndOpensTheDefaultSize();
    void storedSizesFallBackOrAreClamped_data();
    void storedSizesFallBackOrAreClamped();
    void windowOpensBeforeTheCredentialStoreAnswers();
    void newerReleaseAtStartupOpensOneNotification();
    void screenshotsOfBothThemes();
    void fileDialogOpensOverTheWindowForAWorker();
    void quitStopsTheWindowsWorkersBeforeTheServicesGo();
};

}  // namespace varnel::test
