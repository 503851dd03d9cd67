// The rows of the panel contact sheet: one per front-panel component (by its type id in the
// name), built on the bench, then pressed, dragged or edited. Add a row here for a component
// of the panel; keep the rows in the order of their families.
#include "tools/panelsheet/bench.h"
#include <cmath>
#include "components/gui/Bitmaps.h"
#include "components/gui/ControlPanels.h"
#include "components/gui/Controls.h"
#include "components/gui/TextComponents.h"
#include "components/gui/ModuleGui.h"
#include "components/gui/IndexTrigger.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Link.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/widgets/dialogs.h"
#include "platform/x11/headless.h"

namespace sheet {
namespace {

// Colours pass through String components as text, in the order alpha, red, green, blue. All four
// are opaque.
const char* const kRed = "(255:220:60:60)";
const char* const kBlue = "(255:70:110:230)";
const char* const kYellow = "(255:240:210:60)";
const char* const kWhite = "(255:255:255:255)";

// A shape of `type` with an area and a pen, or a colour for the filled ones.
CInstBase* Shape(Bench& b, short type, const char* area, bool filled, const char* colour = kYellow) {
    // Input 1 takes the area. Input 2 takes a colour text for the filled types and a pen component
    // for the outlined ones, so the flag must fit the type. Input 0 is left to Chain, and the
    // shape becomes the subject so that an act can reach its inputs through From.
    CInstBase* s = b.Part(type);
    b.Link(b.Str(area), 0, s, 1);
    if (filled)
        b.Link(b.Str(colour), 0, s, 2);
    else
        b.Link(b.PenOf(colour, 0.25f), 0, s, 2);
    b.Chain({s});
    b.subject = s;
    return s;
}

// The input link's source of input `in` of c (a value component the case made).
CInstBase* From(CInstBase* c, int in) {
    // Lets an act find a value component again without the build having to store it: for a shape,
    // From(b.subject, 1) is the String that holds its area. It gives null for an input with no
    // link, and the acts pass the result straight to Set, so the build must have linked that
    // input.
    CLink* l = c->GetInput(in)->GetLink(0);
    return l ? l->m_pOut->m_pOwner : nullptr;
}

// A button-like row: a Mouse Area over a face, the part after it, its x on a label.
void MouseRow(Bench& b, short type) {
    // The face and the mouse area use the same rectangle, so the blue shows exactly where the
    // mouse counts.
    CInstBase* face = b.Fill("0.5,0.5,5,3", kBlue);
    CInstBase* area = b.MouseArea("0.5,0.5,5,3");
    CInstBase* part = b.subject = b.Part(type);
    b.Chain({face, area});
    // The part hangs on the mouse area's output and is not in the view chain itself. Its output 0
    // is made visible by a label on a second branch, which starts at x 6, clear of the area's
    // right edge at 5.5.
    b.Link(area, 0, part, 0);
    b.Branch({b.Label("6,0,4,4", part, 0)});
}

// A fading sine of `periods` periods over n samples on input `in` of c.
void SineGraph(Bench& b, CInstBase* c, int n, double periods, int in = 0) {
    Source* s = b.AddSource();
    std::vector<float> v(static_cast<size_t>(n));
    // The factor falls from 1 towards 0.5 over the length. With 40 samples and 2 periods, one
    // period takes 20 samples, and the first peak, at i = 5, is 1 - 0.5 * 5 / 40 = 0.9375.
    for (int i = 0; i < n; i++) v[size_t(i)] = float(std::sin(6.283185307 * periods * i / n) * (1 - 0.5 * i / n));
    b.SetGraph(s, v);
    b.Link(s, 0, c, in);
}

// A horizontal bar whose width a drag accumulator sets: its value times 8 squares.
CInstBase* DragBar(Bench& b, short type) {
    // The area covers the whole 10 by 4 panel, so a drag can begin and end anywhere on it.
    CInstBase* area = b.MouseArea("0,0,10,4");
    CInstBase* drag = b.subject = b.Part(type);
    b.Link(area, 0, drag, 0);
    b.Link(b.Num(0), 0, drag, 1);
    b.Link(b.Num(8), 0, drag, 2);
    // Only type 108 gets the negative number: its row drags upwards from y 3 to y 0, where y
    // falls, while the type 110 row drags x upwards from 3 to 7.
    b.Link(b.Num(type == 108 ? -1.0f : 1.0f), 0, drag, 3);
    b.Link(b.Num(2), 0, drag, 4);
    // Type 54 makes an area out of four numbers. Only the third, the width, comes from the drag
    // part; x 1, y 1.5 and height 1 stay fixed, so the bar grows and shrinks at its right end.
    CInstBase* bar = b.Part(54);
    b.Link(b.Num(1), 0, bar, 0);
    b.Link(b.Num(1.5f), 0, bar, 1);
    b.Link(drag, 0, bar, 2);
    b.Link(b.Num(1), 0, bar, 3);
    CInstBase* fill = b.Part(218);
    b.Link(bar, 0, fill, 1);
    b.Link(b.Str(kYellow), 0, fill, 2);
    b.Chain({fill, area});
    return drag;
}

// A transform of `type` with its inputs, then a filled rectangle after it.
void Transformed(Bench& b, short type, std::initializer_list<float> inputs) {
    CInstBase* t = b.subject = b.Part(type);
    // Counting starts at 1 because input 0 carries the view. The list is therefore in input order,
    // and the rows rely on it: Rotate's third value, the angle, is input 3, which its act sets to
    // 30.
    int in = 1;
    for (float v : inputs) b.Link(b.Num(v), 0, t, in++);
    b.Branch({b.Fill("1,1,3,2", "(255:90:90:90)")});  // where it would be without the transform
    // The yellow rectangle comes after the transform in its chain, while the grey one sits on a
    // branch of its own that the transform is not part of. Both have the same area, so any offset
    // between them is the transform's doing.
    b.Chain({t, b.Fill("1,1,3,2", kYellow)});
}

// A picture of blue to orange, stored in a Bitmap component.
CInstBase* Picture(Bench& b, int width, int height) {
    // Red rises and blue falls from left to right, and green rises downwards. At 64 by 40, red
    // runs from 60 to 247, blue from 230 to 53 and green from 90 to 148, so the values fit a byte
    // without clamping.
    auto* image = new Gdiplus::Bitmap(width, height, Gdiplus::PixelFormat32bppARGB);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            image->SetPixel(x, y, Gdiplus::Color(255, BYTE(60 + 190 * x / width), BYTE(90 + 60 * y / height),
                                                 BYTE(230 - 180 * x / width)));
    auto* bitmap = static_cast<CInstBitmap*>(b.Part(105));
    // The picture is put straight into the component's holder, so the rows need no image file.
    bitmap->m_pHolder = new CKVBitmap(image);
    return bitmap;
}

// clang-format off
const std::vector<Case> kCases = {
    // ---------------------------------------------------------------- panel structure
    {"146 GUI Object", [](Bench& b) {
         CInstBase* object = b.subject = b.Part(146);
         b.Link(b.Str("1,0.5,4,3"), 0, object, 1);
         auto* go = static_cast<CInstGUIObject*>(object);
         // The view size is set by hand to the 4 by 3 of the Area text. The blue fill is 9 by 9,
         // larger than that, so that the clipping can be seen.
         go->m_viewWidth = 4;
         go->m_viewHeight = 3;
         b.Chain({object, b.Fill("0,0,9,9", kBlue), b.Fill("0.5,0.5,3,2", kYellow)});
     },
     [](Bench& b) {  // moved by its Area: what it holds goes with it, clipped to its size
         b.Set(From(b.subject, 1), "5,0.5,4,3");
         b.Trigger(1);
     }},

    // ---------------------------------------------------------------- drawing primitives
    {"62 Line", [](Bench& b) { Shape(b, 62, "1,1,8,2", false); },
     [](Bench& b) { b.Set(From(b.subject, 1), "9,1,-8,2"); }},
    {"219 Rectangle", [](Bench& b) { Shape(b, 219, "1,1,8,2", false); },
     [](Bench& b) { b.Set(From(b.subject, 1), "3,0.5,4,3"); }},
    {"218 Filled Rectangle", [](Bench& b) { Shape(b, 218, "1,1,8,2", true); },
     [](Bench& b) { b.Set(From(b.subject, 2), kRed); }},
    {"221 Ellipse", [](Bench& b) { Shape(b, 221, "1,0.5,8,3", false); },
     [](Bench& b) { b.Set(From(b.subject, 1), "3,0.5,3,3"); }},
    {"220 Filled Ellipse", [](Bench& b) { Shape(b, 220, "1,0.5,8,3", true); },
     [](Bench& b) { b.Set(From(b.subject, 2), kRed); }},
    {"109 Arc", [](Bench& b) {
         CInstBase* arc = Shape(b, 109, "3,0.5,3,3", false);
         // Shape has linked the area and the pen only. Input 4 has to be linked here because the
         // act looks up its value component to change 90 to 270.
         b.Link(b.Num(0), 0, arc, 3);
         b.Link(b.Num(90), 0, arc, 4);
     },
     [](Bench& b) { b.Set(From(b.subject, 4), 270.0f); }},
    {"98 Round Rectangle", [](Bench& b) { Shape(b, 98, "1,0.5,8,3", false); },
     [](Bench& b) { b.Link(b.Num(0.3f), 0, b.subject, 3); }},
    {"53 Filled Round Rectangle", [](Bench& b) { Shape(b, 53, "1,0.5,8,3", true); },
     [](Bench& b) { b.Link(b.Num(2), 0, b.subject, 3); }},
    {"241 PALines", [](Bench& b) {
         CInstBase* curve = b.subject = b.Part(241);
         Source* s = b.AddSource();
         // Four points, given as pairs: 0.5,3.5, then 3,0.5, then 6,3, then 9.5,0.5. They make a
         // zigzag that stays within the 10 by 4 area.
         b.SetPoints(s, {0.5f, 3.5f, 3, 0.5f, 6, 3, 9.5f, 0.5f});
         b.Link(b.Str("0,0,10,4"), 0, curve, 1);
         b.Link(s, 0, curve, 2);
         b.Link(b.PenOf(kYellow, 0.2f), 0, curve, 3);
         b.Chain({curve});
     },
     nullptr},
    {"163 GraphLines", [](Bench& b) {
         CInstBase* lines = b.subject = b.Part(163);
         // The graph goes to input 1 instead of the helper's default 0, since input 0 of this part
         // takes the view.
         SineGraph(b, lines, 40, 2, 1);
         b.Link(b.Str("0.5,0.5,9,3"), 0, lines, 2);
         b.Link(b.PenOf(kYellow, 0.15f), 0, lines, 3);
         b.Chain({lines});
     },
     nullptr},
    {"230 GraphLinesCL", [](Bench& b) {
         CInstBase* lines = b.subject = b.Part(230);
         Source* s = b.AddSource();
         std::vector<float> v(64);
         // A single peak at sample 20 that falls off to both sides: 1 at i = 20, and 1 / (1 + 10 *
         // 0.3) = 0.25 at i = 10 and i = 30.
         for (size_t i = 0; i < v.size(); i++) v[i] = 1.0f / (1.0f + std::fabs(float(i) - 20) * 0.3f);
         // Stored as a float array, not as a graph, so this source answers an array request and
         // still gives null when asked for a graph.
         b.SetArray(s, v);
         b.Link(s, 0, lines, 1);
         b.Link(b.Str("0.5,0.5,9,3"), 0, lines, 2);
         b.Link(b.PenOf(kYellow, 0.15f), 0, lines, 3);
         b.Link(b.Bool(false), 0, lines, 4);
         b.Link(b.Bool(false), 0, lines, 5);
         b.Chain({lines});
     },
     [](Bench& b) { b.Set(From(b.subject, 5), "True"); }},
    {"96 Text", [](Bench& b) {
         // The filled form of Shape suits a Text as well, because it too takes its area at input 1
         // and a colour text at input 2. The words themselves go to input 3.
         CInstBase* text = Shape(b, 96, "0,0,10,4", true, kWhite);
         b.Link(b.Str("Korvalumen"), 0, text, 3);
     },
     [](Bench& b) {
         CInstBase* text = b.subject;
         // The font and the format are made only now, so the picture at rest shows the Text with
         // nothing linked to inputs 4 and 5.
         CInstBase* font = b.Part(215);
         b.Link(b.Str("Times New Roman"), 0, font, 0);
         b.Link(b.Num(1.5f), 0, font, 1);
         b.Link(b.Str("bold,italic"), 0, font, 2);
         b.Link(font, 0, text, 4);
         CInstBase* format = b.Part(216);
         b.Link(b.Str("right"), 0, format, 1);
         b.Link(b.Str("bottom"), 0, format, 2);
         b.Link(format, 0, text, 5);
     }},
    {"428 Clip", [](Bench& b) {
         CInstBase* clip = b.subject = b.Part(428);
         b.Link(b.Str("2,1,6,2"), 0, clip, 1);
         b.Link(b.Int(0), 0, clip, 2);
         // The clip has to come before the fill in the chain to act on it. The fill is larger than
         // the clip area on every side, so the cut is visible.
         b.Chain({clip, b.Fill("0.5,0.5,9,3", kYellow)});
     },
     [](Bench& b) { b.Set(From(b.subject, 2), 3.0f); }},

    // ---------------------------------------------------------------- drawing resources
    {"403 Colour", [](Bench& b) {
         CInstBase* colour = b.Part(403);
         // Setting box makes the bench measure and draw the component's own box instead of the
         // panel, so a row like this one needs no Chain.
         b.box = colour;
         CStringArray v;
         // Read from the low byte up, this is red F0, green C0 and blue 30, or 240, 192 and 48.
         v.Add("0x30C0F0");  // 0x00BBGGRR
         colour->SetValueStrings(v);
     },
     [](Bench& b) {
         // Stands in for the user: the press below asks for a colour, and this provider answers at
         // once, so no dialog waits for input.
         kv::wnd::ScriptedDialogs answer;
         answer.AnswerColour(RGB(60, 200, 120));
         kv::wnd::SetDialogProvider(&answer);
         CMouseEvent press;
         press.m_code = 0;
         b.box->OnMouse(&press);
         // The provider is a local object, so it must be taken out again before the act returns,
         // or a later dialog would use a dead pointer.
         kv::wnd::SetDialogProvider(nullptr);
         b.box->UpdateEmbedded();
     }},
    {"404 Colour Switch", [](Bench& b) {
         CInstBase* sw = b.subject = b.Part(404);
         b.Link(b.Str(kBlue), 0, sw, 1);
         // Red is at input 0 and blue at input 1. The act triggers input 1, the one blue is linked
         // to.
         b.Link(b.Str(kRed), 0, sw, 0);
         CInstBase* f = b.Part(218);
         b.Link(b.Str("1,0.5,8,3"), 0, f, 1);
         b.Link(sw, 0, f, 2);
         b.Chain({f});
     },
     [](Bench& b) { b.Trigger(1); }},
    {"64 Int to Colour", [](Bench& b) {
         CInstBase* c = b.subject = b.Part(64);
         const int argb[] = {255, 40, 160, 90};
         // Inputs 0 to 3 take alpha, red, green and blue in turn, so the act's change at input 3
         // touches blue alone.
         for (int in = 0; in < 4; in++) b.Link(b.Int(argb[in]), 0, c, in);
         CInstBase* f = b.Part(218);
         b.Link(b.Str("1,0.5,8,3"), 0, f, 1);
         b.Link(c, 0, f, 2);
         b.Chain({f});
     },
     [](Bench& b) { b.Set(From(b.subject, 3), 511.0f); }},  // 511 modulo 256: full blue
    {"223 Colour To Int", [](Bench& b) {
         CInstBase* split = b.subject = b.Part(223);
         b.Link(b.Str("(255:12:34:56)"), 0, split, 0);
         // Output 2 is shown because the act changes just the third number of the colour, green,
         // from 34 to 200.
         b.Chain({b.Label("0,0,10,4", split, 2)});
     },
     [](Bench& b) { b.Set(From(b.subject, 0), "(255:12:200:56)"); }},
    {"214 Pen", [](Bench& b) {
         CInstBase* rect = b.Part(219);
         b.Link(b.Str("1,0.5,8,3"), 0, rect, 1);
         // Built by hand rather than with PenOf, which links only colour and thickness. The act
         // also sets a dash style, and for that input 2 must have a String linked to it.
         CInstBase* pen = b.subject = b.Part(214);
         b.Link(b.Str(kYellow), 0, pen, 0);
         b.Link(b.Num(0.1f), 0, pen, 1);
         b.Link(b.Str(""), 0, pen, 2);
         b.Link(pen, 0, rect, 2);
         b.Chain({rect});
     },
     [](Bench& b) {
         b.Set(From(b.subject, 1), 0.4f);
         b.Set(From(b.subject, 2), "dashdot");
     }},
    {"215 Font", [](Bench& b) {
         CInstBase* text = Shape(b, 96, "0,0,10,4", true, kWhite);
         b.Link(b.Str("Font"), 0, text, 3);
         CInstBase* font = b.Part(215);
         // Shape made the Text the subject. The act works on the font's inputs, so the font has to
         // take its place before the act calls From.
         b.subject = font;
         b.Link(b.Str("Courier New"), 0, font, 0);
         b.Link(b.Num(1.5f), 0, font, 1);
         b.Link(b.Str(""), 0, font, 2);
         b.Link(font, 0, text, 4);
     },
     [](Bench& b) { b.Set(From(b.subject, 2), "bold,underline"); }},
    {"216 StringFormat", [](Bench& b) {
         CInstBase* text = Shape(b, 96, "0,0,10,4", true, kWhite);
         b.Link(b.Str("Format"), 0, text, 3);
         CInstBase* format = b.subject = b.Part(216);
         b.Link(b.Str(""), 0, format, 0);
         b.Link(b.Str("left"), 0, format, 1);
         b.Link(b.Str("top"), 0, format, 2);
         b.Link(format, 0, text, 5);
     },
     [](Bench& b) {
         b.Set(From(b.subject, 1), "right");
         b.Set(From(b.subject, 2), "bottom");
     }},

    // ---------------------------------------------------------------- mouse and keys
    {"65 Mouse Area + 89 Mouse LDown", [](Bench& b) { MouseRow(b, 89); }, [](Bench& b) { b.Press(2.5f, 2); }},
    {"225 Mouse Over", [](Bench& b) {
         CInstBase* over = b.subject = b.Part(225);
         b.Link(b.Str("0.5,0.5,5,3"), 0, over, 1);
         // Unlike the parts in MouseRow, this one has an area of its own at input 1 and stands in
         // the view chain itself, so no separate Mouse Area is needed.
         b.Chain({b.Fill("0.5,0.5,5,3", kBlue), over});
         b.Branch({b.Label("6,0,4,4", over, 0)});
     },
     [](Bench& b) { b.Mouse(3, 2, 2); }},
    {"213 Mouse LUp", [](Bench& b) { MouseRow(b, 213); }, [](Bench& b) { b.Press(1, 1), b.Release(4, 3); }},
    {"209 Mouse RDown", [](Bench& b) { MouseRow(b, 209); }, [](Bench& b) { b.Mouse(5, 3.5f, 2); }},
    {"333 Mouse RUp", [](Bench& b) { MouseRow(b, 333); }, [](Bench& b) { b.Mouse(6, 1.5f, 1); }},
    {"334 Mouse LDbl-click", [](Bench& b) { MouseRow(b, 334); }, [](Bench& b) { b.Mouse(7, 4.5f, 3); }},
    {"335 Mouse RDbl-click", [](Bench& b) { MouseRow(b, 335); }, [](Bench& b) { b.Mouse(8, 2, 1.5f); }},
    {"222 Mouse Move", [](Bench& b) { MouseRow(b, 222); }, [](Bench& b) { b.Mouse(3, 3.25f, 2); }},
    {"55 Mouse Drag", [](Bench& b) { MouseRow(b, 55); }, [](Bench& b) { b.Drag(1, 1, 5, 3); }},
    {"102 Mouse DragA", [](Bench& b) { MouseRow(b, 102); }, [](Bench& b) { b.Drag(1, 1, 4, 2); }},
    {"426 Mouse Capture", [](Bench& b) {
         // MouseRow does not fit here, because the capture part goes between the mouse area and
         // the part that reports: area, capture, then Mouse LUp, whose output is on the label.
         CInstBase* face = b.Fill("0.5,0.5,5,3", kBlue);
         CInstBase* area = b.MouseArea("0.5,0.5,5,3");
         CInstBase* capture = b.subject = b.Part(426);
         CInstBase* up = b.Part(213);
         b.Chain({face, area});
         b.Link(area, 0, capture, 0);
         b.Link(capture, 0, up, 0);
         b.Branch({b.Label("6,0,4,4", up, 0)});
     },
     [](Bench& b) {  // captured: a release far outside the area still counts
         // The capture must be on before the release is sent. The release is at x 9.5, while the
         // area ends at 5.5.
         b.Trigger(1);
         b.Release(9.5f, 3.5f);
     }},
    {"329 Show Cursor", [](Bench& b) {
         CInstBase* show = b.subject = b.Part(329);
         b.Link(b.Bool(true), 0, show, 0);
         b.Link(b.Bool(true), 0, show, 1);
         // The label shows the Boolean linked to input 0, not an output of the component, so what
         // changes in the picture is the value that the act sets.
         b.Chain({b.Label("0,0,10,4", From(show, 0), 0)});
     },
     [](Bench& b) { b.Set(From(b.subject, 0), "False"); }},
    {"253 Is Key Pressed", [](Bench& b) {
         CInstBase* key = b.subject = b.Part(253);
         b.Link(b.Str("shift"), 0, key, 0);
         // The part is not in the view chain; only the label showing its output is. The act
         // changes the key state of the headless platform and sends nothing to the component
         // itself.
         b.Chain({b.Label("0,0,10,4", key, 0)});
     },
     [](Bench&) { kv::wnd::Headless::KeyDown(VK_SHIFT); }},
    {"210 Key Down", [](Bench& b) {
         CInstBase* key = b.subject = b.Part(210);
         // Key events enter through the engine's OnPcKeyDown, not through the panel, so the row
         // needs no mouse area. Key Up below works the same way with OnPcKeyUp.
         b.Link(b.Bool(true), 0, key, 0);
         b.Chain({b.Label("0,0,10,4", key, 0)});
     },
     [](Bench& b) { b.synth->OnPcKeyDown('K', "K", 0); }},
    {"211 Key Up", [](Bench& b) {
         CInstBase* key = b.subject = b.Part(211);
         b.Link(b.Bool(true), 0, key, 0);
         b.Chain({b.Label("0,0,10,4", key, 0)});
     },
     [](Bench& b) { b.synth->OnPcKeyUp('U', "U", 0); }},

    // ---------------------------------------------------------------- areas, drags, transforms
    {"424 Pixel to Grid (Float)", [](Bench& b) {
         CInstBase* c = b.subject = b.Part(424);
         b.Link(b.Num(20), 0, c, 0);
         b.Chain({b.Label("0,0,10,4", c, 0)});
     },
     [](Bench& b) { b.Set(From(b.subject, 0), 52.0f); }},
    {"425 Pixel to Grid (Area)", [](Bench& b) {
         CInstBase* c = b.subject = b.Part(425);
         b.Link(b.Str("8,8,32,16"), 0, c, 0);
         CInstBase* f = b.Part(218);
         // The input is a pixel area, but the fill reads its area in grid squares, so the
         // rectangle shows the result of the conversion.
         b.Link(c, 0, f, 1);
         b.Link(b.Str(kYellow), 0, f, 2);
         b.Chain({f});
     },
     [](Bench& b) { b.Set(From(b.subject, 0), "24,4,48,24"); }},
    {"422 Grid to Pixel (Float)", [](Bench& b) {
         CInstBase* c = b.subject = b.Part(422);
         b.Link(b.Num(2.5f), 0, c, 0);
         b.Chain({b.Label("0,0,10,4", c, 0)});
     },
     [](Bench& b) { b.Set(From(b.subject, 0), 10.0f); }},
    {"423 Grid to Pixel (Area)", [](Bench& b) {
         CInstBase* c = b.subject = b.Part(423);
         b.Link(b.Str("1,1,4,2"), 0, c, 0);
         // The pixel area is converted back before it reaches the fill, which reads grid squares.
         // If the two conversions cancel out, the rectangle lies at the area given: 1,1,4,2 at
         // rest and 5,0.5,4,3 after the act.
         CInstBase* back = b.Part(425);
         b.Link(c, 0, back, 0);
         CInstBase* f = b.Part(218);
         b.Link(back, 0, f, 1);
         b.Link(b.Str(kYellow), 0, f, 2);
         b.Chain({f});
     },
     [](Bench& b) { b.Set(From(b.subject, 0), "5,0.5,4,3"); }},
    {"421 View Size", [](Bench& b) {
         CInstBase* size = b.subject = b.Part(421);
         // The part sits in the view chain to learn the size of the view. The act changes only the
         // bench's panelWidth; PictureSize passes it to the Module GUI before the next drawing.
         b.Chain({size});
         b.Branch({b.Label("0,0,10,4", size, 0)});
     },
     [](Bench& b) { b.panelWidth = 7; }},
    {"420 View Area", [](Bench& b) {
         CInstBase* area = b.subject = b.Part(420);
         b.Chain({area});
         CInstBase* f = b.Part(219);
         // The outline takes its area from the part's output, so it follows when the act makes the
         // panel 6 by 3.
         b.Link(area, 0, f, 1);
         b.Link(b.PenOf(kYellow, 0.3f), 0, f, 2);
         b.Branch({f});
     },
     [](Bench& b) { b.panelWidth = 6, b.panelHeight = 3; }},
    {"133 Area Union", [](Bench& b) {
         CInstBase* u = b.subject = b.Part(133);
         // Both areas are kept in variables because each feeds two parts, the union and a fill of
         // its own. The smallest area around 1,1,2,1 and 5,2,3,1.5 is 1,1,7,2.5; after the act
         // moves the first to 0.5,0.25,1,1 it is 0.5,0.25,7.5,3.25.
         CInstBase* first = b.Str("1,1,2,1");
         CInstBase* second = b.Str("5,2,3,1.5");
         b.Link(first, 0, u, 0);
         b.Link(second, 0, u, 1);
         CInstBase* outline = b.Part(219);
         b.Link(u, 0, outline, 1);
         b.Link(b.PenOf(kYellow, 0.15f), 0, outline, 2);
         CInstBase* blue = b.Part(218);
         b.Link(first, 0, blue, 1);
         b.Link(b.Str(kBlue), 0, blue, 2);
         CInstBase* red = b.Part(218);
         b.Link(second, 0, red, 1);
         b.Link(b.Str(kRed), 0, red, 2);
         b.Chain({blue, red, outline});
     },
     [](Bench& b) { b.Set(From(b.subject, 0), "0.5,0.25,1,1"); }},
    {"54 Float to Area", [](Bench& b) {
         CInstBase* a = b.subject = b.Part(54);
         // In input order these are x, y, width and height. The act moves x from 1 to 6, where a
         // width of 3 ends at 9, still on the panel.
         const float v[] = {1, 1, 3, 2};
         for (int in = 0; in < 4; in++) b.Link(b.Num(v[in]), 0, a, in);
         CInstBase* f = b.Part(218);
         b.Link(a, 0, f, 1);
         b.Link(b.Str(kYellow), 0, f, 2);
         b.Chain({f});
     },
     [](Bench& b) { b.Set(From(b.subject, 0), 6.0f); }},
    {"130 Area To Float", [](Bench& b) {
         CInstBase* split = b.subject = b.Part(130);
         b.Link(b.Str("1,2,3.5,4"), 0, split, 0);
         // Output 2 is the width, the one number the act changes, from 3.5 to 7.25.
         b.Chain({b.Label("0,0,10,4", split, 2)});
     },
     [](Bench& b) { b.Set(From(b.subject, 0), "1,2,7.25,4"); }},
    {"110 X Drag Accumulate", [](Bench& b) { DragBar(b, 110); }, [](Bench& b) { b.Drag(3, 2, 7, 2); }},
    {"108 Y Drag Accumulate", [](Bench& b) { DragBar(b, 108); }, [](Bench& b) { b.Drag(3, 3, 3, 0); }},
    {"111 XY Drag Accumulate", [](Bench& b) {
         CInstBase* area = b.MouseArea("0,0,10,4");
         CInstBase* drag = b.subject = b.Part(111);
         b.Link(area, 0, drag, 0);
         // Four numbers for x, then four for y. The 9 and the 3 are the panel's 10 and 4 less the
         // dot's own size of one square, so a dot at those positions still lies wholly on the
         // panel.
         const float v[] = {0, 9, 1, 1, 0, 3, 1, 1};
         for (int in = 1; in <= 8; in++) b.Link(b.Num(v[in - 1]), 0, drag, in);
         CInstBase* dot = b.Part(54);
         // The two outputs feed x and y of the dot's area, while its size stays 1 by 1, so the dot
         // moves without changing shape.
         b.Link(drag, 0, dot, 0);
         b.Link(drag, 1, dot, 1);
         b.Link(b.Num(1), 0, dot, 2);
         b.Link(b.Num(1), 0, dot, 3);
         CInstBase* f = b.Part(220);
         b.Link(dot, 0, f, 1);
         b.Link(b.Str(kYellow), 0, f, 2);
         b.Chain({f, area});
     },
     [](Bench& b) { b.Drag(1.5f, 1.5f, 7.5f, 3); }},
    {"84 Translate", [](Bench& b) { Transformed(b, 84, {0, 0}); },
     [](Bench& b) { b.Set(From(b.subject, 1), 4.0f); }},
    {"107 Rotate", [](Bench& b) { Transformed(b, 107, {2.5f, 2, 0}); },
     [](Bench& b) { b.Set(From(b.subject, 3), 30.0f); }},
    {"162 Scale", [](Bench& b) { Transformed(b, 162, {1, 1}); },
     [](Bench& b) { b.Set(From(b.subject, 1), 2.0f); }},
    {"116 Loop", [](Bench& b) {
         CInstBase* loop = b.subject = b.Part(116);
         b.Link(b.Num(0.5f), 0, loop, 1);
         b.Link(b.Num(2), 0, loop, 2);
         b.Link(b.Num(3), 0, loop, 3);
         CInstBase* at = b.Part(54);
         // Output 1 of the loop sets the x of the one ellipse that follows it in the chain. Its y
         // and its size are fixed, so repeated drawings differ only in where they stand across the
         // panel.
         b.Link(loop, 1, at, 0);
         b.Link(b.Num(1), 0, at, 1);
         b.Link(b.Num(1.5f), 0, at, 2);
         b.Link(b.Num(2), 0, at, 3);
         CInstBase* f = b.Part(220);
         b.Link(at, 0, f, 1);
         b.Link(b.Str(kYellow), 0, f, 2);
         b.Chain({loop, f});
     },
     [](Bench& b) { b.Set(From(b.subject, 3), 9.0f); }},
    {"224 Smooth", [](Bench& b) {
         CInstBase* smooth = b.subject = b.Part(224);
         b.Link(b.Bool(false), 0, smooth, 1);
         CInstBase* e = b.Part(221);
         b.Link(b.Str("1,0.5,8,3"), 0, e, 1);
         // A pen of 0.1 squares is 1.6 pixels at the sheet's scale of 16, thin enough for the
         // difference between stepped and smooth edges to show.
         b.Link(b.PenOf(kYellow, 0.1f), 0, e, 2);
         b.Chain({smooth, e});
     },
     [](Bench& b) { b.Set(From(b.subject, 1), "True"); }},

    // ---------------------------------------------------------------- selectors and buttons
    {"408 Index Selector", [](Bench& b) {
         CInstBase* s = b.Part(408);
         b.Link(b.Str("Saw,Square,Triangle"), 0, s, 0);
         b.Link(b.Bool(false), 0, s, 1);
         s->m_caption = "Wave";
         b.box = s;
     },
     [](Bench& b) {
         auto* s = static_cast<CInstIndexSelector*>(b.box);
         // The item's rectangle is asked for at zoom 1, so it is in grid squares, the unit of the
         // event. The press then goes one square in and half a square down from its corner, to
         // land inside the item.
         const CListRect r = s->GetItemRect(2, s->m_x, s->m_y, 1);
         CMouseEvent e;
         e.m_code = 0;
         e.m_x = r.x + 1;
         e.m_y = r.y + 0.5f;
         s->OnMouse(&e);
         s->UpdateEmbedded();
     }},
    {"17 Trigger Button", [](Bench& b) {
         b.box = b.Part(17);
         b.box->m_caption = "Go";
     },
     [](Bench& b) { b.box->UpdateEmbedded(); }},

    // ---------------------------------------------------------------- displays
    {"132 Redraw", [](Bench& b) {
         CInstBase* redraw = b.subject = b.Part(132);
         b.Chain({redraw, b.Fill("1,0.5,8,3", kBlue)});
     },
     [](Bench& b) { b.Trigger(1); }},
    {"131 Redraw Area", [](Bench& b) {
         CInstBase* redraw = b.subject = b.Part(131);
         // The area takes input 1 here, so the trigger is at input 2, where the plain Redraw has
         // it at input 1.
         b.Link(b.Str("2,1,2,2"), 0, redraw, 1);
         b.Chain({redraw, b.Fill("1,0.5,8,3", kBlue)});
     },
     [](Bench& b) { b.Trigger(2); }},
    {"51 Wave Display", [](Bench& b) { b.box = b.Part(51); },
     [](Bench& b) { SineGraph(b, b.box, 200, 3); }},
    {"48 FFT Display (logged)", [](Bench& b) { b.box = b.Part(48); },
     [](Bench& b) { SineGraph(b, b.box, 1024, 40); }},
    {"49 Envelope", [](Bench& b) {
         b.box = b.Part(49);
         // This row has no act, so its graph is linked in the build. The wave and FFT rows link
         // theirs in the act, which leaves their first picture without data.
         SineGraph(b, b.box, 64, 1);
     },
     nullptr},
    {"70 GUI Test (draws nothing)", [](Bench& b) { b.Chain({b.Part(70)}); }, nullptr},
    {"26 FFT Display", [](Bench& b) { b.box = b.Part(26); },
     [](Bench& b) { SineGraph(b, b.box, 1024, 100); }},
    {"50 ADSR Ctrl", [](Bench& b) { b.box = b.Part(50); },
     [](Bench& b) {
         auto* adsr = static_cast<CInstADSRCtrl*>(b.box);
         // The press takes its position in grid squares but DragTo takes pixels, so the drag
         // targets below are multiplied by this zoom.
         const float z = b.design->GetZoom();
         CMouseEvent e;
         e.m_code = 0;
         // The decay handle down to a sustain level of 0.2.
         e.m_x = float(adsr->m_x) + 1 + adsr->m_decayEnd * adsr->m_width;
         // The handle's place is worked out from the component's current state, so the press finds
         // it whatever the starting envelope is. Both members are fractions of the width and
         // height, counted from one square inside the corner.
         e.m_y = float(adsr->m_y) + 1 + adsr->m_sustainY * adsr->m_height;
         adsr->OnMouse(&e);
         // Height counts downwards, so 0.8 of the way down is a level of 1 - 0.8 = 0.2. The 0.3 is
         // the new place of the handle across the width.
         adsr->DragTo(int(z * (adsr->m_x + 1 + 0.3f * adsr->m_width)), int(z * (adsr->m_y + 1 + 0.8f * adsr->m_height)),
                      z, z);
         adsr->EndDrag(0, 0, z);
     }},
    {"71 Slider", [](Bench& b) { b.box = b.Part(71); },
     [](Bench& b) {
         auto* slider = static_cast<CInstSlider*>(b.box);
         const float z = b.design->GetZoom();
         CMouseEvent e;
         e.m_code = 0;
         // Presses at the slider's present value, where the drag has to start, and not at the
         // target. The drag then goes to 0.85 of the width.
         e.m_x = float(slider->m_x) + 1 + slider->m_value * slider->m_width;
         e.m_y = float(slider->m_y) + 2;
         slider->OnMouse(&e);
         slider->DragTo(int(z * (slider->m_x + 1 + 0.85f * slider->m_width)), 0, z, z);
         slider->EndDrag(0, 0, z);
     }},
    {"193 Edit Control (its text set)",
     [](Bench& b) {
         CInstBase* e = b.subject = b.Part(193);
         b.Link(b.Str("0.5,0.5,9,2"), 0, e, 1);
         b.Link(b.Str(kWhite), 0, e, 3);
         b.Link(b.Str("Cut-off"), 0, e, 5);
         b.Chain({e});
         // A trigger on input 5 follows each new text, here and in the act. Keep that order, so
         // that the trigger finds the new text in place.
         b.Trigger(5);
     },
     [](Bench& b) {
         b.Set(From(b.subject, 5), "Resonance");
         b.Trigger(5);
     }},
    {"194 Popup List Control (item 2 chosen)",
     [](Bench& b) {
         CInstBase* p = b.subject = b.Part(194);
         b.Link(b.Str("0.5,0.5,9,2"), 0, p, 1);
         b.Link(b.Str(kYellow), 0, p, 3);
         b.Link(b.Str("Sine,Square,Saw"), 0, p, 5);
         b.Chain({p});
         b.Trigger(5);
     },
     [](Bench& b) {
         // The choice is linked only now, so the first picture shows the control with nothing at
         // input 7.
         b.Link(b.Int(2), 0, b.subject, 7);
         b.Trigger(7);
     }},
    {"237 Drop List Control (its choice on a label)",
     [](Bench& b) {
         CInstBase* d = b.subject = b.Part(237);
         b.Link(b.Str("Low pass,High pass,Notch"), 0, d, 3);
         b.Trigger(3);
         // Only the label is in the view chain. It shows the control's output 0, and the act calls
         // SelectItem directly, so no menu has to be opened.
         b.Chain({b.Label("0,0,10,4", d, 0)});
     },
     [](Bench& b) { static_cast<CInstDropListControl*>(b.subject)->SelectItem(2); }},
    {"106 Bitmap Draw (own size; an area at alpha 128)",
     [](Bench& b) {
         CInstBase* d = b.subject = b.Part(106);
         // Input 1 is left without an area, so the picture is drawn at its own size; 64 by 40
         // pixels are 4 by 2.5 squares at the sheet's scale. The act then links an area and an
         // alpha of 128, about half of 255.
         b.Link(Picture(b, 64, 40), 0, d, 2);
         b.Chain({d});
     },
     [](Bench& b) {
         b.Link(b.Str("2,0.5,7,3"), 0, b.subject, 1);
         b.Link(b.Int(128), 0, b.subject, 3);
     }},
    {"172 Bitmap Area (a piece of the picture)",
     [](Bench& b) {
         CInstBase* a = b.subject = b.Part(172);
         b.Link(Picture(b, 64, 40), 0, a, 1);
         // Input 2 picks the piece in the bitmap's own pixels and input 3 the place on the panel
         // in squares. It starts as the whole picture; the act cuts it to 32,0,32,20, the upper
         // right quarter, in the same place.
         b.Link(b.Str("0,0,64,40"), 0, a, 2);
         b.Link(b.Str("0.5,0.5,5,3"), 0, a, 3);
         b.Chain({a});
     },
     [](Bench& b) { b.Set(From(b.subject, 2), "32,0,32,20"); }},
    {"282 Bitmap Create, 278 Bitmap Draw on it (drawn into)",
     [](Bench& b) {
         CInstBase* create = b.Part(282);
         b.Link(b.Int(96), 0, create, 0);
         b.Link(b.Int(48), 0, create, 1);
         // At 16 pixels per square, 96 by 48 pixels are 6 by 3 squares, so the fill of 5 by 2 at
         // 0.5,0.5 leaves half a square free all round.
         b.Link(b.Num(16), 0, create, 2);
         CInstBase* fill = b.Part(218);
         b.Link(b.Str("0.5,0.5,5,2"), 0, fill, 1);
         b.Link(b.Str(kBlue), 0, fill, 2);
         // The fill gets its view from the bitmap part and not from the Module GUI, so it is drawn
         // into the bitmap and not on the panel.
         b.Link(create, 1, fill, 0);
         // Sent directly because Bench::Trigger reaches only the subject, which will be the type
         // 278 part. It must come after the fill is linked, or there would be nothing to draw into
         // the bitmap.
         create->L2R_TriggerId(create->NextId(), 3);
         CInstBase* on = b.subject = b.Part(278);
         b.Link(create, 0, on, 0);
         b.Link(b.Num(16), 0, on, 1);
         CInstBase* mark = b.Part(220);
         b.Link(b.Str("3,1,2,2"), 0, mark, 1);
         b.Link(b.Str(kYellow), 0, mark, 2);
         // The ellipse hangs on the second part's view output in the same way, so it waits for the
         // act's trigger on input 2.
         b.Link(on, 1, mark, 0);
         CInstBase* left = b.Part(106);
         b.Link(b.Str("0.5,0.5,4,2"), 0, left, 1);
         b.Link(create, 0, left, 2);
         CInstBase* right = b.Part(106);
         b.Link(b.Str("5,0.5,4,2"), 0, right, 1);
         b.Link(on, 0, right, 2);
         // The same bitmap is shown twice, once from each part's output. The areas are 4 by 2, the
         // same 2 to 1 shape as the bitmap, so nothing is stretched.
         b.Chain({left, right});
     },
     [](Bench& b) { b.Trigger(2); }},
    {"236 Text (a new text)",
     [](Bench& b) {
         b.box = b.Part(236);
         b.Set(b.box, "Low,Mid,High");
         // The size is set in the build, so both pictures use the same box although the act's text
         // is longer and has two lines.
         b.box->SetSize(12, 6);
     },
     [](Bench& b) { b.Set(b.box, "NOTEON note=60 vel=100 ch=1\r\nsecond line"); }},
    {"25 Multi-line Edit (its box; the window shows with its module)", [](Bench& b) { b.box = b.Part(25); }, nullptr},
};
// clang-format on

}  // namespace

// The table is filled during static initialisation, so it must not be asked for from another
// file's static initialiser. The lambdas capture nothing and become plain function pointers, so
// whatever a build hands to its act has to go through the Bench.
const std::vector<Case>& Cases() { return kCases; }

}  // namespace sheet
