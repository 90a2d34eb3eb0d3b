#include <QApplication>
#include <QTest>
#include <clocale>
#include <cstring>
#include <vector>

#include "IndexTests.h"

// Runs every test class; "indexes_view_test IndexFormsTest [QtTest options]" runs one of them.
int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    KnownIndexesTest known;
    IndexTableTest table;
    IndexActionsTest actions;
    IndexFormsTest forms;
    IndexScreenshots screenshots;
    const std::vector<QObject*> tests = {&known, &table, &actions, &forms, &screenshots};

    const char* only = nullptr;
    std::vector<char*> args(argv, argv + argc);
    if (argc > 1 && argv[1][0] != '-') {
        only = argv[1];
        args.erase(args.begin() + 1);
    }
    int failures = 0;
    for (QObject* test : tests) {
        if (only == nullptr || std::strcmp(only, test->metaObject()->className()) == 0) {
            failures += QTest::qExec(test, static_cast<int>(args.size()), args.data());
        }
    }
    return failures == 0 ? 0 : 1;
}
