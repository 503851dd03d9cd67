/*
 * Sets up, plays and stores small plug-in designs for the hosting tests. InstallFolder redirects a
 * process-wide environment variable and the install folder setting for as long as it lives, so it
 * has to exist before a plug-in is loaded by file name. Player compiles a graph and then pulls
 * blocks from it; its measurements run on the same engine, so each one starts where the last
 * stopped. DesignBuilder assembles a module in its own engine, and WriteHostingDesign uses it to
 * produce a finished file. The record functions pass components through archives in memory, with
 * the type id at the front of the record.
 */
#include "tests/hosting/hosting_fixture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "catalogue/Symbol.h"
#include "components/io/hosting/VstPlugin.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/Link.h"
#include "engine/Registry.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"
#include "platform/win/registry.h"

namespace hostingtest {

namespace {
// The root comes last because rmdir removes only empty folders. A folder that does not exist is
// passed over, as opendir gives null and the result of rmdir is ignored.
void RemoveTree(const std::string& path)
{
    // Only what the tests made: files one level below the folders, then the folders.
    for (const char* sub : {"/VST", "/KVPlugins", ""}) {
        const std::string dir = path + sub;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                if (name == "." || name == "..") continue;
                unlink((dir + "/" + name).c_str());
            }
            closedir(d);
        }
        rmdir(dir.c_str());
    }
}
}  // namespace

// ---- InstallFolder ----

