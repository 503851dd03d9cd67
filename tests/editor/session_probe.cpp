// The eyes and the judge of the editor session (tests/editor/session.sh), which drives kveditor
// with xdotool as a person does:
//
//   session_probe layout DESIGN W H     where kveditor, opened on the design in a W x H window,
//                                        shows each component of the design's inside: one row
//                                        "comp INDEX TYPE X Y CAPTION" with a point of the
//                                        component's body (frame pixels) that a click selects and a
//                                        right click opens its menu on (X Y are -1 without one),
//                                        and "title INDEX X Y W H", the room of its title and the
//                                        title's editor; then "link FROM TO" per link (component
//                                        indexes)
//   session_probe settled X Y W H OLD SECONDS
//                                        waits until the rectangle differs from the checksum OLD
//                                        ("-" for any), holds more than one colour and shows a
//                                        picture it showed a second before; prints its checksum
//   session_probe popup SECONDS [HEIGHT] waits for a menu on the screen (a mapped override-redirect
//                                        window, of that height when given); prints "X Y W H"
//   session_probe nopopup SECONDS [HEIGHT]
//                                        waits until no such menu shows
//   session_probe colour X Y W H RRGGBB [atleast|fewer N SECONDS]
//                                        how many pixels of the rectangle show the colour; or waits
//                                        until at least N do, or fewer than N
//   session_probe close WINDOW           asks the window to close, as a window manager's close
//                                        button does
//   session_probe shot PNG [X Y W H]     the screen, or a rectangle of it, to a PNG
//   session_probe compare BEFORE AFTER OLD NEW A B
//                                        checks that AFTER is BEFORE with the component titled OLD
//                                        renamed NEW and the components A and B (each TYPE:TITLE)
//                                        moved into a new module of the design, and every other
//                                        component and every connection as it was
//
// Exit 0 when done, 1 when a wait timed out or the comparison failed (with the differences on
// stderr), 2 for a wrong command line.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "editor/SchematicWnd.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/InstCustom.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"
#include "platform/x11/windowing.h"
#include "tools/designfile/designfile.h"
#include "tools/editorview/fitview.h"

// The commands that look at the screen (session_screen.cpp, apart: Xlib's names clash with ours).
int ScreenCommand(int argc, char** argv);

