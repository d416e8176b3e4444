// The main of the core's test programs: GoogleTest with this user's data folder in a temporary
// folder for the program's life.
#include "support/data_folder.h"

#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
    const QuarloTest::ScopedDataFolder dataFolder;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