InstallFolder::InstallFolder()
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char root[] = "/tmp/kv_hosting_XXXXXX";
    EXPECT_NE(mkdtemp(root), nullptr);
    m_root = root;
    mkdir(Vst().c_str(), 0755);
    mkdir(Own().c_str(), 0755);
    char config[] = "/tmp/kv_hosting_config_XXXXXX";
    EXPECT_NE(mkdtemp(config), nullptr);
    m_config = config;
    // The old value is copied because setenv may invalidate the pointer from getenv. The flag
    // keeps a variable that was unset apart from one that was set but empty.
    if (const char* old = getenv("KORVALUMEN_CONFIG_DIR")) {
        m_hadConfig = true;
        m_savedConfig = old;
    }
    // This has to come before the registry calls, so that the key lands in the temporary settings
    // store.
    setenv("KORVALUMEN_CONFIG_DIR", m_config.c_str(), 1);

    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Ombrisk\\korvalumen_0_9_5", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size of REG_SZ data includes the terminating zero, hence the + 1.
    EXPECT_EQ(RegSetValueEx(key, "Install Folder", 0, REG_SZ, reinterpret_cast<const BYTE*>(m_root.c_str()),
                            DWORD(m_root.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // Reads the setting back through the program's own function, so a wrong key or value name
    // shows up here and not as a plug-in that fails to load.
    EXPECT_STREQ(ReadInstallFolder(), m_root.c_str());
}

InstallFolder::~InstallFolder()
{
    RemoveTree(m_root);
    if (DIR* d = opendir(m_config.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") unlink((m_config + "/" + name).c_str());
        }
        closedir(d);
    }
    rmdir(m_config.c_str());
    // Puts the environment back as it was, so that later tests in the process do not look in the
    // deleted folder.
    if (m_hadConfig)
        setenv("KORVALUMEN_CONFIG_DIR", m_savedConfig.c_str(), 1);
    else
        unsetenv("KORVALUMEN_CONFIG_DIR");
}

bool InstallFolder::Copy(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return Write(to, bytes.str());
}

// Replaces an existing file. If the file cannot be opened, the stream is already in a failed
// state, the output does nothing and the result is false.
bool InstallFolder::Write(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return bool(out);
}

// ---- Player ----

void Player::Compile()
{
    // The Mono Outs are relinked before the compile. The buffers are sized here, one of m_block
    // samples for each Mono Out, so a design that gains an output needs Compile() again before
    // Block().
    for (CInstBase* out : m_g.synth.m_monoOuts) out->L2R_ReLink(m_g.Id(), 0);
    m_g.synth.CompilePlugin(1);
    m_out.assign(m_g.synth.m_monoOuts.size(), std::vector<float>(size_t(m_block), 0.0f));
}

// The returned reference is to the player's own buffers, which the next call fills again; copy the
// samples to compare two blocks.
const std::vector<std::vector<float>>& Player::Block()
{
    std::vector<float*> outputs;
    for (auto& channel : m_out) outputs.push_back(channel.data());
    m_g.synth.RunBlock(m_block, outputs.empty() ? nullptr : outputs.data(), 0, 1, 1, int(outputs.size()));
    return m_out;
}

// Squares are summed in double and divided by the number of samples: a steady 0.5 gives a mean
// square of 0.25 and a level of 0.5. At least one measured block is needed, and a channel out of
// range throws.
double Player::Level(int channel, int settle, int measured)
{
    for (int b = 0; b < settle; b++) Block();
    double sum = 0;
    for (int b = 0; b < measured; b++)
        for (float s : Block().at(size_t(channel))) sum += double(s) * s;
    return std::sqrt(sum / (double(measured) * m_block));
}

int Player::RisingCrossings(int channel, int blocks)
{
    int crossings = 0;
    // Kept across blocks, so a crossing at a block border counts. The samples -0.2, 0, 0.3 count
    // once, at the 0; a signal that starts at 0 and rises does not count.
    float last = 0.0f;
    for (int b = 0; b < blocks; b++)
        for (float s : Block().at(size_t(channel))) {
            if (last < 0.0f && s >= 0.0f) crossings++;
            last = s;
        }
    return crossings;
}

// ---- recorders ----

MidiLog::MidiLog(CSynth* synth, CInstCustom* parent)
    : CInstBase(synth, parent, dsptest::MakeSymbol({PinCode::Midi}, {}), 0, 0)
{
}

// The symbol's String outputs and the texts share one count, so output n serves texts[n]. An
// output beyond it throws in R2L_GetString.
Texts::Texts(CSynth* synth, CInstCustom* parent, int count)
    : CInstBase(synth, parent, dsptest::MakeSymbol({}, std::vector<int>(size_t(count), PinCode::String)), 0, 0),
      texts(size_t(count))
{
}

CString* Texts::R2L_GetString(CString* result, int, int out, CInstBase*)
{
    *result = texts.at(size_t(out)).c_str();
    return result;
}

// Without WS_VISIBLE the window is created hidden, while IsVisible() still answers true to the
// design.
EditorWindow::EditorWindow() { m_wnd.CreateEx(0, nullptr, "Editor", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr); }

EditorWindow::~EditorWindow()
{
    if (m_wnd.m_hWnd) m_wnd.DestroyWindow();
}

// ---- designs ----

DesignBuilder::DesignBuilder()
{
    module = static_cast<CInstCustom*>(CreateComponent(&synth, synth.m_pRootModule, 1, 10, 10));
    // Creating a component with a parent does not replace this step: it is added to the parent's
    // schematic separately, as in Place().
    synth.m_pRootModule->GetSchematic()->AddComponent(module);
}

// Positions are cut to a byte, so keep them within 0 to 255. Null comes back when no component of
// the type can be created.
CInstBase* DesignBuilder::Place(short type, int x, int y, const char* caption)
{
    CInstBase* c = CreateComponent(&synth, module, type, BYTE(x), BYTE(y));
    if (!c) return nullptr;
    c->m_caption = caption;
    module->GetSchematic()->AddComponent(c);
    return c;
}

CInstBase* DesignBuilder::Value(short type, const char* text)
{
    CInstBase* c = Place(type, 2, 12);
    CStringArray values;
    values.Add(text);
    if (c) c->SetValueStrings(values);
    return c;
}

void DesignBuilder::Connect(CInstBase* from, int out, CInstBase* to, int in)
{
    module->CreateLink(from, to, out, in);
    CSchematic* s = module->GetSchematic();
    // CreateLink's result is not used; the new link is taken as the last in the schematic, so
    // nothing may add another link in between. Then the output end is notified before the input
    // end.
    CLink* link = s->GetLinkAt(s->GetLinkCount() - 1);
    link->m_pOut->OnLinksChanged();
    link->m_pIn->OnLinkAttached();
}

bool DesignBuilder::Write(const std::string& path)
{
    module->UpdateBoxSize();
    CFile file;
    if (!file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite)) return false;
    CArchive ar(&file, CArchive::store);
    module->Save(ar);
    // The archive buffers its data and must be closed while the file is still open.
    ar.Close();
    file.Close();
    return true;
}

bool WriteHostingDesign(const std::string& path, short inputType, int links, const char* file,
                        const std::function<void(CInstVSTPlugin*)>& prepare)
{
    DesignBuilder d;
    CInstBase* in = d.Place(inputType, 2, 2, "In");
    auto* p = static_cast<CInstVSTPlugin*>(d.Place(140, 10, 2));
    if (!p->LoadPlugin(file)) {
        ADD_FAILURE() << file << ": " << AllMessages();
        return false;
    }
    CInstBase* out = d.Place(76, 30, 2, "Out");  // the module's Mono output
    // One source feeds several inputs: with links = 2, output 0 of "In" goes to inputs 0 and 1 of
    // the plug-in.
    for (int k = 0; k < links; k++) d.Connect(in, 0, p, k);
    d.Connect(p, 0, out, 0);
    // Runs after linking and before writing, so whatever it changes in the component can go into
    // the file.
    if (prepare) prepare(p);
    return d.Write(path);
}

// ---- records ----

std::vector<BYTE> SaveRecord(CInstBase* c)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        c->Save(ar);
        // Closing flushes the archive into the memory file; before that, its data and length could
        // be incomplete.
        ar.Close();
    }
    return std::vector<BYTE>(file.GetData(), file.GetData() + file.GetLength());
}