namespace {

// ---------------------------------------------------------------- the design as kveditor shows it

CInstCustom* Load(CSynth& synth, const char* path) {
    std::string error;
    CInstCustom* design = kvtools::LoadDesignFile(synth, path, error);
    if (!design) fprintf(stderr, "session_probe: %s\n", error.c_str());
    return design;
}

int Layout(const char* path, int w, int h) {
    kv::MessageSink::SetQuiet(true);
    if (!kv::wnd::Init(kv::wnd::BackendKind::Headless)) return 1;
    {
        CSynth synth;
        CInstCustom* design = Load(synth, path);
        if (!design) return 1;
        synth.m_pRootModule->UpdateBoxSize();
        synth.SetCurrentModule(synth.m_pRootModule, nullptr, 0, 0, synth.m_pRootModule->GetZoom());
        const int eh = h - kveditorview::kStripHeight - kveditorview::kStatusHeight;
        CSchematicWnd editor;
        if (!editor.CreateEx(0, nullptr, "", WS_POPUP | WS_VISIBLE, 0, 0, w, eh, nullptr, nullptr)) return 1;
        editor.SetSynth(&synth);
        CSchematicModifier& mod = editor.GetModifier();
        mod.GoToModule(CItemRef(design));
        kveditorview::FitView(mod, w, eh);
        const float z = mod.GetZoom();
        CSchematic* s = design->GetSchematic();
        std::map<CInstBase*, int> index;
        for (int i = 0; i < s->GetCount(); ++i) index[s->GetAt(i)] = i;
        for (int i = 0; i < s->GetCount(); ++i) {
            CItemRef item(s->GetAt(i));
            // The body point nearest the centre where a click reaches the component itself: not a
            // connector, its title, an edit area or a panel.
            const Gdiplus::RectF r = item.GetRect(z);
            int bx = -1, by = -1;
            double best = 1e30;
            for (float y = r.Y + 1; y < r.Y + r.Height - 1; y += 1)
                for (float x = r.X + 1; x < r.X + r.Width - 1; x += 1) {
                    const Gdiplus::PointF c = mod.PlaneToClient(Gdiplus::PointF(x, y));
                    const int cx = int(c.X), cy = int(c.Y);
                    if (cx < 2 || cy < 2 || cx >= w - 2 || cy >= eh - 2) continue;
                    const Gdiplus::PointF p = mod.ClientPixelToPlane(cx, cy);
                    CItemRef hit;
                    if (!mod.FindItemAt(int(p.X), int(p.Y), &hit) || hit != item) continue;
                    if (item.ConnectorAt(int(p.X), int(p.Y), z) >= 0 || item.LabelHit(&editor, p.X, p.Y, z) ||
                        item.EditAreaHit(p.X, p.Y, z) || item.PanelHit(p.X, p.Y, z))
                        continue;
                    const double dx = x - (r.X + r.Width / 2), dy = y - (r.Y + r.Height / 2);
                    if (dx * dx + dy * dy < best) {
                        best = dx * dx + dy * dy;
                        bx = cx;
                        by = cy + kveditorview::kStripHeight;
                    }
                }
            printf("comp %d %d %d %d %s\n", i, s->GetAt(i)->GetTypeId(), bx, by, s->GetAt(i)->m_caption.GetString());
            // Room around the title, where its editor shows.
            const Gdiplus::RectF t = mod.PlaneToClientRect(item.GetLabelRect(&editor, z));
            const int tx = std::max(0, int(t.X) - 8), ty = std::max(0, int(t.Y) - 4);
            printf("title %d %d %d %d %d\n", i, tx, ty + kveditorview::kStripHeight,
                   std::min(int(t.Width) + 64, w - tx), std::min(int(t.Height) + 8, eh - ty));
        }
        for (int i = 0; i < s->GetCount(); ++i) {
            CInstBase* c = s->GetAt(i);
            for (int k = 0; k < c->GetInputCount(); ++k)
                for (int j = 0; j < c->GetInput(k)->GetLinkCount(); ++j) {
                    CLink* l = c->GetInput(k)->GetLink(j);
                    if (l->m_pOut && index.count(l->m_pOut->m_pOwner)) printf("link %d %d\n", index[l->m_pOut->m_pOwner], i);
                }
        }
        editor.DestroyWindow();
    }
    kv::wnd::Shutdown();
    return 0;
}

// ---------------------------------------------------------------- the design compared

// A component known by its type and title (several may share one).
std::string Name(CInstBase* c) {
    return std::to_string(c->GetTypeId()) + " \"" + std::string(c->m_caption.GetString()) + "\"";
}

// The name of a component given as TYPE:TITLE.
std::string NameOf(const std::string& typeAndTitle) {
    const size_t colon = typeAndTitle.find(':');
    return typeAndTitle.substr(0, colon) + " \"" + (colon == std::string::npos ? "" : typeAndTitle.substr(colon + 1)) + "\"";
}

bool IsModule(CInstBase* c) { return c->IsModule(); }
CInstCustom* Parent(CInstBase* c) { return c->m_pParent; }

// The module inputs and outputs of the modules inside the design: the components that are a
// module's pins inside it. (The design's own pins are its inputs and outputs: they are compared.)
bool IsPinInside(CInstBase* c, CInstCustom* design) {
    CInstCustom* p = Parent(c);
    return p && p != design && (p->GetInConnFor(c) || p->GetOutConnFor(c));
}

// The output ends a connection into input `in` of c comes from, followed through modules and
// their pins to the components that make the values: "NAME:output".
void Sources(CInstBase* c, int in, CInstCustom* design, std::vector<std::string>* out, int depth = 0) {
    if (depth > 64) return;
    CConnIn* input = c->GetInput(in);
    for (int j = 0; j < input->GetLinkCount(); ++j) {
        CConnOut* from = input->GetLink(j)->m_pOut;
        if (!from) continue;
        CInstBase* o = from->m_pOwner;
        if (IsModule(o)) {
            // Into the module: the Module Output component of that pin.
            auto* m = static_cast<CInstCustom*>(o);
            for (int i = 0; i < m->GetSchematic()->GetCount(); ++i) {
                CInstBase* inner = m->GetSchematic()->GetAt(i);
                if (m->GetOutConnFor(inner) == from) Sources(inner, 0, design, out, depth + 1);
            }
        } else if (Parent(o) && Parent(o) != design && Parent(o)->GetInConnFor(o)) {
            // A Module Input: out to what feeds the module's pin.
            CInstCustom* m = Parent(o);
            CConnIn* pin = m->GetInConnFor(o);
            Sources(m, pin->m_index, design, out, depth + 1);
        } else {
            out->push_back(Name(o) + ":" + std::to_string(from->m_index));
        }
    }
}

// Every component that does work (not a module, not a module's pin) in the module and the modules
// inside it, each with the sources of its inputs; sorted.
void Connections(CInstCustom* m, CInstCustom* design, std::multiset<std::string>* rows) {
    CSchematic* s = m->GetSchematic();
    for (int i = 0; i < s->GetCount(); ++i) {
        CInstBase* c = s->GetAt(i);
        if (IsModule(c)) {
            Connections(static_cast<CInstCustom*>(c), design, rows);
            continue;
        }
        if (IsPinInside(c, design)) continue;
        std::string row = Name(c) + " <-";
        for (int k = 0; k < c->GetInputCount(); ++k) {
            std::vector<std::string> from;
            Sources(c, k, design, &from);
            std::sort(from.begin(), from.end());
            row += " [" + std::to_string(k) + ":";
            for (const auto& f : from) row += " " + f;
            row += "]";
        }
        rows->insert(row);
    }
}

// The text with every `from` replaced by `to`.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

int Compare(const char* beforePath, const char* afterPath, const std::string& oldName, const std::string& newName,
            const std::string& a, const std::string& b) {
    kv::MessageSink::SetQuiet(true);
    if (!kv::wnd::Init(kv::wnd::BackendKind::Headless)) return 1;
    int failures = 0;
    auto fail = [&](const std::string& what) {
        fprintf(stderr, "session_probe: %s\n", what.c_str());
        ++failures;
    };
    {
        CSynth before, after;
        CInstCustom* d0 = Load(before, beforePath);
        CInstCustom* d1 = Load(after, afterPath);
        if (!d0 || !d1) return 1;
        if (d0->m_caption != d1->m_caption) fail("the design's title changed");

        // The design's own components: those of before, the renamed one with its new title, less A
        // and B, and one new module.
        std::multiset<std::string> top0, top1;
        CInstCustom* made = nullptr;
        int renamed = 0;
        for (int i = 0; i < d0->GetSchematic()->GetCount(); ++i) {
            CInstBase* c = d0->GetSchematic()->GetAt(i);
            if (c->m_caption == oldName.c_str()) renamed++;
            top0.insert(c->m_caption == oldName.c_str() ? Replace(Name(c), "\"" + oldName + "\"", "\"" + newName + "\"")
                                                          : Name(c));
        }
        if (renamed != 1) fail("the design before holds " + std::to_string(renamed) + " components titled \"" + oldName + "\", not one");
        for (int i = 0; i < d1->GetSchematic()->GetCount(); ++i) {
            CInstBase* c = d1->GetSchematic()->GetAt(i);
            top1.insert(Name(c));
            if (IsModule(c) && !made) {
                auto* m = static_cast<CInstCustom*>(c);
                std::multiset<std::string> inside;
                for (int j = 0; j < m->GetSchematic()->GetCount(); ++j)
                    if (!IsPinInside(m->GetSchematic()->GetAt(j), d1)) inside.insert(Name(m->GetSchematic()->GetAt(j)));
                if (inside == std::multiset<std::string>{NameOf(a), NameOf(b)}) made = m;
            }
        }
        if (!made) {
            fail("no module of the design holds exactly " + NameOf(a) + " and " + NameOf(b));
        } else {
            // Take the made module out and put its two components in: the rest is as before.
            top1.erase(top1.find(Name(made)));
            for (int j = 0; j < made->GetSchematic()->GetCount(); ++j)
                if (!IsPinInside(made->GetSchematic()->GetAt(j), d1)) top1.insert(Name(made->GetSchematic()->GetAt(j)));
        }
        for (const auto& n : top0)
            if (top1.count(n) < top0.count(n)) fail("lost: " + n);
        for (const auto& n : top1)
            if (top0.count(n) < top1.count(n)) fail("not in the design before: " + n);

        // Every connection, followed through the modules, as before (with the new title).
        std::multiset<std::string> c0, c1;
        Connections(d0, d0, &c0);
        Connections(d1, d1, &c1);
        std::multiset<std::string> renamedRows;
        for (const auto& r : c0) renamedRows.insert(Replace(r, "\"" + oldName + "\"", "\"" + newName + "\""));
        for (const auto& r : renamedRows)
            if (c1.count(r) < renamedRows.count(r)) fail("connections lost: " + r);
        for (const auto& r : c1)
            if (renamedRows.count(r) < c1.count(r)) fail("connections not there before: " + r);
        if (failures == 0)
            printf("the saved design is the one before with \"%s\" renamed \"%s\" and a module of %s and %s: "
                   "%zu components and their connections as before\n",
                   oldName.c_str(), newName.c_str(), NameOf(a).c_str(), NameOf(b).c_str(), c1.size());
    }
    kv::wnd::Shutdown();
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "session_probe: wrong command line (see the head of tests/editor/session_probe.cpp)\n");
        return 2;
    }
    const std::string what = argv[1];
    if (what == "layout" && argc == 5) return Layout(argv[2], atoi(argv[3]), atoi(argv[4]));
    if (what == "compare" && argc == 8) return Compare(argv[2], argv[3], argv[4], argv[5], argv[6], argv[7]);
    return ScreenCommand(argc, argv);
}
