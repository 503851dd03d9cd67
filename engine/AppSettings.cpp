// CAppSettings: defaults and the reading of the settings key.
#include "engine/AppSettings.h"
#include "engine/Registry.h"

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

// Must be constructed before the first GetAppSettings call, because the CAppSettings constructor
// opens the registry through it.
CString g_sSettingsKey("Software\\Ombrisk\\Korvalumen");

namespace {

// How a value is read; see CRegistry for the size rules of each form.
enum class Form {
    Dword,    // at most 4 data bytes
    Flag,     // as Dword; any value other than 0 is 1
    Double,   // at most 8 data bytes holding an f64, kept as f32
    String,   // REG_SZ or REG_EXPAND_SZ of at most 255 bytes with its terminator
    LowWord,  // as Dword, low 16 bits kept
};

// One row of the settings table: value name, member and default. The member's type picks the form.
struct Setting {
    const char* name;
    Form form;
    // Points into the CAppSettings the table was made for, so a row must not outlive that object.
    void* member;
    // A double holds every int32_t exactly, so the integer defaults survive the trip through this
    // field.
    double number = 0;  // default of the numeric forms
    CString text;       // default of the string form

    // The reference parameters bind only to a member of exactly that type, so the form chosen here
    // always agrees with the cast later made from the untyped pointer.
    Setting(const char* n, int32_t& m, int32_t def) : name(n), form(Form::Dword), member(&m), number(def) {}
    Setting(const char* n, BYTE& m, bool def) : name(n), form(Form::Flag), member(&m), number(def) {}
    Setting(const char* n, float& m, double def) : name(n), form(Form::Double), member(&m), number(def) {}
    Setting(const char* n, int16_t& m, int16_t def) : name(n), form(Form::LowWord), member(&m), number(def) {}
    Setting(const char* n, CString& m, const CString& def) : name(n), form(Form::String), member(&m), text(def) {}
};

// Windows keeps plug-ins in a fixed folder; here they live in ~/.vst.
CString DefaultPluginsFolder()
{
    const char* home = getenv("HOME");
    CString h = home ? home : "";
    // An empty HOME is treated like a missing one, and the user database is asked instead.
    if (h.IsEmpty()) {
        struct passwd pw, *res = nullptr;
        char buf[4096];
        // getpwuid_r also returns 0 when the user has no entry and then leaves res null, so both
        // tests are needed. The strings of pw lie in buf, so the path is copied into h before buf
        // goes out of scope.
        if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res)
            h = res->pw_dir;
    }
    return h + "/.vst";
}

// clang-format off
std::vector<Setting> SettingsTable(CAppSettings& s)
{
    // The names are the lookup keys in the registry, so their spelling must stay as it is, odd or
    // not: a renamed row no longer finds its stored value and falls back. The table is built anew
    // on each call; the constructor uses its defaults, while Read uses only name, form and member.
    return {
        // value name                      member                         default
        {"Toolbox Width",                  s.m_nToolboxWidth,             285},
        {"Toolbox Prev Width",             s.m_nToolboxPrevWidth,         -1},
        {"Navigator Width",                s.m_nNavigatorWidth,           170},
        {"Navigator Prev Width",           s.m_nNavigatorPrevWidth,       -1},
        {"Order by Group",                 s.m_bOrderByGroup,             true},
        {"Show Modules",                   s.m_bShowModules,              true},
        {"Show Primitives",                s.m_bShowPrimitives,           true},
        {"Advanced Mode",                  s.m_bAdvancedMode,             true},
        {"Drag Select Enclose",            s.m_bDragSelectEnclose,        true},
        {"Right-click Out of Module",      s.m_bRightClickOutOfModule,    false},
        {"Enable Auto Recovery",           s.m_bEnableAutoRecovery,       false},
        {"Recovery Save Frequency",        s.m_nRecoverySaveFrequency,    5},
        {"Enable Auto Link",               s.m_bEnableAutoLink,           true},
        {"Auto Complete",                  s.m_bAutoComplete,             true},
        {"Complete Delay",                 s.m_nCompleteDelay,            350},
        {"Default Zoom",                   s.m_fDefaultZoom,              8.0},
        {"Auto Link Proximity",            s.m_nAutoLinkProximity,        8},
        {"Link Curvature",                 s.m_fLinkCurvature,            0.5},
        {"Navigator Updates",              s.m_nNavigatorUpdates,         2},
        {"Show Beta Components",           s.m_bShowBetaComponents,       false},
        {"Show Measurements in Pixels",    s.m_bShowMeasurementsInPixels, true},
        {"Pgup Out of Module",             s.m_nPgupOutOfModule,          0},
        {"Startup Option",                 s.m_nStartupOption,            0},
        {"MRU List Size",                  s.m_nMruListSize,              4},
        {"Compile as you type",            s.m_bCompileAsYouType,         false},
        {"Animate modules",                s.m_bAnimateModules,           true},
        {"Module animation speed",         s.m_nModuleAnimationSpeed,     3},
        {"Auto close properties",          s.m_bAutoCloseProperties,      true},
        {"Links on top",                   s.m_bLinksOnTop,               false},
        {"File Compression",               s.m_bFileCompression,          true},
        {"Plugins Folder",                 s.m_sPluginsFolder,            DefaultPluginsFolder()},
        {"Last Plugin Name",               s.m_sLastPluginName,           CString()},
        {"Last Plugins ID",                s.m_sLastPluginsId,            CString()},
        {"Last Vendor Name",               s.m_sLastVendorName,           CString("Korvalumen")},
        {"Last Plugin Version",            s.m_nLastPluginVersion,        1},
        {"Output Device",                  s.m_nOutputDevice,             0},
        {"PC Kekbd MIDI Channel",          s.m_nPcKeybdMidiChannel,       int16_t(1)},
    };
}
// clang-format on

} // namespace

