// The example design's schematic: every component, with its connectors and its caption, keeps to
// a place of its own, so that the editor shows it readable.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Schematic.h"
#include "tests/dsp/run_program.h"
#include "tests/editor/editor_fixture.h"

using namespace edtest;

namespace {
struct Box {
    CInstBase* comp;
    float left, top, right, bottom;  // grid squares
};

// The squares a component covers: its body, its connectors (each two squares across, from its
// corner) and the caption drawn above it.
Box BoxOf(CInstBase* c) {
    const float zoom = 8.f;
    int x = 0, y = 0, w = 0, h = 0;
    c->GetBounds(&x, &y, &w, &h, zoom);
    Box b{c, x / zoom, y / zoom, (x + w) / zoom, (y + h) / zoom};
    auto cover = [&b, c](float px, float py) {
        b.left = std::min(b.left, c->m_x + px);
        b.top = std::min(b.top, c->m_y + py);
        b.right = std::max(b.right, c->m_x + px + 2);
        b.bottom = std::max(b.bottom, c->m_y + py + 2);
    };
    for (int k = 0; k < c->GetInputCount(); k++) cover(float(c->GetInput(k)->m_x), float(c->GetInput(k)->m_y));
    for (int k = 0; k < c->GetOutputCount(); k++) cover(float(c->GetOutput(k)->m_x), float(c->GetOutput(k)->m_y));
    if (!c->m_caption.IsEmpty()) b.top = std::min(b.top, c->m_y - 1.5f);
    return b;
}

std::string Describe(const Box& b) {
    CString name;
    b.comp->GetName(&name);
    char text[160];
    snprintf(text, sizeof text, "%s at (%d, %d) [%g %g %g %g]", name.GetString(), b.comp->m_x, b.comp->m_y, b.left,
             b.top, b.right, b.bottom);
    return text;
}
}  // namespace

TEST_F(EditorTest, TheExampleDesignsComponentsLieApart) {
    char dir[] = "/tmp/kv-layout-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    for (const char* kind : {"synth", "effect"}) {
        const std::string design = std::string(dir) + "/" + kind + ".bin";
        std::vector<std::string> args = {KV_MKDESIGN, "--out", design};
        if (std::string(kind) == "effect") args.push_back("--effect");
        ASSERT_TRUE(dsptest::RunProgram(args));
        CInstCustom* m = LoadDesignFile(m_synth, design);
        ASSERT_NE(m, nullptr);
        std::vector<Box> boxes;
        for (int i = 0; i < m->GetSchematic()->GetCount(); i++) boxes.push_back(BoxOf(m->GetSchematic()->GetAt(i)));
        for (size_t i = 0; i < boxes.size(); i++)
            for (size_t j = i + 1; j < boxes.size(); j++) {
                const Box &a = boxes[i], &b = boxes[j];
                const bool apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
                EXPECT_TRUE(apart) << kind << ": " << Describe(a) << " overlaps " << Describe(b);
            }
        unlink(design.c_str());
    }
    rmdir(dir);
}
