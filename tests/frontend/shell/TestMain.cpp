#include <QApplication>
#include <QTest>
#include <clocale>

#include "ShellTests.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    int failures = 0;
    varnel::test::EventBusTest eventBus;
    varnel::test::ThemeTest theme;
    varnel::test::ShellTest shell;
    varnel::test::FeedbackTest feedback;
    varnel::test::HeaderTest header;
    varnel::test::StartupTest startup;
    for (QObject* test :
         std::initializer_list<QObject*>{&eventBus, &theme, &shell, &feedback, &header, &startup}) {
        failures += QTest::qExec(test, argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
