#include <gtest/gtest.h>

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
