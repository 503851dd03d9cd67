// The deferred functions themselves (DeferredLibrary.cmake over a small library of the test's,
// with the plug-in's loader): with the library there, a call reaches it with every argument and
// result intact, the first call and later ones alike; without it, each function returns the
// library's failure value (here -1), says so once on stderr, and the process goes on with a
// sound floating-point stack. Each case runs in a child process, since the loader keeps its
// answer for the life of the process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/deferredlib.h"
#include "tests/plugin/childrun.h"

extern "C" {
int kvprobe_add6(int a, int b, int c, int d, int e, int f);
const char* kvprobe_name();
double kvprobe_scale(double x, float y);
long long kvprobe_wide(long long x);
}

namespace {

// One line per call (twice: through the loader, then straight), then MissingLibrary's answers.
ChildRun CallInChild(const char* unloadable) {
    return RunInChild([&] {
        setenv("KV_TEST_UNLOADABLE_LIBRARIES", unloadable, 1);
        for (int round = 0; round < 2; ++round) {
            printf("add6 %d\n", kvprobe_add6(1, 2, 3, 4, 5, 6));
            printf("name %s\n", kvprobe_name() == reinterpret_cast<const char*>(-1) ? "failed" : kvprobe_name());
            volatile double scaled = kvprobe_scale(1.5, 4.0f);
            (void)scaled;
            volatile double a = 1.25, b = 3.0;
            printf("x87 %.4f\n", double(a * b));  // the floating-point stack still works
            printf("wide %lld\n", kvprobe_wide(0x100000001LL));
        }
        const char* missing = kv::MissingLibrary("kvprobe");
        printf("missing %s\n", missing ? missing : "none");
        printf("unknown %s\n", kv::MissingLibrary("not-deferred") ? "missing" : "none");
        return 0;
    });
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

struct Case {
    const char* name;
    const char* unloadable;
    const char* add6;     // each result line, twice (first call and later call)
    const char* nameOf;
    const char* wide;
    const char* missing;
    int calledLines;      // last-resort lines on stderr, one per function called
};

class DeferredFunctions : public ::testing::TestWithParam<Case> {};

TEST_P(DeferredFunctions, ReachTheLibraryOrFailWithTheLibrarysValue) {
    const Case& c = GetParam();
    const ChildRun seen = CallInChild(c.unloadable);
    SCOPED_TRACE("stdout:\n" + seen.out + "stderr:\n" + seen.err);
    EXPECT_EQ(seen.status, 0);
    EXPECT_EQ(Count(seen.out, std::string("add6 ") + c.add6 + "\n"), 2);
    EXPECT_EQ(Count(seen.out, std::string("name ") + c.nameOf + "\n"), 2);
    EXPECT_EQ(Count(seen.out, "x87 3.7500\n"), 2);
    EXPECT_EQ(Count(seen.out, std::string("wide ") + c.wide + "\n"), 2);
    EXPECT_EQ(Count(seen.out, std::string("missing ") + c.missing + "\n"), 1);
    EXPECT_EQ(Count(seen.out, "unknown none\n"), 1);
    EXPECT_EQ(Count(seen.err, "was called although libkvprobe.so.1 is not installed"), c.calledLines);
    EXPECT_EQ(Count(seen.err, "cannot load libkvprobe.so.1"), c.calledLines ? 1 : 0);
}

const Case kCases[] = {
    // 1 + 4 + 9 + 16 + 25 + 36; 3 x (2^32 + 1)
    {"present", "", "91", "probe", "12884901891", "none", 0},
    {"present_beside_others", "odbc,kvprobe_not", "91", "probe", "12884901891", "none", 0},
    // -1 in eax and edx: -1 as an int, a pointer and 64 bits.
    {"absent", "odbc,kvprobe", "-1", "failed", "-1", "libkvprobe.so.1", 4},
};

INSTANTIATE_TEST_SUITE_P(Loader, DeferredFunctions, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
