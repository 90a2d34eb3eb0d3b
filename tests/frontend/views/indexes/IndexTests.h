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

// Loading, cells, sorting, paging, ticks, aliases, CSV and cluster switches.
class IndexTableTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutClusterSearchShowsTheServiceError();
    void nothingLoadsBeforeTheFirstSearch();
    void searchFiltersAndFeedsKnownIndexes();
    void unreadableKnownListStillFillsTheTable();
    void cellsTagsAndSorting();
    void sizeThatIsNotAByteCountShowsAsItCame();
    void rowButtonKeepsItsLookOnStripedRows();
    void pageSizeChangeShowsPageOne();
    void aliasesForTheCurrentPageInLoadOrder();
    void overtakenLoadLeavesTheNewerOneAlone();
    void clusterSelectionEmptiesEverything();
    void csvOfTheLoadedRows();
};

// The row action menu, its confirmations, the result drawer and bulk delete.
class IndexActionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowActionsAnswerInTheResultDrawer_data();
    void rowActionsAnswerInTheResultDrawer();
    void refusedActionShowsTheReplyOnly();
    void clickOnNameShowsFirstDocuments();
    void segmentMergeConfirmationWaitsForTheReply();
    void deleteIndexAfterConfirmation();
    void bulkDeleteWithNothingTicked();
    void bulkDeleteStopsAtFirstFailure();
};

// The create-index, add-document and export drawers.
class IndexFormsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void createIndexValidation();
    void createIndexSuccessAndRefusal();
    void addDocumentValidationAndOutcomes();
    void exportWritesIntoDownloads();
    void dumpAndRestoreFromTheView();
    void exportKeepsHostileNamesInsideTheFolder();
    void exportBusyBlocksTheToolbarButton();
};

// Pictures of the view, a form drawer and the result drawer in both themes.
class IndexScreenshots : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bothThemes();
};
