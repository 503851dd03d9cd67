// A device context on a recording graphics: its text and fills are recorded with copies of what
// they draw (the text, the font's face, the colours, the clips), and the replay draws the pixels
// the same calls draw directly, whatever changed or went after the recording.
#include <cstring>
#include "platform/x11/gdi.h"
#include "tests/replay/replay_probe.h"

using namespace Gdiplus;
using kvtest::Canvas;

namespace {

LOGFONT Face(const char* name, LONG height, LONG weight = FW_NORMAL) {
    LOGFONT lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    std::strncpy(lf.lfFaceName, name, LF_FACESIZE - 1);
    return lf;
}

// The text and fill calls of a DC, each kind at least once: colours and modes, a clipped and
// filled ExtTextOut with advances, broken and aligned lines with a mnemonic, control characters,
// the symbol face's shapes, and clips saved and put back. The texts come from `text`, the fonts
// from `fonts`, which the caller may change or delete after the calls.
void DrawCalls(Graphics* g, char* text, CFont* fonts) {
    g->Clear(Color(0xFFFFFFFF));
    g->TranslateTransform(7, 5);  // a DC draws in device pixels: the world transform is not its
    g->SetClip(RectF(0, 0, 170, 110));
    CDC dc(g);
    dc.SelectObject(&fonts[0]);
    dc.SetTextColor(RGB(20, 40, 200));
    dc.SetBkColor(RGB(250, 230, 120));
    dc.TextOut(4, 4, text, 12);  // "Low,Mid,High", opaque
    dc.SetBkMode(TRANSPARENT);
    const int advances[5] = {9, 11, 7, 12, 10};
    RECT box{4, 24, 60, 40};
    dc.ExtTextOut(6, 25, ETO_CLIPPED | ETO_OPAQUE, &box, text + 13, 5, advances);  // "secon"
    dc.SelectObject(&fonts[1]);
    int saved = dc.SaveDC();
    dc.IntersectClipRect(70, 0, 160, 80);
    RECT lines{60, 20, 150, 100};
    dc.DrawText(text + 20, -1, &lines, DT_WORDBREAK | DT_CENTER);  // "&Open the second line..."
    dc.FillSolidRect(120, 70, 60, 8, RGB(200, 30, 30));           // cut by the clip
    dc.RestoreDC(saved);
    dc.TextOut(4, 60, "tab\there\x01", 9);
    dc.SelectObject(&fonts[2]);
    dc.TextOut(4, 80, "3456ar", 6);
    CBrush green(RGB(30, 160, 60));
    RECT frame{2, 100, 40, 108};
    dc.FrameRect(&frame, &green);
}

TEST(ReplayDeviceContext, TextAndFillsReplayAsTheyDrawDirectly) {
    const char source[] = "Low,Mid,High\0second\0&Open the second line of it, and a third";
    CFont fonts[3];
    LOGFONT faces[3] = {Face("Arial", -13), Face("Courier New", 15, FW_BOLD), Face("Marlett", -14)};
    for (int i = 0; i < 3; i++) ASSERT_TRUE(fonts[i].CreateFontIndirect(&faces[i]));

    Canvas direct(180, 120), replayed(180, 120), twice(180, 120);
    char text[sizeof source];
    std::memcpy(text, source, sizeof source);
    DrawCalls(&direct.g, text, fonts);

    auto list = std::make_shared<DisplayList>();
    {
        Graphics rec(list.get(), 180, 120);
        DrawCalls(&rec, text, fonts);
    }
    // What the calls were made from changes or goes before the replay.
    std::memset(text, 'x', sizeof text - 1);
    for (CFont& f : fonts) f.DeleteObject();
    list->Replay(&replayed.g);
    EXPECT_TRUE(kvreplay::SamePicture("the DC's calls replayed", direct, replayed));

    // Replayed on a recording graphics, the calls are recorded again, and draw the same.
    auto again = std::make_shared<DisplayList>();
    {
        Graphics rec(again.get(), 180, 120);
        list->Replay(&rec);
    }
    again->Replay(&twice.g);
    EXPECT_TRUE(kvreplay::SamePicture("the DC's calls recorded from a replay", direct, twice));
}

}  // namespace
