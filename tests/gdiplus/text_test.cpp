// Fonts, string formats, text drawn and measured in layout rectangles.
#include "platform/gdiplus/textcodec.h"
#include "tests/gdiplus/probe.h"

using namespace Gdiplus;
using kvtest::Canvas;

TEST(Font, FamiliesResolveThroughAliasesAndUnknownOnesFail)
{
    for (const wchar_t* name : {L"Arial", L"arial", L"Courier New", L"Times New Roman", L"Liberation Sans"}) {
        FontFamily f(name);
        EXPECT_TRUE(f.IsAvailable()) << name;
        EXPECT_EQ(f.GetLastStatus(), Ok);
    }
    FontFamily missing(L"NoSuchFace");
    EXPECT_FALSE(missing.IsAvailable());
    EXPECT_EQ(missing.GetLastStatus(), FontFamilyNotFound);
    Font font(&missing, 12, FontStyleRegular, UnitPixel);
    EXPECT_FALSE(font.IsAvailable());
    EXPECT_NE(font.GetLastStatus(), Ok);

    Font bad(L"Arial", -3, FontStyleRegular, UnitPixel);
    EXPECT_FALSE(bad.IsAvailable());

    Font ok(L"Arial", 12, FontStyleBold, UnitPixel);
    FontFamily back;
    EXPECT_EQ(ok.GetFamily(&back), Ok);
    WCHAR name[LF_FACESIZE];
    back.GetFamilyName(name);
    EXPECT_STREQ(name, L"Arial");
    EXPECT_EQ(ok.GetStyle(), FontStyleBold);
}

TEST(Text, UnknownFontDrawsNothing)
{
    Canvas c;
    Font font(L"NoSuchFace", 20, FontStyleRegular, UnitPixel);
    SolidBrush ink(Color(0xFF000000));
    EXPECT_EQ(c.g.DrawString(L"Hello", -1, &font, RectF(0, 0, 100, 100), nullptr, &ink), InvalidParameter);
    EXPECT_EQ(c.Ink().Width, 0);
    RectF box(1, 1, 1, 1);
    EXPECT_EQ(c.g.MeasureString(L"Hello", -1, &font, RectF(0, 0, 100, 100), &box), InvalidParameter);
}

TEST(StringFormat, SettersRejectValuesOutsideTheEnumeration)
{
    StringFormat f(0, LANG_NEUTRAL);
    EXPECT_EQ(f.SetAlignment(StringAlignmentFar), Ok);
    EXPECT_EQ(f.SetAlignment(StringAlignment(3)), InvalidParameter);
    EXPECT_EQ(f.GetAlignment(), StringAlignmentFar);
    EXPECT_EQ(f.SetLineAlignment(StringAlignment(-1)), InvalidParameter);
    EXPECT_EQ(f.GetLineAlignment(), StringAlignmentNear);
    EXPECT_EQ(f.SetFormatFlags(0x12345), Ok) << "any number is taken as flags";
}

// Text "HH" in the rectangle (20, 20, 160, 60) with each alignment pair: the ink sits at the
// near edge, in the middle or at the far edge, each way.
TEST(Text, AlignmentInsideTheLayoutRectangle)
{
    const RectF rect(20, 20, 160, 60);
    Font font(L"Arial", 16, FontStyleRegular, UnitPixel);
    SolidBrush ink(Color(0xFF000000));
    for (int h = 0; h < 3; ++h)
        for (int v = 0; v < 3; ++v) {
            SCOPED_TRACE(testing::Message() << "h " << h << " v " << v);
            Canvas c(200, 100);
            StringFormat f;
            f.SetAlignment(StringAlignment(h));
            f.SetLineAlignment(StringAlignment(v));
            ASSERT_EQ(c.g.DrawString(L"HH", -1, &font, rect, &f, &ink), Ok);
            Rect b = c.Ink(64);
            ASSERT_GT(b.Width, 0);
            double cx = b.X + b.Width / 2.0, cy = b.Y + b.Height / 2.0;
            if (h == 0) {
                EXPECT_NEAR(b.X, 20, 4);
            }
            if (h == 1) {
                EXPECT_NEAR(cx, 100, 2);
            }
            if (h == 2) {
                EXPECT_NEAR(b.X + b.Width, 180, 4);
            }
            // Capital letters sit in the upper part of the line box; allow for the descent.
            if (v == 0) {
                EXPECT_NEAR(b.Y, 20, 6);
            }
            if (v == 1) {
                EXPECT_NEAR(cy, 50, 4);
            }
            if (v == 2) {
                EXPECT_NEAR(b.Y + b.Height, 80, 6);
            }
        }
}

