// Renders the front panel of a design file to a PNG, off screen, as the plug-in's editor
// shows it: the design module drawn with its panel at the panel's place, on the editor's
// background.
//
//   kvpanelpng --design module.bin --out panel.png [--zoom Z]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/Factory.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/win/msgsink.h"

using namespace Gdiplus;

namespace {
const ARGB kBackground = 0xFFD8D8D8;

int Usage() {
    fprintf(stderr, "usage: kvpanelpng --design FILE --out PNG [--zoom Z]\n");
    return 2;
}

const CLSID* PngEncoder() {
    static ImageCodecInfo codecs[8];
    UINT n = 0, size = 0;
    GetImageEncodersSize(&n, &size);
    if (n > 8) n = 8;
    GetImageEncoders(n, size, codecs);
    for (UINT i = 0; i < n; ++i)
        if (std::wstring(codecs[i].MimeType) == L"image/png") return &codecs[i].Clsid;
    return nullptr;
}

// The design module, read from its file into the engine's root module; null on failure.
CInstCustom* LoadDesign(CSynth& synth, const std::string& path) {
    CInstCustom* root = synth.m_pRootModule;
    CInstCustom* module = static_cast<CInstCustom*>(CreateComponent(&synth, root, 1, 10, 10));
    if (!module) return nullptr;
    try {
        CFile file;
        if (!file.Open(path.c_str(), CFile::modeRead)) {
            delete module;
            return nullptr;
        }
        CArchive ar(&file, CArchive::load, 4096);
        WORD typeId = 0;
        ar >> typeId;
        module->Load(ar, GetFileVersion());
        ar.Close();
    } catch (CException* e) {
        e->Delete();
        delete module;
        return nullptr;
    }
    root->GetSchematic()->AddComponent(module);
    synth.RelinkWirelessAll();
    module->AfterLoad();
    synth.RelinkWirelessAll();
    return module;
}
}  // namespace

int main(int argc, char** argv) {
    std::string design, out;
    float zoom = 8.0f;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--design") && i + 1 < argc) design = argv[++i];
        else if (!strcmp(argv[i], "--out") && i + 1 < argc) out = argv[++i];
        else if (!strcmp(argv[i], "--zoom") && i + 1 < argc) zoom = float(atof(argv[++i]));
        else return Usage();
    }
    if (design.empty() || out.empty() || !(zoom >= 1.0f && zoom <= 64.0f)) return Usage();
    kv::MessageSink::SetQuiet(true);
    ULONG_PTR token = 0;
    GdiplusStartupInput input;
    GdiplusStartup(&token, &input, nullptr);

    int result = 1;
    {
        CSynth synth;
        synth.m_pRootModule->SetZoom(zoom);
        CInstCustom* module = LoadDesign(synth, design);
        if (!module) {
            fprintf(stderr, "kvpanelpng: %s cannot be read\n", design.c_str());
        } else if (!module->IsFrontPanelShown()) {
            fprintf(stderr, "kvpanelpng: the design has no front panel\n");
        } else {
            const int width = int(module->GetPanelWidth() * zoom), height = int(module->GetPanelHeight() * zoom);
            Bitmap picture(width > 0 ? width : 1, height > 0 ? height : 1, PixelFormat32bppARGB);
            Graphics g(&picture);
            g.Clear(Color(kBackground));
            g.SetSmoothingMode(SmoothingModeHighQuality);
            g.TranslateTransform(-(module->GetPanelX() + float(module->m_x)) * zoom,
                                 -(module->GetPanelY() + float(module->m_y)) * zoom);
            module->Draw(&g, zoom, nullptr, nullptr);
            const CLSID* png = PngEncoder();
            std::wstring wout(out.begin(), out.end());
            if (png && picture.Save(wout.c_str(), png) == Ok) {
                printf("%s: front panel %d x %d pixels\n", out.c_str(), width, height);
                result = 0;
            } else {
                fprintf(stderr, "kvpanelpng: %s cannot be written\n", out.c_str());
            }
        }
    }
    GdiplusShutdown(token);
    return result;
}
