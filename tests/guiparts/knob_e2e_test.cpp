// End to end on a real X server (started by tests/wnd/xvfb.sh): kvhost plays the example
// plug-in with one held note into a WAV file while its editor shows; a drag on the front
// panel's "Cutoff" knob, injected through XTest, turns the knob on the screen and opens the
// filter, so that the sound after the drag is brighter than before it.
//
//   knob_e2e_test KVHOST PLUGIN
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "tests/panel/x11_e2e.h"
#include "tools/testkit/program.h"
#include "tools/testkit/wait.h"
#include "tools/testkit/watched_tests.h"

namespace {

std::string g_host, g_plugin;

// The knob of the example design: its centre at panel squares (15.5, 4.5), 8 pixels a square.
const int kKnobX = 124, kKnobY = 36;
const int kRate = 44100;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Frames kvhost has written to its stereo 32-bit WAV file so far (its header is 44 bytes).
long FramesWritten(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || st.st_size < 44) return 0;
    return long((st.st_size - 44) / 8);
}

// The left channel of a 32-bit float WAV file as kvhost writes it.
std::vector<float> LeftChannel(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> left;
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return left;
    int channels = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[at + 4], 4);
        const size_t body = at + 8, end = std::min(bytes.size(), body + size);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && end >= body + 4) {
            uint16_t n = 0;
            std::memcpy(&n, &bytes[body + 2], 2);
            channels = n;
        } else if (std::memcmp(&bytes[at], "data", 4) == 0 && channels > 0) {
            for (size_t p = body; p + 4 * size_t(channels) <= end; p += 4 * size_t(channels)) {
                float v;
                std::memcpy(&v, &bytes[p], 4);
                left.push_back(v);
            }
        }
        at = body + size + (size & 1);
    }
    return left;
}

// How bright a stretch of sound is: the level of its sample-to-sample changes over its level.
double Brightness(const std::vector<float>& s, size_t from, size_t count) {
    double level = 0, change = 0;
    for (size_t i = from + 1; i < from + count && i < s.size(); i++) {
        level += double(s[i]) * s[i];
        change += (double(s[i]) - s[i - 1]) * (double(s[i]) - s[i - 1]);
    }
    return level > 0 ? std::sqrt(change / level) : 0;
}

class KnobEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* why = getenv("KV_XVFB_FAILED")) GTEST_SKIP() << "no X server for this test: " << why;
        ASSERT_FALSE(g_host.empty() || g_plugin.empty()) << "usage: knob_e2e_test KVHOST PLUGIN";
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
        char dir[] = "/tmp/kv-knob-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_display) XCloseDisplay(m_display);
        if (!m_dir.empty()) {
            unlink((m_dir + "/out.txt").c_str());
            unlink((m_dir + "/played.wav").c_str());
            rmdir(m_dir.c_str());
        }
    }

    std::string Output() {
        std::ifstream in(m_dir + "/out.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The pixels of a square of the window around a point.
    std::vector<unsigned> Square(Window w, int cx, int cy, int half) {
        return e2e::Pixels(m_display, w, cx - half, cy - half, 2 * half, 2 * half);
    }

    Display* m_display = nullptr;
    pid_t m_pid = -1;
    std::string m_dir;
};

TEST_F(KnobEndToEnd, DraggingTheCutoffKnobUpBrightensTheSoundAndTurnsTheKnob) {
    const std::string out = m_dir + "/out.txt", wav = m_dir + "/played.wav";
    m_pid = kvtest::StartProgram({g_host, "--editor", "--play", "600", "--midi", "0:48:100:600", "--wav", wav, g_plugin},
                                 out);
    ASSERT_GT(m_pid, 0);

    Window w = 0;
    ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return (w = e2e::FindWindowTitled(m_display, "kvhost: ")) != 0; })) << Output();
    // The knob's face shows (not the backdrop's colour) before anything is done to it.
    const unsigned backdrop = 0x343840;
    ASSERT_TRUE(kvtest::WaitUntil(60, [&] {
        std::vector<unsigned> p = Square(w, kKnobX + 12, kKnobY + 12, 1);
        return !p.empty() && p[0] != backdrop && p[0] != 0xFFFFFF;
    })) << Output();
    const std::vector<unsigned> before = Square(w, kKnobX, kKnobY, 16);
    // A second of the held note before the drag, however fast the host plays.
    ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return FramesWritten(wav) >= kRate; })) << Output();

    // Up by eight squares: the ratio 4 goes to its top, 16.
    e2e::MovePointer(m_display, w, kKnobX, kKnobY);
    e2e::Button(m_display, true);
    for (int step = 1; step <= 16; step++) {
        Pause(20);
        e2e::MovePointer(m_display, w, kKnobX, kKnobY - 4 * step);
    }
    e2e::Button(m_display, false);
    const long released = FramesWritten(wav);
    EXPECT_TRUE(kvtest::WaitUntil(60, [&] { return Square(w, kKnobX, kKnobY, 16) != before; })) << "the knob did not turn";
    // Half a second more after it.
    ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return FramesWritten(wav) >= released + kRate / 2; })) << Output();

    e2e::CloseWindow(m_display, w);
    int status = 0;
    ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; })) << Output();
    m_pid = -1;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Output();

    const std::vector<float> left = LeftChannel(wav);
    const size_t stretch = kRate / 4;
    ASSERT_GT(left.size(), size_t(kRate) + stretch) << Output();
    // Before the drag: a quarter of a second from half a second on (the drag came after a whole
    // second). After it: the last quarter, from at least a quarter of a second after the release.
    const double dull = Brightness(left, kRate / 2, stretch);
    const double bright = Brightness(left, left.size() - stretch, stretch);
    EXPECT_GT(dull, 0);
    EXPECT_GT(bright, 1.5 * dull) << "before " << dull << ", after " << bright;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kvtest::WatchEveryTest();
    if (argc >= 3) {
        g_host = argv[1];
        g_plugin = argv[2];
    }
    return RUN_ALL_TESTS();
}
