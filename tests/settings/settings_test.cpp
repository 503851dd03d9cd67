// CAppSettings, CRegistry, the install folder and CreateDirectoryPath over a temporary store.
#include "tests/settings/store_fixture.h"

#include "engine/AppSettings.h"
#include "engine/Registry.h"
#include "platform/win/modulepath.h"

#include <cstring>
#include <sys/stat.h>

namespace {

// Subkey the settings tests fill. They store values here under HKEY_CURRENT_USER before
// constructing a CAppSettings, since the constructor does the reading.
const char* const kKey = "Software\\Ombrisk\\Korvalumen";

using SettingsTest = StoreTest;

// Every member as text, so one table covers all types.
struct Member {
    // Value name as it is spelled in the store. MemberOf looks rows up by this text, and the tests
    // pass the same text to Put.
    const char* value;
    // Renders the member as text, so numbers, flags and strings can all be compared with entries
    // of kDefaults.
    std::function<std::string(const CAppSettings&)> get;
};

// Taking a double lets one function serve the flag, integer and floating members. With %g whole
// numbers print without a decimal point (285 gives "285", 0.5 gives "0.5"), which is the form the
// expected texts use. It keeps six significant digits, so an expected value of a million or more
// would come out in exponent form.
std::string Num(double v)
{
    // The longest %g result, such as "-1.79769e+308", is 13 characters, so 32 bytes leave room to
    // spare.
    char buf[32];
    snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// clang-format off
const std::vector<Member>& Members()
{
    // Rows are paired with kDefaults by index, so a row added, removed or moved here needs the
    // same change there. Being static, the vector is built once and its elements keep their
    // addresses, which the index arithmetic in StoredValuesFollowTheReadRules depends on.
    static const std::vector<Member> members = {
        {"Toolbox Width",               [](const CAppSettings& s) { return Num(s.m_nToolboxWidth); }},
        {"Toolbox Prev Width",          [](const CAppSettings& s) { return Num(s.m_nToolboxPrevWidth); }},
        {"Navigator Width",             [](const CAppSettings& s) { return Num(s.m_nNavigatorWidth); }},
        {"Navigator Prev Width",        [](const CAppSettings& s) { return Num(s.m_nNavigatorPrevWidth); }},
        {"Order by Group",              [](const CAppSettings& s) { return Num(s.m_bOrderByGroup); }},
        {"Show Modules",                [](const CAppSettings& s) { return Num(s.m_bShowModules); }},
        {"Show Primitives",             [](const CAppSettings& s) { return Num(s.m_bShowPrimitives); }},
        {"Advanced Mode",               [](const CAppSettings& s) { return Num(s.m_bAdvancedMode); }},
        {"Drag Select Enclose",         [](const CAppSettings& s) { return Num(s.m_bDragSelectEnclose); }},
        {"Right-click Out of Module",   [](const CAppSettings& s) { return Num(s.m_bRightClickOutOfModule); }},
        {"Enable Auto Recovery",        [](const CAppSettings& s) { return Num(s.m_bEnableAutoRecovery); }},
        {"Recovery Save Frequency",     [](const CAppSettings& s) { return Num(s.m_nRecoverySaveFrequency); }},
        {"Enable Auto Link",            [](const CAppSettings& s) { return Num(s.m_bEnableAutoLink); }},
        {"Auto Complete",               [](const CAppSettings& s) { return Num(s.m_bAutoComplete); }},
        {"Complete Delay",              [](const CAppSettings& s) { return Num(s.m_nCompleteDelay); }},
        {"Default Zoom",                [](const CAppSettings& s) { return Num(s.m_fDefaultZoom); }},
        {"Auto Link Proximity",         [](const CAppSettings& s) { return Num(s.m_nAutoLinkProximity); }},
        {"Link Curvature",              [](const CAppSettings& s) { return Num(s.m_fLinkCurvature); }},
        {"Navigator Updates",           [](const CAppSettings& s) { return Num(s.m_nNavigatorUpdates); }},
        {"Show Beta Components",        [](const CAppSettings& s) { return Num(s.m_bShowBetaComponents); }},
        {"Show Measurements in Pixels", [](const CAppSettings& s) { return Num(s.m_bShowMeasurementsInPixels); }},
        {"Pgup Out of Module",          [](const CAppSettings& s) { return Num(s.m_nPgupOutOfModule); }},
        {"Startup Option",              [](const CAppSettings& s) { return Num(s.m_nStartupOption); }},
        {"MRU List Size",               [](const CAppSettings& s) { return Num(s.m_nMruListSize); }},
        {"Compile as you type",         [](const CAppSettings& s) { return Num(s.m_bCompileAsYouType); }},
        {"Animate modules",             [](const CAppSettings& s) { return Num(s.m_bAnimateModules); }},
        {"Module animation speed",      [](const CAppSettings& s) { return Num(s.m_nModuleAnimationSpeed); }},
        {"Auto close properties",       [](const CAppSettings& s) { return Num(s.m_bAutoCloseProperties); }},
        {"Links on top",                [](const CAppSettings& s) { return Num(s.m_bLinksOnTop); }},
        {"File Compression",            [](const CAppSettings& s) { return Num(s.m_bFileCompression); }},
        {"Plugins Folder",              [](const CAppSettings& s) { return std::string(s.m_sPluginsFolder); }},
        {"Last Plugin Name",            [](const CAppSettings& s) { return std::string(s.m_sLastPluginName); }},
        {"Last Plugins ID",             [](const CAppSettings& s) { return std::string(s.m_sLastPluginsId); }},
        {"Last Vendor Name",            [](const CAppSettings& s) { return std::string(s.m_sLastVendorName); }},
        {"Last Plugin Version",         [](const CAppSettings& s) { return Num(s.m_nLastPluginVersion); }},
        {"Output Device",               [](const CAppSettings& s) { return Num(s.m_nOutputDevice); }},
        {"PC Kekbd MIDI Channel",       [](const CAppSettings& s) { return Num(s.m_nPcKeybdMidiChannel); }},
    };
    return members;
}

// The defaults, in the order of the settings table.
const std::vector<std::string> kDefaults = {
    "285", "-1", "170", "-1", "1", "1", "1", "1", "1", "0", "0", "5", "1", "1", "350", "8", "8",
    "0.5", "2", "0", "1", "0", "0", "4", "0", "1", "3", "1", "0", "1", "<home>/.vst", "", "",
    "Korvalumen", "1", "0", "1",
};
// clang-format on

const Member& MemberOf(const std::string& value)
{
    // The comparison is exact, including case. The returned reference points into the static
    // vector, so it stays valid and can be turned back into an index.
    for (const Member& m : Members())
        if (value == m.value)
            return m;
    // A misspelled name in a case table ends the test here instead of checking some other member.
    throw std::runtime_error("no member for " + value);
}

// Resolves the one default that depends on the environment: the entry "<home>/.vst" becomes
// $HOME/.vst at run time, and other text passes through unchanged. HOME has to be set, because a
// null pointer from getenv cannot be made into a string.
std::string Expected(const std::string& text)
{
    return text == "<home>/.vst" ? std::string(getenv("HOME")) + "/.vst" : text;
}

// Checks the whole object against the defaults, including the window placement, which has no row
// in Members().
void ExpectAllDefaults(const CAppSettings& s)
{
    // The loop below indexes both tables with one counter, so unequal lengths must stop it. The
    // ASSERT leaves this helper only; the calling test carries on.
    ASSERT_EQ(Members().size(), kDefaults.size());
    for (size_t i = 0; i < kDefaults.size(); ++i)
        EXPECT_EQ(Members()[i].get(s), Expected(kDefaults[i])) << Members()[i].value;
    // With no stored window position the flag stays 0 and the 44 bytes of the placement stay zero.
    EXPECT_EQ(s.m_bWindowPlacementRead, 0);
    WINDOWPLACEMENT zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(memcmp(&s.m_windowPlacement, &zero, sizeof zero), 0);
}

TEST_F(SettingsTest, WithoutTheKeyEverySettingHasItsDefault)
{
    CAppSettings s;
    ExpectAllDefaults(s);
    // Reading does not create the key.
    HKEY h = nullptr;
    // Had the constructor created the key while looking for values, this open would succeed. Since
    // it fails, there is no handle to close.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
}

TEST_F(SettingsTest, AnEmptyKeyGivesTheDefaultsToo)
{
    // Storing an unrelated value is what brings the key into existence, so each setting is now
    // missing from a key that does exist.
    Put(HKEY_CURRENT_USER, kKey, "Unrelated", REG_DWORD, Dword(1));
    ExpectAllDefaults(CAppSettings());
    // A value stored under the other root is not read.
    Put(HKEY_LOCAL_MACHINE, kKey, "Toolbox Width", REG_DWORD, Dword(1));
    // The machine root holds 1 for the toolbox width, yet the default of 285 must still come back.
    ExpectAllDefaults(CAppSettings());
}

// Each row stores one value, builds a CAppSettings and checks both the member concerned and that
// the rest kept their defaults.
TEST_F(SettingsTest, StoredValuesFollowTheReadRules)
{
    // Data is little-endian: the bytes 10 01 fill the low half of a 4-byte value and give 0x0110,
    // or 272. Zero data bytes still count as a stored value, so "MRU List Size" becomes 0 and not
    // its default 4. The flag rows 0x100 and 0x80000000 have a zero low byte and show that all 32
    // bits are tested. For strings, 254 characters plus the terminator make 255 bytes and fit,
    // while 255 characters make 256 and fall back to the default.
    struct Case {
        const char* value;
        DWORD type;
        // Raw data exactly as stored. Rows with embedded or missing terminators rely on the
        // explicit length, not on the text's end.
        std::string bytes;
        std::string expected;  // "default" keeps the table's default
    } cases[] = {
        // 4 bytes: any type, at most 4 data bytes, shorter ones fill the low bytes
        {"Toolbox Width", REG_DWORD, Dword(400), "400"},
        {"Toolbox Prev Width", REG_DWORD, Dword(0xFFFFFFFE), "-2"},
        {"Navigator Width", REG_BINARY, Dword(99), "99"},
        {"Complete Delay", REG_SZ, std::string("\x10\x01", 2), "272"},
        {"Recovery Save Frequency", REG_BINARY, std::string("\x07", 1), "7"},
        {"MRU List Size", REG_BINARY, "", "0"},
        {"Output Device", REG_BINARY, Dword(3) + "x", "default"},
        {"Startup Option", REG_BINARY, F64(1.0), "default"},
        // flag: 0 is 0, anything else 1
        {"Show Modules", REG_DWORD, Dword(0), "0"},
        {"Show Primitives", REG_DWORD, Dword(0x100), "1"},
        {"Show Beta Components", REG_DWORD, Dword(7), "1"},
        {"Links on top", REG_BINARY, Dword(0x80000000), "1"},
        {"Advanced Mode", REG_DWORD, Dword(0) + '\0', "default"},
        // 8-byte f64, kept as f32
        {"Default Zoom", REG_BINARY, F64(2.5), "2.5"},
        {"Link Curvature", REG_BINARY, F64(0.25), "0.25"},
        {"Default Zoom", REG_BINARY, F64(2.5) + Dword(0), "default"},  // 12 data bytes
        // string: REG_SZ or REG_EXPAND_SZ of at most 255 bytes with the terminator, not expanded
        {"Last Plugin Name", REG_SZ, Sz("My Synth"), "My Synth"},
        {"Last Plugins ID", REG_EXPAND_SZ, Sz("%ID%"), "%ID%"},
        {"Last Vendor Name", REG_SZ, Sz(""), ""},
        {"Plugins Folder", REG_SZ, Sz(std::string(254, 'p')), std::string(254, 'p')},
        {"Plugins Folder", REG_SZ, Sz(std::string(255, 'p')), "default"},
        {"Plugins Folder", REG_SZ, Sz(std::string(300, 'p')), "default"},
        {"Last Plugin Name", REG_BINARY, Sz("bytes"), "default"},
        {"Last Plugin Name", REG_DWORD, Dword(0x41414141), "default"},
        {"Last Plugins ID", REG_SZ, std::string("AB\0CD", 5), "AB"},
        {"Last Vendor Name", REG_SZ, "unterminated", "unterminated"},
        // i16: 4 bytes, low 16 bits kept
        {"PC Kekbd MIDI Channel", REG_DWORD, Dword(0x00050003), "3"},
        {"PC Kekbd MIDI Channel", REG_DWORD, Dword(0x0000FFFF), "-1"},
        {"PC Kekbd MIDI Channel", REG_DWORD, Dword(3) + '\0', "default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " = " + c.expected);
        // The framework has already called SetUp for this test, so each round closes that store
        // and opens an empty one. Without this, values from earlier rows would remain and the
        // check on the other members would fail. The last SetUp is matched by the framework's own
        // TearDown.
        TearDown();
        SetUp();
        Put(HKEY_CURRENT_USER, kKey, c.value, c.type, c.bytes);
        CAppSettings s;
        // The distance between the found row and the first one is its index in kDefaults.
        // "Navigator Width" is element 2, so its default is "170".
        const std::string def = Expected(kDefaults[&MemberOf(c.value) - &Members()[0]]);
        EXPECT_EQ(MemberOf(c.value).get(s), c.expected == "default" ? def : c.expected);
        // No other member moved.
        for (size_t i = 0; i < Members().size(); ++i)
            if (Members()[i].value != std::string(c.value)) {
                // Catches a value that is read into a neighbouring member or under a wrong name.
                EXPECT_EQ(Members()[i].get(s), Expected(kDefaults[i])) << Members()[i].value;
            }
    }
}

TEST_F(SettingsTest, ValueNamesMatchWithoutCase)
{
    // Both the key path and the value name differ in case from the spelling used elsewhere.
    // Getting 300 and not the default 285 shows that both were matched.
    Put(HKEY_CURRENT_USER, "SOFTWARE\\OMBRISK\\KORVALUMEN", "toolbox width", REG_DWORD, Dword(300));
    EXPECT_EQ(CAppSettings().m_nToolboxWidth, 300);
}

TEST_F(SettingsTest, WindowPositionIsReadAsFortyFourBytes)
{
    WINDOWPLACEMENT wp;
    memset(&wp, 0, sizeof wp);
    // The structure holds three 4-byte fields, two points of 8 bytes and a rectangle of 16, which
    // makes 12 + 16 + 16 = 44.
    wp.length = 44;
    wp.showCmd = 1;
    wp.rcNormalPosition = {10, 20, 810, 620};
    // Copies the structure's raw bytes, so the stored data has the same layout the constructor
    // fills in.
    std::string bytes(reinterpret_cast<const char*>(&wp), sizeof wp);

    // Eight bytes cover just the length and the flags, so the other 36 must stay zero while the
    // placement still counts as read. At 45 bytes the data is too long: nothing is copied and the
    // flag stays 0.
    struct Case {
        const char* name;
        std::string bytes;
        BYTE read;
        std::string expected;  // the first bytes of the placement afterwards
    } cases[] = {
        {"exact", bytes, 1, bytes},
        {"shorter fills its bytes only", bytes.substr(0, 8), 1, bytes.substr(0, 8) + std::string(36, '\0')},
        {"longer keeps zeros", bytes + "x", 0, std::string(44, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Put(HKEY_CURRENT_USER, kKey, "Window Position", REG_BINARY, c.bytes);
        CAppSettings s;
        EXPECT_EQ(s.m_bWindowPlacementRead, c.read);
        // Comparing all 44 bytes also shows that a rejected value leaves no partial copy behind.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&s.m_windowPlacement), 44), c.expected);
    }
}

TEST_F(SettingsTest, SingletonIsBuiltOnceAndNeverWrittenBack)
{
    Put(HKEY_CURRENT_USER, kKey, "Complete Delay", REG_DWORD, Dword(123));
    const std::string file = kv::RegistryStoreFile(HKEY_CURRENT_USER);
    // Taken after the first Put, so the later difference comes from what happens between here and
    // the second read of the file.
    const std::string before = ReadFile(file);
    CAppSettings* first = GetAppSettings();
    ASSERT_NE(first, nullptr);
    // The value is remembered and not compared with 123, because an earlier test in the same
    // process may already have built the singleton from another store.
    int32_t delay = first->m_nCompleteDelay;
    first->m_nLastPluginVersion = 77;  // the export dialog changes values in memory only
    // A singleton that read the store again would now report 456.
    Put(HKEY_CURRENT_USER, kKey, "Complete Delay", REG_DWORD, Dword(456));
    EXPECT_EQ(GetAppSettings(), first);
    EXPECT_EQ(GetAppSettings()->m_nCompleteDelay, delay);
    EXPECT_EQ(GetAppSettings()->m_nLastPluginVersion, 77);
    EXPECT_EQ(Sz("").size(), 1u);
    const std::string after = ReadFile(file);
    // The store file writes spaces in value names as %20, so this is how the changed member's name
    // would appear had it been saved.
    EXPECT_EQ(after.find("Last%20Plugin%20Version"), std::string::npos);
    EXPECT_NE(before, after);  // only the test's own write changed the file
}

TEST_F(SettingsTest, SingletonReadsTheStoreOnFirstUse)
{
    // The check runs in a freshly started copy of this program, where no earlier test can have
    // built the singleton; that copy runs this test from the start with a store of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The value has to be stored before the first call to GetAppSettings. It differs from the
    // default of 2, so reading 1 proves that it came from the store.
    Put(HKEY_CURRENT_USER, kKey, "Navigator Updates", REG_DWORD, Dword(1));
    // The child reports its result through the exit code. It calls TearDown itself because _exit
    // ends the process without running the fixture's cleanup.
    EXPECT_EXIT(
        {
            bool ok = GetAppSettings()->m_nNavigatorUpdates == 1;
            TearDown();
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SettingsTest, SetRootKeyAcceptsTheFourRootsOnly)
{
    struct Case {
        HKEY key;
        bool accepted;
    } cases[] = {
        {HKEY_CLASSES_ROOT, true},      {HKEY_CURRENT_USER, true},
        {HKEY_LOCAL_MACHINE, true},     {HKEY_USERS, true},
        {HKEY_PERFORMANCE_DATA, false}, {HKEY_CURRENT_CONFIG, false},
        {HKEY_DYN_DATA, false},         {nullptr, false},
        {HKEY(uintptr_t(0x7FFFFFFF)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(uintptr_t(c.key));
        CRegistry reg;
        // Starts each row from a known root, so a refused key can be seen to leave the previous
        // one in place.
        reg.SetRootKey(HKEY_USERS);
        EXPECT_EQ(reg.SetRootKey(c.key), c.accepted);
        EXPECT_EQ(reg.m_hRootKey, c.accepted ? c.key : HKEY_USERS);
    }
}

TEST_F(SettingsTest, RegistryOpensAndReadsTheCurrentKey)
{
    CRegistry reg;
    // A new object already points at the current user's root with no subkey and no error, so Open
    // can be called without SetRootKey.
    EXPECT_EQ(reg.m_nLastError, ERROR_SUCCESS);
    EXPECT_EQ(reg.m_hRootKey, HKEY_CURRENT_USER);
    EXPECT_EQ(reg.m_bNoFlush, 1);
    EXPECT_TRUE(reg.m_sSubKey.IsEmpty());

    // With false as the second argument a missing key is an error and the current subkey stays
    // empty. With true, as in the later call, the key is created.
    EXPECT_FALSE(reg.Open("Software\\Test", false, true));
    EXPECT_EQ(reg.m_nLastError, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(reg.m_sSubKey.IsEmpty());
    EXPECT_TRUE(reg.Open("Software\\Test", true, false));
    EXPECT_EQ(reg.m_sSubKey, "Software\\Test");
    // Created for good: another process finds it.
    EXPECT_TRUE(InChild([] { return CRegistry().Open("software\\test", false, true); }));

    // One value for each kind of data: four bytes, two bytes, an 8-byte double and an expandable
    // string.
    Put(HKEY_CURRENT_USER, "Software\\Test", "D", REG_DWORD, Dword(0xCAFE));
    Put(HKEY_CURRENT_USER, "Software\\Test", "B", REG_BINARY, std::string("\x01\x02", 2));
    Put(HKEY_CURRENT_USER, "Software\\Test", "F", REG_BINARY, F64(-3.75));
    Put(HKEY_CURRENT_USER, "Software\\Test", "S", REG_EXPAND_SZ, Sz("%PATH%"));
    EXPECT_TRUE(reg.Open("Software\\Test", false, true));

    EXPECT_EQ(reg.GetValueType("D"), DWORD(REG_DWORD));
    EXPECT_EQ(reg.GetValueType("S"), DWORD(REG_EXPAND_SZ));
    // Zero is the answer for a missing value.
    EXPECT_EQ(reg.GetValueType("Missing"), 0u);
    EXPECT_EQ(reg.ReadDword("D", 9), 0xCAFEu);
    EXPECT_EQ(reg.ReadBinaryDword("D", 9), 0xCAFEu);
    // The two stored bytes 01 02 fill the low end, giving 0x0201, and the upper bytes are zero.
    EXPECT_EQ(reg.ReadDword("B", 9), 0x0201u);
    EXPECT_EQ(reg.ReadDword("F", 9), 9u);  // 8 bytes are too many
    EXPECT_EQ(reg.ReadDword("Missing", 9), 9u);
    // The default alone does not tell a missing value from a stored 9; the last error does.
    EXPECT_EQ(reg.m_nLastError, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reg.ReadDouble("F", 1.0), -3.75);
    // "%PATH%" with its terminator is 7 bytes, one short of a double, so it is accepted. The
    // resulting number has no meaning, and the test asks only that it is not the default.
    EXPECT_EQ(reg.ReadDouble("S", 1.0) != 1.0, true);  // 7 bytes of any type are read
    EXPECT_EQ(reg.ReadString("S", "x"), "%PATH%");
    // Strings are checked by type, unlike the numeric readers, so a REG_DWORD gives the default.
    EXPECT_EQ(reg.ReadString("D", "x"), "x");

    // An empty sub key clears the current one: the readers then look at the root itself.
    EXPECT_TRUE(reg.Open("", false, true));
    EXPECT_TRUE(reg.m_sSubKey.IsEmpty());
    // "D" was stored under Software\Test and not in the root, so the default shows that the old
    // subkey is no longer used.
    EXPECT_EQ(reg.ReadDword("D", 9), 9u);

    // A root without a store file reads as defaults.
    reg.SetRootKey(HKEY_USERS);
    EXPECT_FALSE(reg.Open("Software\\Test", false, false));
}

TEST_F(SettingsTest, InstallFolderComesFromTheMachineKey)
{
    const char* key = "Software\\Ombrisk\\korvalumen_0_9_5";
    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;  // empty name: no value stored
        // "<module>" stands for the folder returned by kv::GetModuleFolder, which is known only at
        // run time.
        std::string expected;
    } cases[] = {
        {"plain", REG_SZ, Sz("/opt/korvalumen"), "/opt/korvalumen"},
        {"trailing separators dropped", REG_SZ, Sz("/opt/korvalumen//"), "/opt/korvalumen"},
        {"backslashes become slashes", REG_SZ, Sz("\\opt\\kv\\"), "/opt/kv"},
        {"root stays", REG_SZ, Sz("/"), "/"},
        {"empty value: the library's folder", REG_SZ, Sz(""), "<module>"},
        {"not a string: the library's folder", REG_DWORD, Dword(1), "<module>"},
    };
    const std::string module = std::string(kv::GetModuleFolder());
    // An empty module folder would make the fallback rows pass on an empty result.
    ASSERT_FALSE(module.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Put(HKEY_LOCAL_MACHINE, key, "Install Folder", c.type, c.bytes);
        const std::string expected = c.expected == "<module>" ? module : c.expected;
        // The expected folder changes from row to row within one process, so a result kept from an
        // earlier call would fail here.
        EXPECT_EQ(std::string(GetInstallFolder()), expected);
        EXPECT_EQ(std::string(ReadInstallFolder()), expected);
        // Falling back to the module folder is a normal outcome and must not report anything to
        // the user.
        EXPECT_TRUE(kv::MessageSink::Messages().empty());
    }

    // Without the key at all the library's own folder is the install folder, without a message.
    TearDown();
    SetUp();
    EXPECT_EQ(std::string(GetInstallFolder()), module);
    EXPECT_TRUE(kv::MessageSink::Messages().empty());
    // The value under the current user does not count.
    Put(HKEY_CURRENT_USER, key, "Install Folder", REG_SZ, Sz("/elsewhere"));
    // The lookup stays with the machine root, so the result is still the module folder.
    EXPECT_EQ(std::string(GetInstallFolder()), module);
}

// False also covers a path that does not exist or cannot be examined, since stat then fails.
bool IsFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The return value tells whether the path was already there, not whether the call succeeded:
// creating all levels gives false, and so does being blocked by a file. The tests therefore look
// at the disk after each false.
TEST_F(SettingsTest, CreateDirectoryPathMakesEveryLevel)
{
    // Nothing exists at this path yet, so the first call has to make "plugins" as well as the
    // three levels below it.
    const std::string base = m_dir + "/plugins";
    // Backslashes separate levels as slashes do.
    EXPECT_FALSE(CreateDirectoryPath((base + "\\a\\b/c").c_str()));
    EXPECT_TRUE(IsFolder(base));
    EXPECT_TRUE(IsFolder(base + "/a"));
    EXPECT_TRUE(IsFolder(base + "/a/b"));
    EXPECT_TRUE(IsFolder(base + "/a/b/c"));
    // The same path again now gives true, because the first call created it.
    EXPECT_TRUE(CreateDirectoryPath((base + "/a/b/c").c_str()));
    EXPECT_TRUE(CreateDirectoryPath((base + "\\a").c_str()));

    // A trailing separator still creates the last level.
    EXPECT_FALSE(CreateDirectoryPath((base + "\\d\\").c_str()));
    EXPECT_TRUE(IsFolder(base + "/d"));

    // A file in the way: nothing is created below it, and no failure is raised.
    WriteFile(base + "/file", "x");
    EXPECT_FALSE(CreateDirectoryPath((base + "/file/x/y").c_str()));
    // False from the call above would also be the answer after creating the folders, so this check
    // is what shows that none was made.
    EXPECT_FALSE(IsFolder(base + "/file/x"));
    // An existing file counts as found.
    EXPECT_TRUE(CreateDirectoryPath((base + "/file").c_str()));
}

} // namespace
