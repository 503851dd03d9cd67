// "Create VST": the export's first values, the unique-ID generator, and the whole road: a design
// opened in the editor, its module exported through the selection command, and the plug-in file
// loaded and played by the command-line host.
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "components/io/VstParams.h"
#include "engine/AppSettings.h"
#include "engine/ComponentRoles.h"
#include "engine/Factory.h"
#include "engine/PluginApp.h"
#include "engine/PluginHeader.h"
#include "engine/module/ModuleExport.h"
#include "platform/mfc/file.h"
#include "platform/win/modulepath.h"
#include "platform/win/registry.h"
#include "tests/editor/editor_fixture.h"

using namespace edtest;

namespace {
std::string g_dir;

// A folder of its own for the settings, made before anything reads them.
struct ExportEnvironment {
    ExportEnvironment() {
        char tmpl[] = "/tmp/kv-export-XXXXXX";
        g_dir = mkdtemp(tmpl);
        setenv("KORVALUMEN_CONFIG_DIR", (g_dir + "/config").c_str(), 1);
    }
    ~ExportEnvironment() { std::system(("rm -rf " + g_dir).c_str()); }
} g_exportEnvironment;

std::string RunCommand(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    *status = pclose(p);
    return out;
}

// Answers the export dialog with fixed values.
class FixedDialog : public CExportDialog {
public:
    bool Run(CExportValues& v) override {
        seen = v;
        runs++;
        if (cancel) return false;
        v.name = "EditorExport";
        v.uniqueId = "EdEx";
        v.vendor = "Korvalumen Tests";
        v.version = "3";
        v.folder = (g_dir + "/plugins").c_str();
        return true;
    }
    CExportValues seen;
    int runs = 0;
    bool cancel = false;
};

// Makes the built plug-in library the export's template: its folder becomes the install folder.
void UseBuiltLibraryAsTemplate() {
    std::string library = KV_PLUGIN_LIBRARY;
    std::string folder = library.substr(0, library.rfind('/'));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Ombrisk\\korvalumen_0_9_5", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(key, "Install Folder", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                  DWORD(folder.size() + 1));
    RegCloseKey(key);
    ASSERT_EQ(GetExportTemplatePath(), CString((folder + "/korvalumen.so").c_str()));
}

}  // namespace

TEST(ExportTest, UniqueIdsAvoidTheForbiddenCharacters) {
    for (unsigned seed = 0; seed < 2000; seed++) {
        CString id = NewUniqueIdFromSeed(seed);
        ASSERT_EQ(id.GetLength(), 4);
        for (int i = 0; i < 4; i++) {
            const int c = static_cast<unsigned char>(id[i]);
            EXPECT_GE(c, 32);
            EXPECT_LE(c, 124);
            EXPECT_EQ(CString(" !\"%&<>").Find(char(c)), -1) << seed;
        }
    }
    EXPECT_EQ(NewUniqueIdFromSeed(7), NewUniqueIdFromSeed(7));
}

TEST_F(EditorTest, TheExportStartsFromTheModulesNameAndPins) {
    CInstCustom* m = static_cast<CInstCustom*>(Add(kModule, 10, 10));
    m->m_caption = "Filter";
    CExportValues v = InitialExportValues(m);
    EXPECT_EQ(v.name, "Filter");
    EXPECT_EQ(v.kind, 0);
    AddTo(m, 73, 2, 2);   // one MIDI input
    AddTo(m, 76, 20, 2);  // and two Mono outputs: an instrument
    AddTo(m, 76, 20, 6);
    m->UpdateBoxSize();
    EXPECT_EQ(InitialExportValues(m).kind, 1);
    // The name exported last time is offered again for the same module.
    m_synth->m_pExportedModule = m;
    m_synth->m_exportName = "Filter II";
    EXPECT_EQ(InitialExportValues(m).name, "Filter II");
}

