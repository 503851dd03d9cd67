// The "Create VST" export of a module.
#include "engine/module/ModuleExport.h"
#include <cstdlib>
#include <ctime>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <algorithm>
#include "catalogue/PinSymbol.h"
#include "engine/AppSettings.h"
#include "engine/ComponentRoles.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/InstCustom.h"
#include "engine/PluginApp.h"
#include "engine/PluginHeader.h"
#include "engine/Registry.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "platform/mfc/file.h"
#include "platform/win/modulepath.h"
#include "platform/win/msgsink.h"
#include "platform/win/rand.h"

namespace {
// Writes a module out as a plug-in file. Starting values come from the module and an information
// component inside it, the registered dialog lets the user settle them, and WriteExport stores a
// header and the module in memory and appends that to a copy of a template library. The synth
// remembers the module and name last exported, so the next run starts from them. SetExportDialog
// has to be called first, since without a dialog the export ends at once.
CExportDialog* g_pExportDialog = nullptr;

const int kPluginInfoType = 427;
const int kMidiType = 4;
const int kMonoType = 7;
// Ends the program count even if the table keeps answering, and keeps it well inside the 16-bit
// header field.
const int kMaxPrograms = 10000;

// One MIDI input and two Mono outputs: an instrument.
bool IsMidiInStereoOut(CInstCustom* m) {
    // The counts are tested first, so the fixed pin indexes below exist.
    if (m->GetInputCount() != 1 || m->GetOutputCount() != 2) return false;
    CPinSymbolIn* in = m->GetInput(0)->m_pPin;
    CPinSymbolOut* a = m->GetOutput(0)->m_pPin;
    CPinSymbolOut* b = m->GetOutput(1)->m_pPin;
    return in && a && b && in->m_typeId == kMidiType && a->m_typeId == kMonoType && b->m_typeId == kMonoType;
}

// Searches only the module's direct children, in schematic order, and gives the first match or
// null. A module without a schematic has no match.
CInstBase* FindChild(CInstCustom* m, int typeId) {
    CSchematic* s = m->GetSchematic();
    for (int i = 0; s && i < s->GetCount(); i++)
        if (s->GetAt(i)->GetTypeId() == typeId) return s->GetAt(i);
    return nullptr;
}

// The module's Preset Manager, else the first one in its child modules.
CInstBase* FindPresetManager(CInstCustom* m) {
    // The module's own manager wins; otherwise the search goes depth first, finishing one child
    // module before looking at the next.
    if (m->m_pPresetManager) return m->m_pPresetManager;
    CSchematic* s = m->GetSchematic();
    for (int i = 0; s && i < s->GetCount(); i++)
        if (s->GetAt(i)->IsModule())
            if (CInstBase* found = FindPresetManager(static_cast<CInstCustom*>(s->GetAt(i)))) return found;
    return nullptr;
}

// A missing input gives an empty text, which the callers take as no value and so keep what they
// had.
CString InputText(CInstBase* c, int i) {
    CString text;
    if (i < c->GetInputCount()) c->GetInput(i)->R2L_GetString(&text, c->NextId());
    return text;
}

bool IsForbiddenIdChar(int c) { return c == ' ' || c == '!' || c == '"' || c == '%' || c == '&' || c == '<' || c == '>'; }

// A file name that stays inside its folder: not empty, no separator, not "." or "..".
bool IsPlainFileName(const CString& name) {
    if (name.IsEmpty() || name == "." || name == "..") return false;
    return name.Find('/') < 0 && name.Find('\\') < 0;
}
}  // namespace

void SetExportDialog(CExportDialog* dialog) { g_pExportDialog = dialog; }
CExportDialog* GetExportDialog() { return g_pExportDialog; }

// The same seed gives the same four characters, as the generator is seeded anew on each call.
CString NewUniqueIdFromSeed(unsigned seed) {
    kv::SRand(seed);
    // q is single precision, just below 1/32767, so the largest draw stays below 125.
    const double q = double(1.0f / 32767.0f);
    // One byte more than is filled, so the text stays terminated.
    char id[5] = {};
    for (int k = 0; k < 4; k++) {
        int c;
        do {
            // Maps a draw to a character from 32 up. A draw of 0 gives 32, a space, which is
            // refused and drawn again; 16384 gives about 78.5, cut to 78, the letter N.
            c = int(double(kv::Rand()) * q * 93.0 + 32.0);
        } while (IsForbiddenIdChar(c));
        id[k] = char(c);
    }
    return CString(id);
}

