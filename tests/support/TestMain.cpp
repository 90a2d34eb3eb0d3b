#include <gtest/gtest.h>

#include <QCoreApplication>
#include <clocale>

// One main for every GoogleTest executable: a QCoreApplication exists for the pieces that
// need one (the credential store's jobs, queued reply delivery).
int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