TEST_F(EditorTest, CreateVstWritesAPluginFileThatTheHostPlays) {
    ASSERT_TRUE(mkdir((g_dir + "/plugins").c_str(), 0755) == 0 || errno == EEXIST);
    UseBuiltLibraryAsTemplate();

    int status = -1;
    const std::string design = g_dir + "/design.bin";
    RunCommand(std::string(KV_MKDESIGN) + " --out " + design, &status);
    ASSERT_EQ(status, 0);
    CInstCustom* synthModule = LoadDesignFile(m_synth, design);
    ASSERT_NE(synthModule, nullptr);
    m_mod->GoToParent();
    m_mod->GoToParent();
    Select({synthModule});

    FixedDialog dialog;
    CExportDialog* previous = GetExportDialog();
    SetExportDialog(&dialog);
    std::vector<short> codes = m_mod->BuildCommandList();
    const int position = int(std::find(codes.begin(), codes.end(), 10) - codes.begin());
    ASSERT_LT(position, int(codes.size()));
    dialog.cancel = true;
    m_wnd->DoSelectionCommand(position);
    EXPECT_EQ(m_synth->m_pExportedModule, nullptr);
    dialog.cancel = false;
    m_wnd->DoSelectionCommand(position);
    SetExportDialog(previous);
    EXPECT_EQ(dialog.runs, 2);
    // One MIDI input and two Mono outputs: offered as an instrument, and exported as offered it plays.
    EXPECT_EQ(dialog.seen.kind, 1);
    const std::string plugin = g_dir + "/plugins/EditorExport.so";
    struct stat st;
    ASSERT_EQ(stat(plugin.c_str(), &st), 0);
    EXPECT_EQ(m_synth->m_pExportedModule, synthModule);

    std::string out = RunCommand(std::string(KV_KVHOST) + " " + plugin +
                              " --play 1 --midi 0.1:60:100:0.5 --wav " + g_dir + "/out.wav 2>&1",
                          &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("unique ID: 'EdEx'"), std::string::npos) << out;
    EXPECT_NE(out.find("kind: synth"), std::string::npos) << out;
    EXPECT_NE(out.find("effect name: EditorExport"), std::string::npos) << out;
    EXPECT_NE(out.find("vendor: Korvalumen Tests"), std::string::npos) << out;
    EXPECT_NE(out.find("vendor version: 3"), std::string::npos) << out;
    size_t peak = out.find("output 0: peak ");
    ASSERT_NE(peak, std::string::npos) << out;
    EXPECT_GT(atof(out.c_str() + peak + 15), 0.01) << out;
}

TEST_F(EditorTest, ANameThatWouldLeaveTheFolderIsRefused) {
    CInstCustom* m = static_cast<CInstCustom*>(Add(kModule, 10, 10));
    CExportValues v;
    v.name = "../outside";
    v.uniqueId = "EdEx";
    v.folder = (g_dir + "/plugins").c_str();
    kv::MessageSink::Clear();
    EXPECT_EQ(WriteExport(m, v), kBundleNotCopied);
    struct stat st;
    EXPECT_NE(stat((g_dir + "/outside.so").c_str(), &st), 0);
    ASSERT_FALSE(kv::MessageSink::Messages().empty());
    EXPECT_NE(kv::MessageSink::Messages().back().find("can't overwrite the ../outside plug-in"), std::string::npos);
}

// A design a plug-in may be running is exported with the count of its parameters as they are
// now, while the running table, which the host addresses by index, stays as it was built.
TEST_F(EditorTest, TheExportCountsTheParametersWithoutRenumberingTheRunningTable) {
    ASSERT_TRUE(mkdir((g_dir + "/plugins").c_str(), 0755) == 0 || errno == EEXIST);
    UseBuiltLibraryAsTemplate();
    CInstCustom* m = static_cast<CInstCustom*>(Add(kModule, 10, 10));
    CInstBase* manager = AddTo(m, 190, 2, 2);
    auto* programs = RoleOf<CProgramsAndParameters>(manager);
    ASSERT_NE(programs, nullptr);
    auto* first = dynamic_cast<CInstVstParamBase*>(AddTo(m, 189, 10, 2));
    ASSERT_NE(first, nullptr);
    m->CreateLink(manager, first, 0, 0);
    programs->BuildParameterTable();
    ASSERT_EQ(programs->GetParameterCount(), 1);
    // A second parameter joins the design after the table was built.
    auto* second = dynamic_cast<CInstVstParamBase*>(AddTo(m, 189, 10, 6));
    ASSERT_NE(second, nullptr);
    m->CreateLink(manager, second, 0, 0);
    EXPECT_EQ(programs->CountParameters(), 2);

    CExportValues v;
    v.name = "CountedExport";
    v.uniqueId = "EdCt";
    v.folder = (g_dir + "/plugins").c_str();
    ASSERT_EQ(WriteExport(m, v), kBundleSuccess);
    EXPECT_EQ(programs->GetParameterCount(), 1);
    EXPECT_EQ(first->GetParamIndex(), 0);
    EXPECT_EQ(second->GetParamIndex(), -1) << "the export numbered a parameter of the running design";

    int status = -1;
    std::string out = RunCommand(std::string(KV_KVHOST) + " " + g_dir + "/plugins/CountedExport.so 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("parameters: 2"), std::string::npos) << out;
}

// The tools of the build find the built plug-in library as the template: beside the running
// program there is none, the build's "plugin" folder has it.
TEST(ExportTest, TheTemplateIsFoundInTheBuildsPluginFolder) {
    const std::vector<CString> paths = ExportTemplateCandidates();
    ASSERT_GE(paths.size(), 2u);
    EXPECT_EQ(paths[0], kv::GetModuleFolder() + "/korvalumen.so");
    std::string library = KV_PLUGIN_LIBRARY;
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(library.substr(0, library.rfind('/')).c_str(), resolved), nullptr);
    EXPECT_EQ(paths[1], CString(resolved) + "/korvalumen.so");
    EXPECT_EQ(GetExportTemplatePath(), paths[1]);
}