CString NewUniqueId() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm utc;
    time_t seconds = tv.tv_sec;
    gmtime_r(&seconds, &utc);
    // Minutes, seconds and milliseconds side by side in decimal: 12 min 34.567 s gives 1234567.
    // The largest value, 5959999, fits easily.
    unsigned seed = unsigned((utc.tm_min * 100 + utc.tm_sec) * 1000 + int(tv.tv_usec / 1000));
    return NewUniqueIdFromSeed(seed);
}

CExportValues InitialExportValues(CInstCustom* m) {
    CExportValues v;
    if (!m) return v;
    CSynth* synth = m->m_pSynth;
    // The earlier export name is used only if this same module was the last one exported;
    // otherwise the caption serves.
    v.name = synth && synth->m_pExportedModule == m ? synth->m_exportName : m->m_caption;
    v.kind = IsMidiInStereoOut(m) ? 1 : 0;
    if (CInstBase* info = FindChild(m, kPluginInfoType)) {
        // Numbers are taken only from a linked input, because an unlinked one would also yield a
        // number and there is no empty value to tell it apart. The texts below are tested for
        // being empty instead.
        if (info->GetInputCount() > 0 && info->GetInput(0)->GetLinkCount() > 0)
            v.kind = info->GetInput(0)->R2L_GetInt(info->NextId()) != 0 ? 1 : 0;
        CString text = InputText(info, 1);
        if (!text.IsEmpty()) v.name = text;
        text = InputText(info, 2);
        if (!text.IsEmpty()) v.vendor = text;
        if (info->GetInputCount() > 3 && info->GetInput(3)->GetLinkCount() > 0) {
            text.Format("%d", info->GetInput(3)->R2L_GetInt(info->NextId()));
            if (!text.IsEmpty()) v.version = text;
        }
        text = InputText(info, 4);
        if (!text.IsEmpty()) v.folder = text;
        text = InputText(info, 5);
        if (!text.IsEmpty()) v.uniqueId = text;
    }
    return v;
}

// Accepts the same characters the generator can produce: above the space, below 125 and not among
// the forbidden ones.
bool IsUniqueIdChar(int c) { return c > ' ' && c < 125 && !IsForbiddenIdChar(c); }

void CountProgramsAndParameters(CInstCustom* m, int& programs, int& params) {
    // Both counts are cleared before the first return, so callers get 0 and 0 for a null module or
    // one without a preset manager.
    programs = params = 0;
    if (!m) return;
    if (CInstBase* manager = FindPresetManager(m)) {
        // The programs have no count to ask for, so they are counted by asking for names from
        // index 0 until one fails.
        if (auto* table = RoleOf<CProgramsAndParameters>(manager)) {
            CString name;
            while (programs < kMaxPrograms && table->GetProgramNameIndexed(0, programs, name)) programs++;
            params = table->CountParameters();
        }
    }
}

