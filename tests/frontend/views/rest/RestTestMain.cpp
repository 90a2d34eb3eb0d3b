#include <QApplication>
#include <QTest>

#include "RestConsoleFixture.h"
#include "RestTests.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    varnel::test::ConsoleWorld world;
    varnel::test::setWorld(&world);
    int failures = 0;
    {
        RestConsoleTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        RestHistoryTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    varnel::test::setWorld(nullptr);
    return failures == 0 ? 0 : 1;
}
