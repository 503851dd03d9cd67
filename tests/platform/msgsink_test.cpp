// The message sink under load: a bounded record, repeated texts kept and written once with
// their count, and a raising thread that never waits for stderr.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/win/msgsink.h"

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

}  // namespace
