// The message sink under load: a bounded record, repeated texts kept and written once with
// their count, a raising thread that never waits for stderr, and a writer that stops and is
// joined at the library's end whatever stderr does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/msgsink.h"
#include "tools/testkit/program.h"
#include "tools/testkit/wait.h"

extern char** environ;

namespace {

// stderr into a pipe for the object's life; Take() ends it and answers what was written.
class StderrPipe {
public:
    StderrPipe() {
        EXPECT_EQ(pipe(m_fds), 0);
        m_saved = dup(2);
        dup2(m_fds[1], 2);
    }
    ~StderrPipe() { Take(); }
    // Fills the pipe, so that the next write to stderr would wait.
    void Fill() {
        fcntl(m_fds[1], F_SETFL, O_NONBLOCK);
        char block[4096] = {};
        while (write(m_fds[1], block, sizeof block) > 0) {
        }
        fcntl(m_fds[1], F_SETFL, 0);
        m_filled = true;
    }
    // Starts reading everything written.
    void Drain() {
        if (!m_reader.joinable())
            m_reader = std::thread([this] {
                char b[4096];
                ssize_t n;
                while ((n = read(m_fds[0], b, sizeof b)) > 0) m_text.append(b, size_t(n));
            });
    }
    std::string Take() {
        if (m_saved < 0) return m_text;
        Drain();
        EXPECT_TRUE(kv::MessageSink::Flush(60000));
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
        close(m_fds[1]);
        m_reader.join();
        close(m_fds[0]);
        // What Fill wrote is no text.
        if (m_filled) m_text.erase(0, m_text.find_first_not_of('\0'));
        return m_text;
    }

private:
    int m_fds[2] = {-1, -1};
    int m_saved = -1;
    bool m_filled = false;
    std::thread m_reader;
    std::string m_text;
};

class MessageSinkLoad : public ::testing::Test {
protected:
    void SetUp() override {
        kv::MessageSink::Clear();
        kv::MessageSink::SetQuiet(false);
    }
    void TearDown() override {
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
    }
};

TEST_F(MessageSinkLoad, TheRecordKeepsTheLatestTextsAndARepeatOnceWithItsCount) {
    kv::MessageSink::SetQuiet(true);
    for (int k = 0; k < 100000; k++) MessageBox(nullptr, "audioMasterWillReplaceOrAccumulate", "Host", MB_OK);
    auto records = kv::MessageSink::Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].count, 100000);
    EXPECT_EQ(records[0].caption, "Host");
    EXPECT_EQ(kv::MessageSink::Messages().size(), 1000u) << "a repeat is listed at most 1000 times";
    // The same text in another caption or style is another message.
    MessageBox(nullptr, "audioMasterWillReplaceOrAccumulate", "Other", MB_OK);
    AfxMessageBox("audioMasterWillReplaceOrAccumulate", MB_YESNO);
    EXPECT_EQ(kv::MessageSink::Records().size(), 3u);

    for (int k = 0; k < 5000; k++) AfxMessageBox(("text " + std::to_string(k)).c_str());
    records = kv::MessageSink::Records();
    ASSERT_EQ(records.size(), 1000u);
    EXPECT_EQ(records.front().text, "text 4000");
    EXPECT_EQ(records.back().text, "text 4999");
}

TEST_F(MessageSinkLoad, ARepeatedTextIsWrittenOnceAndItsCountWhenItsRunEnds) {
    StderrPipe err;
    err.Drain();
    for (int k = 0; k < 500; k++) AfxMessageBox("same");
    MessageBox(nullptr, "other", "Caption", MB_OK);
    EXPECT_EQ(err.Take(), "[Korvalumen] same\n[Korvalumen] same (500 times)\n[Caption] other\n");
}

// stderr a pipe nobody reads: the raising thread (the audio thread, say) goes on; the lines
// wait for the writer, the surplus is counted, and all comes out once the pipe is read.
TEST_F(MessageSinkLoad, ARaisingThreadNeverWaitsForStderr) {
    StderrPipe err;
    err.Fill();
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int k = 0; k < 2000; k++) AfxMessageBox(("block " + std::to_string(k)).c_str());
        done = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool finished = done;
    err.Drain();
    audio.join();
    EXPECT_TRUE(finished) << "the raising thread waited for stderr";
    const std::string written = err.Take();
    EXPECT_NE(written.find("[Korvalumen] block 0\n"), std::string::npos);
    EXPECT_NE(written.find("more messages were not written"), std::string::npos);
    EXPECT_EQ(kv::MessageSink::Records().back().text, "block 1999");
}