CInstBase* LoadRecord(Graph& g, const std::vector<BYTE>& record)
{
    // The memory file takes a pointer to writable bytes, so it works on a copy that outlives it
    // and leaves the caller's record alone.
    std::vector<BYTE> copy(record);
    CMemFile file(copy.data(), unsigned(copy.size()), 0);
    CArchive ar(&file, CArchive::load);
    WORD typeId = 0;
    // The type id must be taken off first: it decides which component to create, and Load()
    // continues from the bytes after it.
    ar >> typeId;
    CInstBase* c = CreateComponent(&g.synth, &g.module, short(typeId), 0, 0);
    if (!c) return nullptr;
    c->Load(ar, GetFileVersion());
    EXPECT_EQ(ar.BytesLeft(), 0u) << "the record is read to its end";
    g.Place(c);
    return c;
}

std::vector<BYTE> SaveModule(CInstCustom& m)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        m.Save(ar);
        ar.Close();
    }
    return std::vector<BYTE>(file.GetData(), file.GetData() + file.GetLength());
}

CInstCustom* LoadModule(Graph& g, const std::vector<BYTE>& record)
{
    std::vector<BYTE> copy(record);
    CMemFile file(copy.data(), unsigned(copy.size()), 0);
    CArchive ar(&file, CArchive::load);
    WORD typeId = 0;
    // Read only to move past the id; the component created is always type 1, so the record must be
    // a module's.
    ar >> typeId;
    auto* m = static_cast<CInstCustom*>(CreateComponent(&g.synth, &g.module, 1, 0, 0));
    m->Load(ar, GetFileVersion());
    g.Place(m);
    return m;
}

bool SavePng(Gdiplus::Bitmap* picture, const std::string& path)
{
    UINT count = 0, size = 0;
    if (!picture || Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok) return false;
    std::vector<Gdiplus::ImageCodecInfo> codecs(count);
    Gdiplus::GetImageEncoders(count, size, codecs.data());
    // Widens byte by byte, which suits ASCII paths only.
    const std::wstring wide(path.begin(), path.end());
    for (const Gdiplus::ImageCodecInfo& codec : codecs)
        if (std::wstring(codec.MimeType) == L"image/png") return picture->Save(wide.c_str(), &codec.Clsid) == Gdiplus::Ok;
    return false;
}

int MessagesWith(const std::string& text)
{
    int n = 0;
    // Each message adds 0 or 1, so one that contains the text twice still counts once.
    for (const std::string& m : kv::MessageSink::Messages()) n += m.find(text) != std::string::npos;
    return n;
}

std::string AllMessages()
{
    std::string all;
    for (const std::string& m : kv::MessageSink::Messages()) all += m + "\n";
    return all;
}

}  // namespace hostingtest
