#include <QApplication>
#include <QTest>
#include <cstring>
#include <vector>

#include "RestConsoleFixture.h"
#include "RestTests.h"

// Runs both test classes; "rest_console_test RestConsoleTest [QtTest options]" runs one of them.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    varnel::test::ConsoleWorld world;
    varnel::test::setWorld(&world);
    const char* only = nullptr;
    std::vector<char*> args(argv, argv + argc);
    if (argc > 1 && argv[1][0] != '-') {
        only = argv[1];
        args.erase(args.begin() + 1);
    }
    const auto wanted = [only](const char* name) { return only == nullptr || std::strcmp(only, name) == 0; };
    int failures = 0;
    if (wanted("RestConsoleTest")) {
        RestConsoleTest test;
        failures += QTest::qExec(&test, static_cast<int>(args.size()), args.data());
    }
    if (wanted("RestHistoryTest")) {
        RestHistoryTest test;
        failures += QTest::qExec(&test, static_cast<int>(args.size()), args.data());
    }
    varnel::test::setWorld(nullptr);
    return failures == 0 ? 0 : 1;
}
