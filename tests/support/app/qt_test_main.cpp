// The main of the application's test programs: GoogleTest inside a QApplication.
#include "common/qt_executor.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Quarlo::MainThreadDispatcher::instance();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