CAppSettings::CAppSettings()
{
    // ReadWindowPlacement starts from these bytes, so a short stored value leaves zeros behind it
    // rather than indeterminate memory.
    memset(&m_windowPlacement, 0, sizeof m_windowPlacement);
    m_bWindowPlacementRead = 0;
    for (const Setting& row : SettingsTable(*this)) {
        switch (row.form) {
        case Form::Dword: *static_cast<int32_t*>(row.member) = int32_t(row.number); break;
        case Form::Flag: *static_cast<BYTE*>(row.member) = BYTE(row.number != 0); break;
        case Form::Double: *static_cast<float*>(row.member) = float(row.number); break;
        case Form::LowWord: *static_cast<int16_t*>(row.member) = int16_t(row.number); break;
        case Form::String: *static_cast<CString*>(row.member) = row.text; break;
        }
    }
    // Has to follow the defaults, since Read passes each member's current value as the fallback
    // and the numeric members hold nothing defined before the loop.
    Read();
}

void CAppSettings::Read()
{
    CRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    // Without the key the members stay as they are: the defaults on the first read, the present
    // values on a later one.
    if (!reg.Open(g_sSettingsKey, false, false))
        return;
    m_bWindowPlacementRead = ReadWindowPlacement(&m_windowPlacement) ? 1 : 0;

    // Every value falls back on the member's current value.
    for (const Setting& row : SettingsTable(*this)) {
        switch (row.form) {
        case Form::Dword: {
            // The unsigned round trip keeps negative fallbacks: -1 goes in as 0xFFFFFFFF and comes
            // back as -1.
            auto* p = static_cast<int32_t*>(row.member);
            *p = int32_t(reg.ReadDword(row.name, DWORD(*p)));
            break;
        }
        case Form::Flag: {
            // The result is normalised, so a stored 2 becomes 1.
            auto* p = static_cast<BYTE*>(row.member);
            *p = reg.ReadDword(row.name, *p) != 0 ? 1 : 0;
            break;
        }
        case Form::Double: {
            // Widening a float to double and back is exact, so a missing value leaves the member
            // unchanged.
            auto* p = static_cast<float*>(row.member);
            *p = float(reg.ReadDouble(row.name, *p));
            break;
        }
        case Form::LowWord: {
            // The fallback is sign-extended first and then masked like a stored value: -1 becomes
            // 0xFFFF and ends as -1 again, while a stored 0x10002 is read as 2.
            auto* p = static_cast<int16_t*>(row.member);
            *p = int16_t(reg.ReadDword(row.name, DWORD(int32_t(*p))) & 0xFFFF);
            break;
        }
        case Form::String: {
            auto* p = static_cast<CString*>(row.member);
            *p = reg.ReadString(row.name, *p);
            break;
        }
        }
    }
}

// Returns true only when the value was read, and leaves *pPlacement untouched on failure. The key
// is opened with a create call, which makes it if it is absent; Read gets here only after it has
// opened the key itself.
bool CAppSettings::ReadWindowPlacement(WINDOWPLACEMENT* pPlacement)
{
    HKEY hKey = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, g_sSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ, nullptr, &hKey, &disposition) != ERROR_SUCCESS)
        return false;
    // A shorter value fills only its own bytes; the rest keeps what was there.
    BYTE buffer[sizeof(WINDOWPLACEMENT)];
    memcpy(buffer, pPlacement, sizeof buffer);
    // size carries the buffer's capacity in and the value's length out. A value over 44 bytes
    // fails with ERROR_MORE_DATA, while one of 20 bytes succeeds and sets the fields up to
    // ptMinPosition.
    DWORD type = 0, size = sizeof buffer;
    LONG result = RegQueryValueExA(hKey, "Window Position", nullptr, &type, buffer, &size);
    // Closed before the result is tested, so that both ways out release the key.
    RegCloseKey(hKey);
    if (result != ERROR_SUCCESS)
        return false;
    memcpy(pPlacement, buffer, sizeof buffer);
    return true;
}

CAppSettings* GetAppSettings()
{
    // Initialisation of a local static runs once even if threads race to the first call, but later
    // access to the members has no lock. Callers share this one object, so what the export dialog
    // stores is there for its next opening.
    static CAppSettings s_settings;
    return &s_settings;
}
