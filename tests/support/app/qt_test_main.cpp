// The main of the application's test programs: GoogleTest inside a QApplication, with the
// allocator as the application sets it and this user's data folder in a temporary folder for
// the program's life.
#include "common/process_allocator.h"
#include "common/qt_executor.h"
#include "support/data_folder.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
    Quarlo::configureProcessAllocator();
    const QuarloTest::ScopedDataFolder dataFolder;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Quarlo::MainThreadDispatcher::instance();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