TEST(Text, WrapsAndClipsToTheLayoutRectangle)
{
    Font font(L"Arial", 12, FontStyleRegular, UnitPixel);
    SolidBrush ink(Color(0xFF000000));
    const wchar_t* text = L"one two three four five six seven eight nine ten eleven twelve";
    Canvas c(200, 200);
    RectF one, wrapped;
    INT lines = 0;
    c.g.MeasureString(text, -1, &font, RectF(0, 0, 1000, 100), nullptr, &one);
    c.g.MeasureString(text, -1, &font, RectF(0, 0, 60, 1000), nullptr, &wrapped, nullptr, &lines);
    EXPECT_GT(lines, 3);
    EXPECT_LE(wrapped.Width, 60);
    EXPECT_GT(wrapped.Height, 3 * one.Height);

    StringFormat noWrap(StringFormatFlagsNoWrap);
    INT single = 0;
    RectF nw;
    c.g.MeasureString(text, -1, &font, RectF(0, 0, 60, 1000), &noWrap, &nw, nullptr, &single);
    EXPECT_EQ(single, 1);

    RectF box(40, 40, 60, 30);
    c.g.DrawString(text, -1, &font, box, nullptr, &ink);
    Rect b = c.Ink();
    EXPECT_GE(b.X, 40);
    EXPECT_GE(b.Y, 40);
    EXPECT_LE(b.X + b.Width, 100);
    EXPECT_LE(b.Y + b.Height, 70);
    EXPECT_GT(b.Height, 20) << "more than one line is shown";

    // "\r\n" starts a new line.
    RectF two;
    c.g.MeasureString(L"a\r\nb", -1, &font, RectF(0, 0, 400, 100), &two);
    EXPECT_NEAR(two.Height, 2 * one.Height, 1);
    RectF none(5, 5, 5, 5);
    c.g.MeasureString(L"", 0, &font, RectF(3, 4, 400, 100), &none);
    EXPECT_TRUE(none.Equals(RectF(3, 4, 0, 0)));
}

TEST(Text, PointOriginWithCentreAlignmentCentresOnThePoint)
{
    Canvas c(200, 100);
    Font font(L"Arial", 20, FontStyleRegular, UnitPixel);
    SolidBrush ink(Color(0xFF000000));
    StringFormat f;
    f.SetAlignment(StringAlignmentCenter);
    f.SetLineAlignment(StringAlignmentCenter);
    c.g.DrawString(L"HOH", -1, &font, PointF(100, 50), &f, &ink);
    Rect b = c.Ink(64);
    EXPECT_NEAR(b.X + b.Width / 2.0, 100, 2);
    EXPECT_NEAR(b.Y + b.Height / 2.0, 50, 4);
    RectF m;
    c.g.MeasureString(L"HOH", -1, &font, PointF(100, 50), &f, &m);
    EXPECT_NEAR(m.X + m.Width / 2, 100, 0.5);
    EXPECT_GT(m.Width, b.Width - 1);
}

// A word wider than its rectangle (a component's title in its tab) stays one word on one line:
// no hyphen, no second line below the rectangle, and centred text stays centred on it.
TEST(Text, AWordWiderThanTheRectangleStaysWhole)
{
    Font font(L"Arial", 12, FontStyleRegular, UnitPixel);
    SolidBrush ink(Color(0xFF000000));
    StringFormat centred;
    centred.SetAlignment(StringAlignmentCenter);
    centred.SetLineAlignment(StringAlignmentCenter);
    Canvas c(200, 60);
    RectF whole, box;
    INT lines = 0;
    c.g.MeasureString(L"VSTParam", -1, &font, RectF(0, 0, 1000, 100), nullptr, &whole);
    c.g.MeasureString(L"VSTParam", -1, &font, RectF(0, 0, whole.Width * 0.6f, 100), &centred, &box, nullptr, &lines);
    EXPECT_EQ(lines, 1);
    // Two words still wrap between them.
    c.g.MeasureString(L"Poly Out", -1, &font, RectF(0, 0, 30, 100), &centred, &box, nullptr, &lines);
    EXPECT_EQ(lines, 2);

    // Drawn centred in a rectangle narrower than the word, with clipping off: the ink spreads
    // evenly to both sides of the rectangle's middle, on one line.
    StringFormat loose(StringFormatFlagsNoClip);
    loose.SetAlignment(StringAlignmentCenter);
    loose.SetLineAlignment(StringAlignmentCenter);
    const RectF tab(100 - whole.Width * 0.3f, 20, whole.Width * 0.6f, 20);
    c.g.DrawString(L"VSTParam", -1, &font, tab, &loose, &ink);
    const Gdiplus::Rect drawn = c.Ink(100);
    ASSERT_GT(drawn.Width, 0);
    EXPECT_NEAR(drawn.X + drawn.Width / 2.0, 100, 3);
    EXPECT_GT(drawn.Width, tab.Width) << "the word is drawn whole";
    EXPECT_LT(drawn.Height, 16) << "one line";
}

// Texts of the design are Windows-1252: its 0x80..0x9F row maps through the code page, every
// other byte to the code point of its value; a length ends the text before its terminator.
TEST(TextCodec, AnsiToWideMapsTheCodePageAndKeepsTheLength)
{
    struct Case
    {
        const char* text;
        int len;
        std::wstring wide;
    };
    const Case cases[] = {
        {"", -1, L""},
        {"Cutoff 1.5", -1, L"Cutoff 1.5"},
        {"\x80\x81\x9F\xA0\xE9\xFF", -1, std::wstring{0x20AC, 0x0081, 0x0178, 0x00A0, 0x00E9, 0x00FF}},
        {"abcdef", 3, L"abc"},
        {"ab\0cd", 5, std::wstring{L'a', L'b', 0, L'c', L'd'}},
        {"abc", 0, L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kv::AnsiToWide(c.text, c.len), c.wide) << c.text;
    EXPECT_EQ(kv::AnsiToWide(nullptr), L"");
    const std::string long_(300, 'x');
    EXPECT_EQ(kv::AnsiToWide(long_.c_str()), std::wstring(300, L'x'));
}
