// The main of the test programs: googletest's, with every test under the watchdog.
#include <gtest/gtest.h>

#include "tools/testkit/watched_tests.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    kvtest::WatchEveryTest();
    return RUN_ALL_TESTS();
}
