// Worker threads started the way the class library starts them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/mfc/afx.h"

namespace {

struct Work {
    std::atomic<int> runs{0};
    std::thread::id ranOn;
    std::atomic<bool> release{false};
};

UINT RunWork(LPVOID p) {
    auto* w = static_cast<Work*>(p);
    w->ranOn = std::this_thread::get_id();
    while (!w->release) std::this_thread::yield();
    ++w->runs;
    return 7;
}

TEST(WorkerThread, RunsTheFunctionOnceOnAnotherThreadAndKeepsItsExitCode) {
    Work w;
    CWinThread* t = AfxBeginThread(RunWork, &w, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    t->m_bAutoDelete = false;
    EXPECT_NE(t->m_nThreadID, 0u);
    EXPECT_EQ(t->ResumeThread(), 1u);
    EXPECT_EQ(t->ResumeThread(), 0u);
    DWORD code = 0;
    EXPECT_FALSE(t->GetExitCode(&code));  // held until released
    EXPECT_FALSE(t->WaitForExit(0));
    w.release = true;
    EXPECT_TRUE(t->WaitForExit(INFINITE));
    EXPECT_TRUE(t->GetExitCode(&code));
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(w.runs, 1);
    EXPECT_NE(w.ranOn, std::this_thread::get_id());
    delete t;
}

TEST(WorkerThread, AnAutoDeletingThreadCleansUpAfterItself) {
    // The object deletes itself as the function returns; under AddressSanitizer a use of it
    // after that, or a second delete, would show.
    Work w;
    w.release = true;
    CWinThread* t = AfxBeginThread(RunWork, &w);
    ASSERT_NE(t, nullptr);
    while (w.runs == 0) std::this_thread::yield();
}

TEST(WorkerThread, AThreadDeletedBeforeItWasResumedNeverRuns) {
    Work w;
    w.release = true;
    auto* t = new CWinThread(RunWork, &w);
    ASSERT_TRUE(t->CreateThread(CREATE_SUSPENDED));
    EXPECT_FALSE(t->CreateThread());  // once per object
    delete t;  // the held thread ends without calling the function
    EXPECT_EQ(w.runs, 0);
}

}  // namespace
