#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/mfc/afxwin.h"
#include "platform/win/msgsink.h"
#include "platform/win/resources.h"
#include "platform/win/sync.h"

namespace {

const uint8_t kBlob[] = {1, 2, 3};
kv::ResourceRegistrar g_blob("MODULE", 900, kBlob, sizeof kBlob);

TEST(Resources, FoundByTypeAndId) {
    const kv::Resource* r = kv::FindResource("MODULE", 900);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size, 3u);
    EXPECT_EQ(r->data[2], 3);
    EXPECT_EQ(kv::FindResource("WAVE", 900), nullptr);
    EXPECT_EQ(kv::FindResource("MODULE", 901), nullptr);
}

TEST(MessageSink, RecordsEveryTextAndAnswersAsAnAcceptingUser) {
    kv::MessageSink::SetQuiet(true);
    kv::MessageSink::Clear();
    EXPECT_EQ(AfxMessageBox("CSynth::AllSampleRateChanged> sampleRate=0.000000"), IDOK);
    EXPECT_EQ(MessageBox(nullptr, "Save?", "Question", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(kv::MessageSink::Messages(),
              (std::vector<std::string>{"CSynth::AllSampleRateChanged> sampleRate=0.000000", "Save?"}));
}

TEST(RecursiveMutex, OwnerMayReenterOthersWait) {
    kv::RecursiveMutex m;
    kv::ScopedLock outer(m);
    {
        kv::ScopedLock inner(m);  // same thread: no deadlock
    }
    bool other = true;
    std::thread t([&] { other = m.TryLock(); if (other) m.Unlock(); });
    t.join();
    EXPECT_FALSE(other);
}

// A thread that lets go and takes the lock again at once does not keep out a thread that waits
// meanwhile: each wait of the second thread lasts at most the first thread's hold in progress and
// the one it may have begun just before. Counted in the first thread's holds, not in time; a
// wait may count more where the waiting thread was descheduled before it queued, so a few may.
TEST(RecursiveMutex, AWaitingThreadGetsItsTurnBeforeAnotherThreadRetakesTheLock) {
    kv::RecursiveMutex m;
    std::atomic<long> holds{0};
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        while (!stop && holds < 5000000) {
            kv::ScopedLock hold(m);
            kv::ScopedLock again(m);  // recursive levels count as one hold
            holds++;
            for (volatile int i = 0; i < 200; i = i + 1) {
            }
        }
    });
    while (holds == 0) std::this_thread::yield();
    int kept = 0;  // waits that lasted more than two holds of the other thread
    for (int k = 0; k < 300; k++) {
        const long before = holds;
        {
            kv::ScopedLock hold(m);
            if (holds - before > 2) kept++;
        }
        std::this_thread::yield();
    }
    stop = true;
    busy.join();
    EXPECT_LE(kept, 15);
}

// TryLock takes a free lock and leaves a held one; it does not wait its turn behind waiters.
TEST(RecursiveMutex, TryLockTakesOnlyAFreeLockAndKeepsDepths) {
    kv::RecursiveMutex m;
    ASSERT_TRUE(m.TryLock());
    ASSERT_TRUE(m.TryLock());
    EXPECT_EQ(m.HeldByThisThread(), 2);
    EXPECT_EQ(m.ReleaseAll(), 2);
    EXPECT_EQ(m.HeldByThisThread(), 0);
    m.Reacquire(3);
    EXPECT_EQ(m.HeldByThisThread(), 3);
    std::atomic<int> taken{0};
    std::thread other([&] {
        kv::ScopedLock hold(m);  // waits for all three levels
        taken = 1;
    });
    for (int i = 0; i < 2; i++) m.Unlock();
    EXPECT_EQ(taken, 0);
    m.Unlock();
    other.join();
    EXPECT_EQ(taken, 1);
    EXPECT_TRUE(m.TryLock());
    m.Unlock();
}

TEST(DeviceContext, PenLinesLandOnTheGraphics) {
    Gdiplus::Bitmap bmp(20, 20);
    Gdiplus::Graphics g(&bmp);
    CDC dc(&g);
    CPen pen(PS_SOLID, 1, RGB(0, 255, 0));
    CPen* old = dc.SelectObject(&pen);
    EXPECT_EQ(old, nullptr);
    dc.MoveTo(2, 5);
    EXPECT_TRUE(dc.LineTo(17, 5));
    dc.SelectObject(old);
    Gdiplus::Color on, off;
    bmp.GetPixel(10, 5, &on);
    bmp.GetPixel(10, 12, &off);
    EXPECT_EQ(on.GetG(), 255);
    EXPECT_EQ(on.GetR(), 0);
    EXPECT_EQ(off.GetA(), 0);
    CDC none;
    EXPECT_FALSE(none.LineTo(1, 1));
}

}  // namespace
