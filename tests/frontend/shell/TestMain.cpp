#include <QApplication>
#include <QTest>
#include <clocale>
#include <cstring>
#include <vector>

#include "ShellTests.h"

// Runs every test class; "shell_test HeaderTest [QtTest options]" runs one of them.
int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    varnel::test::EventBusTest eventBus;
    varnel::test::ThemeTest theme;
    varnel::test::ShellTest shell;
    varnel::test::FeedbackTest feedback;
    varnel::test::HeaderTest header;
    varnel::test::StartupTest startup;
    const std::vector<QObject*> tests = {&eventBus, &theme, &shell, &feedback, &header, &startup};

    const char* only = nullptr;
    std::vector<char*> args(argv, argv + argc);
    if (argc > 1 && argv[1][0] != '-') {
        only = argv[1];
        args.erase(args.begin() + 1);
    }
    int failures = 0;
    for (QObject* test : tests) {
        const char* name = test->metaObject()->className();
        const char* shortName = std::strrchr(name, ':') != nullptr ? std::strrchr(name, ':') + 1 : name;
        if (only == nullptr || std::strcmp(only, shortName) == 0) {
            failures += QTest::qExec(test, static_cast<int>(args.size()), args.data());
        }
    }
    return failures == 0 ? 0 : 1;
}
