// The device tests run apart from the user's devices: no JACK server of theirs, settings in a
// folder of their own.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "tools/testkit/watched_tests.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("JACK_DEFAULT_SERVER"))
        setenv("JACK_DEFAULT_SERVER", ("kv-none-" + std::to_string(getpid())).c_str(), 1);
    char dir[] = "/tmp/kvdevicesXXXXXX";
    if (mkdtemp(dir)) setenv("KORVALUMEN_CONFIG_DIR", dir, 1);
    kvtest::WatchEveryTest();  // its thread starts once the environment is set
    const int result = RUN_ALL_TESTS();
    rmdir(dir);
    return result;
}