namespace {
const char kTemplateName[] = "korvalumen.so";

bool IsFile(const CString& path) {
    // Follows symbolic links and accepts regular files only, so a folder of the same name does not
    // pass.
    struct stat st;
    return !path.IsEmpty() && stat(path.GetString(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder with "." and ".." resolved when it exists; as given otherwise.
CString Resolved(const CString& folder) {
    char resolved[PATH_MAX];
    return realpath(folder.GetString(), resolved) ? CString(resolved) : folder;
}
}  // namespace

std::vector<CString> ExportTemplateCandidates() {
    std::vector<CString> paths;
    auto add = [&](const CString& folder) {
        const CString path = folder + "/" + kTemplateName;
        // The folder is tested and not the path, which is never empty once the file name is added.
        // Paths already listed are skipped, keeping the first and so its rank.
        if (!folder.IsEmpty() && std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
    };
    // The order is the order of preference: beside the running module, then the plugin folder
    // relative to it, then the install folder. Without a module path only the last remains.
    if (!kv::GetModulePath().IsEmpty()) {
        const CString here = kv::GetModuleFolder();
        add(here);
        add(Resolved(here + "/../../plugin"));
    }
    add(GetInstallFolder());
    return paths;
}

CString GetExportTemplatePath() {
    const std::vector<CString> paths = ExportTemplateCandidates();
    for (const CString& path : paths)
        if (IsFile(path)) return path;
    // With no file found it still gives a path, so the caller has to test that the file exists.
    return paths.empty() ? CString(kTemplateName) : paths.front();
}

int WriteExport(CInstCustom* m, const CExportValues& v) {
    if (!m) return kBundleNothingToDo;
    if (CSynth* synth = m->m_pSynth) {
        // Recorded before anything is written, so the chosen name is offered again even after a
        // failed export.
        synth->m_pExportedModule = m;
        synth->m_exportName = v.name;
    }
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);

    CMemFile design(1024);
    try {
        CArchive ar(&design, CArchive::store, 4096);
        CPluginHeader header;
        int programs = 0, params = 0;
        CountProgramsAndParameters(m, programs, params);
        header.numPrograms = WORD(programs);
        header.numParams = WORD(params);
        header.uniqueId = v.uniqueId;
        header.instrument = v.kind == 1 ? 1 : 0;
        header.zoom = m->m_pParent ? m->m_pParent->GetZoom() : 1.0f;
        header.effectName = v.name;
        header.vendor = v.vendor;
        // atoi reads leading digits only, so "1.2" is stored as 1 and text without a number as 0.
        header.vendorVersion = atoi(v.version);
        header.day = WORD(utc.tm_mday);
        // The month in tm counts from 0 and the year from 1900, hence the additions; December is
        // 11 and is stored as 12.
        header.month = WORD(utc.tm_mon + 1);
        header.year = WORD(utc.tm_year + 1900);
        // The header goes in front of the module data, and a reader has to take them in this
        // order.
        header.Write(ar);
        m->Save(ar);
        // The archive buffers its output, so it is flushed and closed before the memory file is
        // read.
        ar.Flush();
        ar.Close();
    } catch (CException* e) {
        // The exception was caught by pointer and has to be released by its own Delete.
        e->Delete();
        design.Close();
        return kBundleWriteError;
    }
    // Writing left the position at the end; the bundle is to read from the start.
    design.SeekToBegin();

    int result = kBundleNotCopied;
    // The name becomes part of the target path, so one with a separator in it would lead to
    // another folder; no copy is attempted for it.
    if (IsPlainFileName(v.name)) {
        CFileBundle bundle;
        bundle.Reset();
        bundle.AddEntry(&design, "mod.vst");
        const CString folder = v.folder.IsEmpty() ? GetAppSettings()->m_sPluginsFolder : v.folder;
        CString target = folder + "/" + v.name + ".so";
        const CString source = GetExportTemplatePath();
        if (!IsFile(source)) {
            design.Close();
            CString text;
            text.Format("The plug-in template %s was not found, so %s.so was not written.\n\nLooked for it at:",
                        kTemplateName, v.name.GetString());
            for (const CString& path : ExportTemplateCandidates()) text += "\n" + path;
            AfxMessageBox(text, MB_ICONWARNING);
            // Leaves here because the user has already been told the cause; going on would add the
            // message about overwriting.
            return kBundleNotCopied;
        }
        result = bundle.AppendToCopy(source, target);
    }
    design.Close();
    if (result == kBundleNothingToDo) {
        AfxMessageBox("NOTHING_TO_DO");
    } else if (result == kBundleNotCopied) {
        CString text;
        text.Format("Korvalumen can't overwrite the %s plug-in file because\nit is being used by another "
                    "application.\n\n",
                    v.name.GetString());
        text += "If you have the plug-in open in your VST host then\neither close the plug-in or exit the host "
                "application\nand try again";
        AfxMessageBox(text, MB_ICONWARNING);
    }
    return result;
}

// A false result from the dialog leaves the module and the synth's export record unchanged, since
// WriteExport is the first step that stores anything.
void CInstCustom::CreateExport() {
    CExportDialog* dialog = GetExportDialog();
    if (!dialog) return;
    CExportValues values = InitialExportValues(this);
    if (!dialog->Run(values)) return;
    WriteExport(this, values);
}