const int kUnloadLines = 3000;

std::string UnloadText(int k) {
    char text[128];
    snprintf(text, sizeof text, "line %05d %s", k, std::string(70, '.').c_str());
    return text;
}

// Run by the test below in a process of its own whose stderr is a pipe nobody reads: raises
// many messages, enough to fill the pipe, and stops the writer as the library's end does.
TEST(MessageSinkEnd, DISABLED_StopsTheWriterWhileStderrIsFull) {
    const int before = kvtest::ThreadCount();
    kv::MessageSink::SetQuiet(false);
    for (int k = 0; k < kUnloadLines; k++) {
        AfxMessageBox(UnloadText(k).c_str());
        if (k % 200 == 199) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the writer fills the pipe
    EXPECT_TRUE(kvtest::WaitUntil(60, [&] { return kvtest::ThreadCount() == before + 1; }))
        << "the writer does not run (" << kvtest::ThreadCount() << " threads, " << before << " before)";
    const auto t0 = std::chrono::steady_clock::now();
    kv::MessageSink::StopWriter();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // It gives up the full pipe within a few of its waits for room; a stop that waited for the
    // pipe would never return (the test below ends this process after its bound).
    EXPECT_LT(ms, 60000.0);
    // The join returns once the thread has given up its id, which is a moment before the kernel
    // (or an emulator's own thread under it) takes it out of /proc: wait for that, bounded.
    EXPECT_TRUE(kvtest::WaitUntil(60, [&] { return kvtest::ThreadCount() == before; }))
        << "the writer is still there, and would run on in unloaded code (" << kvtest::ThreadCount() << " threads, "
        << before << " before)";
    printf("stopped in %.0f ms\n", ms);
}

// stderr a pipe nobody reads at the library's end: stopping the writer returns and the writer
// thread has gone; what reached the pipe is the lines in the order they were raised.
TEST(MessageSinkEnd, StoppingEndsAWriterStuckOnAFullPipe) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    char log[] = "/tmp/kv_msgsink_end_XXXXXX";
    const int logFd = mkstemp(log);
    ASSERT_GE(logFd, 0);
    close(logFd);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, log, O_WRONLY | O_TRUNC, 0600);
    std::string self(4096, '\0');
    self.resize(size_t(std::max<ssize_t>(0, readlink("/proc/self/exe", &self[0], self.size() - 1))));
    std::vector<std::string> args = {self, "--gtest_filter=MessageSinkEnd.DISABLED_StopsTheWriterWhileStderrIsFull",
                                     "--gtest_also_run_disabled_tests"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // Nothing reads the pipe until the child has ended.
    int status = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the child did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string written;
    char b[4096];
    ssize_t n;
    while ((n = read(fds[0], b, sizeof b)) > 0) written.append(b, size_t(n));
    close(fds[0]);
    std::ifstream out(log);
    std::stringstream report;
    report << out.rdbuf();
    std::remove(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report.str();

    // Whole lines, raised ones in their order (the surplus dropped in between, with its count).
    std::istringstream lines(written);
    std::string line;
    int last = -1, count = 0;
    while (std::getline(lines, line)) {
        int k = -1;
        if (sscanf(line.c_str(), "[Korvalumen] line %d ", &k) == 1) {
            EXPECT_GT(k, last) << line;
            EXPECT_EQ(line, "[Korvalumen] " + UnloadText(k));
            last = k;
            count++;
        } else {
            EXPECT_NE(line.find("more messages were not written"), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(written.empty() || written.back() == '\n');
    EXPECT_GT(count, 100) << "the pipe took lines before it was full";
    EXPECT_LT(last, kUnloadLines - 1) << "the pipe was never full";
    EXPECT_EQ(written.compare(0, 29, "[Korvalumen] line 00000 ....."), 0);
}

}  // namespace
