// Settings store behind the registry API: keys, values, files, damage and concurrency.
#include "tests/settings/store_fixture.h"

#include <thread>
#include <vector>

namespace {

using RegistryStoreTest = StoreTest;

// Reads one value through a fresh handle: result, type and bytes.
struct Read {
    // Starts at a value other than ERROR_SUCCESS, which is 0, so a result that was not filled in
    // cannot pass for a success.
    LONG result = -1;
    DWORD type = 0;
    std::string bytes;
};

// Opens the key, asks for the size with no buffer, then reads into a buffer of that size. A
// failure at any step is left in result. A key that does not open returns early, with no handle to
// close.
Read Query(HKEY root, const char* key, const char* name)
{
    Read r;
    HKEY h = nullptr;
    r.result = RegOpenKeyExA(root, key, 0, KEY_READ, &h);
    if (r.result != ERROR_SUCCESS)
        return r;
    DWORD size = 0;
    r.result = RegQueryValueExA(h, name, nullptr, &r.type, nullptr, &size);
    if (r.result == ERROR_SUCCESS) {
        r.bytes.assign(size, '\0');
        r.result = RegQueryValueExA(h, name, nullptr, &r.type,
                                    reinterpret_cast<BYTE*>(&r.bytes[0]), &size);
        // The second call reports the size again, and the string is cut to it, so the tests
        // compare exactly the bytes the store delivered.
        r.bytes.resize(size);
    }
    RegCloseKey(h);
    return r;
}

// Runs the folder lookup against a table of environments. The process environment is shared by all
// tests in the program, so everything changed here is put back before the file names are checked.
TEST_F(RegistryStoreTest, StoreFolderFollowsTheEnvironment)
{
    // A null pointer means that the variable is unset, while an empty string means that it is set
    // to nothing. The last case shows that an empty variable of the program's own counts as unset.
    struct Case {
        const char* name;
        const char* config;
        const char* xdg;
        const char* home;
        const char* folder;
    } cases[] = {
        {"own variable first", "/tmp/own", "/x", "/h", "/tmp/own"},
        {"then XDG", nullptr, "/x", "/h", "/x/korvalumen"},
        {"relative XDG ignored", nullptr, "rel", "/h", "/h/.config/korvalumen"},
        {"then home", nullptr, nullptr, "/h", "/h/.config/korvalumen"},
        {"empty own variable", "", nullptr, "/h", "/h/.config/korvalumen"},
    };
    const char* oldHome = getenv("HOME");
    // The text is copied because the pointer from getenv may not survive the setenv calls below.
    // Afterwards the old pointer is only tested for null, to tell an unset variable from an empty
    // one.
    std::string savedHome = oldHome ? oldHome : "";
    const char* oldXdg = getenv("XDG_CONFIG_HOME");
    std::string savedXdg = oldXdg ? oldXdg : "";
    auto set = [](const char* var, const char* value) {
        if (value)
            setenv(var, value, 1);
        else
            unsetenv(var);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set("KORVALUMEN_CONFIG_DIR", c.config);
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(kv::RegistryStoreFolder(), c.folder);
    }
    set("HOME", oldHome ? savedHome.c_str() : nullptr);
    set("XDG_CONFIG_HOME", oldXdg ? savedXdg.c_str() : nullptr);
    // Back to the folder of the fixture, which the file names checked next are built on.
    setenv("KORVALUMEN_CONFIG_DIR", m_dir.c_str(), 1);

    // Each of these two roots has a file of its own. HKEY_CURRENT_CONFIG has no store, which the
    // empty name tells.
    EXPECT_EQ(kv::RegistryStoreFile(HKEY_CURRENT_USER), m_dir + "/hkey_current_user.kvreg");
    EXPECT_EQ(kv::RegistryStoreFile(HKEY_LOCAL_MACHINE), m_dir + "/hkey_local_machine.kvreg");
    EXPECT_EQ(kv::RegistryStoreFile(HKEY_CURRENT_CONFIG), "");
}

TEST_F(RegistryStoreTest, KeysAreCreatedLevelByLevelAndMatchWithoutCase)
{
    HKEY h = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Ombrisk\\Korvalumen", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &h, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    RegCloseKey(h);
    // The same path in other case and with a backslash at its end must find the key made above, as
    // the disposition shows, and not make a second one.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\ombrisk\\KORVALUMEN\\", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &h, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
    RegCloseKey(h);

    // An empty sub key opens the root itself. A backslash at the front and a doubled one are bad
    // paths, which is a different answer from a well-formed path that does not exist.
    struct Case {
        HKEY parent;
        const char* sub;
        LONG result;
    } cases[] = {
        {HKEY_CURRENT_USER, "software", ERROR_SUCCESS},
        {HKEY_CURRENT_USER, "Software\\OMBRISK", ERROR_SUCCESS},
        {HKEY_CURRENT_USER, "software\\ombrisk\\korvalumen", ERROR_SUCCESS},
        {HKEY_CURRENT_USER, "", ERROR_SUCCESS},
        {HKEY_CURRENT_USER, "Software\\Other", ERROR_FILE_NOT_FOUND},
        {HKEY_CURRENT_USER, "\\Software", ERROR_BAD_PATHNAME},
        {HKEY_CURRENT_USER, "Software\\\\Ombrisk", ERROR_BAD_PATHNAME},
        {HKEY_LOCAL_MACHINE, "Software", ERROR_FILE_NOT_FOUND},  // each root has its own keys
        {HKEY_CURRENT_CONFIG, "Software", ERROR_INVALID_HANDLE},
        {HKEY(uintptr_t(0x1234)), "Software", ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sub);
        HKEY k = nullptr;
        EXPECT_EQ(RegOpenKeyExA(c.parent, c.sub, 0, KEY_READ, &k), c.result);
        // The handle stays null when the open fails, so only the cases that succeeded have
        // something to close.
        if (k) {
            EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
        }
    }

    // A sub key relative to an open key.
    HKEY parent = nullptr, child = nullptr;
    // KEY_READ does not include the right to create sub keys, which the refused call below depends
    // on.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &parent), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExA(parent, "Ombrisk\\Korvalumen", 0, KEY_READ, &child), ERROR_SUCCESS);
    RegCloseKey(child);
    // Creating below a handle without the right to create is refused; opening is not.
    EXPECT_EQ(RegCreateKeyExA(parent, "New", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &child, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCloseKey(parent), ERROR_SUCCESS);
    // The first close ends the handle, so a second close and a flush both have to recognise it as
    // invalid.
    EXPECT_EQ(RegCloseKey(parent), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegFlushKey(parent), ERROR_INVALID_HANDLE);
    // The predefined roots are not handles that a caller opened, yet closing one reports success.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

TEST_F(RegistryStoreTest, QueryGivesTypeAndExactSize)
{
    Put(HKEY_CURRENT_USER, "K", "Number", REG_DWORD, Dword(0x12345678));
    Put(HKEY_CURRENT_USER, "K", "Text", REG_SZ, Sz("hello"));
    // The length is given because the bytes begin with a zero, at which a plain C string would
    // end.
    Put(HKEY_CURRENT_USER, "K", "Blob", REG_BINARY, std::string("\x00\x01\xff\x7f\x80", 5));
    Put(HKEY_CURRENT_USER, "K", "Empty", REG_BINARY, "");
    // An empty name stands for the key's default value; the table below reads it back both as ""
    // and as a null name.
    Put(HKEY_CURRENT_USER, "K", "", REG_EXPAND_SZ, Sz("%HOME%/x"));

    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "k", 0, KEY_QUERY_VALUE, &h), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // With no buffer the call only reports type and size. The 6 is the five letters of "hello" and
    // the zero that ends it, which is stored with the text.
    EXPECT_EQ(RegQueryValueExA(h, "TEXT", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(size, 6u);

    // A short buffer gets ERROR_MORE_DATA, the needed size and no bytes.
    BYTE buf[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    // One byte less than the value needs, so this is the nearest size that must fail.
    size = 5;
    EXPECT_EQ(RegQueryValueExA(h, "Text", nullptr, &type, buf, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(buf[0], 0xAA);
    size = sizeof buf;
    EXPECT_EQ(RegQueryValueExA(h, "Text", nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "hello");

    EXPECT_EQ(RegQueryValueExA(h, "Missing", nullptr, &type, buf, &size), ERROR_FILE_NOT_FOUND);
    // A buffer without a size is refused, since the call could not know how much fits. With both
    // left out, as below, the type alone is reported.
    EXPECT_EQ(RegQueryValueExA(h, "Text", nullptr, &type, buf, nullptr), ERROR_INVALID_PARAMETER);
    type = 0;
    EXPECT_EQ(RegQueryValueExA(h, "number", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_DWORD));
    RegCloseKey(h);

    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;
    } cases[] = {
        {"Number", REG_DWORD, Dword(0x12345678)},
        {"Blob", REG_BINARY, std::string("\x00\x01\xff\x7f\x80", 5)},
        {"Empty", REG_BINARY, ""},
        {"", REG_EXPAND_SZ, Sz("%HOME%/x")},
        {nullptr, REG_EXPAND_SZ, Sz("%HOME%/x")},  // the default value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        Read r = Query(HKEY_CURRENT_USER, "K", c.name);
        EXPECT_EQ(r.result, ERROR_SUCCESS);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.bytes, c.bytes);
    }

    // Setting a value again replaces type and bytes.
    Put(HKEY_CURRENT_USER, "K", "NUMBER", REG_BINARY, "ab");
    Read r = Query(HKEY_CURRENT_USER, "K", "Number");
    EXPECT_EQ(r.type, DWORD(REG_BINARY));
    EXPECT_EQ(r.bytes, "ab");
}

TEST_F(RegistryStoreTest, AccessRightsOfAHandleAreEnforced)
{
    Put(HKEY_CURRENT_USER, "K", "V", REG_DWORD, Dword(1));
    HKEY ro = nullptr, wo = nullptr;
    // Two handles to the same key with one right each: ro may only read values and wo may only set
    // them, so each refusal below comes from the handle and not from the key.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_QUERY_VALUE, &ro), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_SET_VALUE, &wo), ERROR_SUCCESS);
    uint32_t v = 2;
    EXPECT_EQ(RegSetValueExA(ro, "V", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_ACCESS_DENIED);
    DWORD size = 4;
    EXPECT_EQ(RegQueryValueExA(wo, "V", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_ACCESS_DENIED);
    // The handle has the right to write, so what is refused is the missing data: four bytes are
    // announced with a null pointer.
    EXPECT_EQ(RegSetValueExA(wo, "V", 0, REG_DWORD, nullptr, 4), ERROR_NOACCESS);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "K", 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &wo, nullptr),
              ERROR_CALL_NOT_IMPLEMENTED);
    RegCloseKey(ro);
    RegCloseKey(wo);
    // Still 1, although a write of 2 was tried: the refused calls changed nothing.
    EXPECT_EQ(Query(HKEY_CURRENT_USER, "K", "V").bytes, Dword(1));
}

// Names and bytes that a careless text format would break.
struct Awkward {
    const char* key;
    std::string name;
    DWORD type;
    std::string bytes;
};

std::vector<Awkward> AwkwardValues()
{
    std::string all;
    // Every byte value once, including zero, line ends, '%' and '=', so a byte that the file
    // format treats specially would show as a difference.
    for (int i = 0; i < 256; ++i)
        all += char(i);
    // The rows also cover an empty value name, a name ending in a space, type numbers other than
    // the usual ones, a value with no bytes, and a long one of 3000 letters and a closing zero.
    return {
        {"Software\\Ombrisk\\Korvalumen", "Toolbox Width", REG_DWORD, StoreTest::Dword(285)},
        {"Software\\Ombrisk\\Korvalumen", "Default Zoom", REG_BINARY, StoreTest::F64(2.5)},
        {"Software\\Ombrisk\\Korvalumen", "", REG_SZ, StoreTest::Sz("default value")},
        {"A Key With Spaces\\%41=%", "100% = \"odd\"\tname\r\n", REG_SZ, StoreTest::Sz("x")},
        {"A Key With Spaces\\%41=%", "trailing space ", 7, all},
        {"A Key With Spaces\\%41=%", "caf\xe9 \x80\xff", 0xFFFFFFFFu, ""},
        {"Caf\xc3\xa9", "V ", REG_EXPAND_SZ, std::string(3000, 'z') + '\0'},
    };
}

TEST_F(RegistryStoreTest, ValuesSurviveAnotherProcess)
{
    // This process writes, a second one reads ...
    for (const Awkward& a : AwkwardValues())
        Put(HKEY_CURRENT_USER, a.key, a.name.c_str(), a.type, a.bytes);
    Put(HKEY_LOCAL_MACHINE, "Software\\Ombrisk\\korvalumen_0_9_5", "Install Folder", REG_SZ, Sz("/opt/kv"));
    // The check runs in a child process, so the values have to come from the files and not from
    // memory this process alone has changed since.
    EXPECT_TRUE(InChild([] {
        // Differences are collected and not returned at once, so the child still does its write at
        // the end and the checks after it keep their meaning.
        bool ok = true;
        for (const Awkward& a : AwkwardValues()) {
            Read r = Query(HKEY_CURRENT_USER, a.key, a.name.c_str());
            ok = ok && r.result == ERROR_SUCCESS && r.type == a.type && r.bytes == a.bytes;
        }
        Read m = Query(HKEY_LOCAL_MACHINE, "Software\\Ombrisk\\korvalumen_0_9_5", "Install Folder");
        ok = ok && m.bytes == Sz("/opt/kv");
        // ... and writes back, which this process sees on its next call.
        Put(HKEY_CURRENT_USER, "From Child", "Answer", REG_DWORD, Dword(42));
        return ok;
    }));
    Read r = Query(HKEY_CURRENT_USER, "from child", "answer");
    EXPECT_EQ(r.result, ERROR_SUCCESS);
    EXPECT_EQ(r.bytes, Dword(42));
    // Earlier values are still there after the other process's write.
    for (const Awkward& a : AwkwardValues())
        EXPECT_EQ(Query(HKEY_CURRENT_USER, a.key, a.name.c_str()).bytes, a.bytes);
    // Neither the awkward names nor the change made by the other process may be reported as
    // damage.
    EXPECT_TRUE(kv::MessageSink::Messages().empty());
}

TEST_F(RegistryStoreTest, DamagedFileReadsAsEmptyAndIsKeptAside)
{
    // The form that the cases below break: a header, K records for keys, V records with type,
    // size, hex bytes and name, and an END line with the number of records between. Here that is
    // two keys and one value, so 3. The value has type 4, REG_DWORD, and the bytes 01000000,
    // lowest first, so it reads as 1.
    const std::string good = "KVREG 1\nK =\nK =Soft\nV 4 4 01000000 =V\nEND 3\n";
    // Each text is refused as a whole, even where a good key or value stands before the damage. In
    // the cases of repeated names the second differs only in case, so those names are compared as
    // the lookups compare them. The huge size is the largest 32-bit number with only four bytes
    // behind it.
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty file", ""},
        {"wrong header", "KVREG 2\nK =Soft\nV 4 4 01000000 =V\nEND 2\n"},
        {"cut before the end line", "KVREG 1\nK =Soft\nV 4 4 01000000 =V\n"},
        {"cut inside a value", "KVREG 1\nK =Soft\nV 4 4 0100"},
        {"count does not match", "KVREG 1\nK =Soft\nV 4 4 01000000 =V\nEND 7\n"},
        {"size does not match hex", "KVREG 1\nK =Soft\nV 4 9 01000000 =V\nEND 2\n"},
        {"huge size", "KVREG 1\nK =Soft\nV 4 4294967295 01000000 =V\nEND 2\n"},
        {"bad hex digit", "KVREG 1\nK =Soft\nV 4 4 01g00000 =V\nEND 2\n"},
        {"bad escape", "KVREG 1\nK =So%zzft\nV 4 4 01000000 =V\nEND 2\n"},
        {"escape cut at the end", "KVREG 1\nK =Soft%4\nEND 1\n"},
        {"value before any key", "KVREG 1\nV 4 4 01000000 =V\nK =Soft\nEND 2\n"},
        {"same key twice", "KVREG 1\nK =Soft\nK =SOFT\nEND 2\n"},
        {"same value twice", "KVREG 1\nK =Soft\nV 4 1 01 =V\nV 4 1 02 =v\nEND 3\n"},
        {"text after the end", good + "K =More\n"},
        {"unknown record", "KVREG 1\nX =Soft\nEND 1\n"},
        {"binary junk", std::string("\x00\xff\x13KVREG\n\n\n\x01", 11)},
    };
    const std::string file = kv::RegistryStoreFile(HKEY_CURRENT_USER);

    // The well-formed file reads, so the cases below fail only by their damage.
    WriteFile(file, good);
    EXPECT_EQ(Query(HKEY_CURRENT_USER, "soft", "v").bytes, Dword(1));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The copies of the case before are removed, so that this case's copy gets the first name
        // again and can be found under ".damaged".
        for (const char* leftover : {".damaged", ".damaged1"})
            remove((file + leftover).c_str());
        WriteFile(file, c.text);
        // Cleared for each case, so the count below covers this file's damage alone.
        kv::MessageSink::Clear();
        EXPECT_EQ(Query(HKEY_CURRENT_USER, "Soft", "V").result, ERROR_FILE_NOT_FOUND);
        // Asked a second time on purpose: the answer must be the same, but the message must not be
        // repeated.
        EXPECT_EQ(Query(HKEY_CURRENT_USER, "Soft", "V").result, ERROR_FILE_NOT_FOUND);
        auto messages = kv::MessageSink::Messages();
        ASSERT_EQ(messages.size(), 1u);  // once, not at every call
        EXPECT_NE(messages[0].find(file), std::string::npos);
        EXPECT_NE(messages[0].find("damaged"), std::string::npos);

        // Writing starts a clean file and keeps the damaged one byte for byte.
        Put(HKEY_CURRENT_USER, "Soft", "W", REG_DWORD, Dword(5));
        // The copy is made by the write, not by the reads before it, and has to equal the damaged
        // text exactly.
        EXPECT_EQ(ReadFile(file + ".damaged"), c.text);
        EXPECT_EQ(Query(HKEY_CURRENT_USER, "Soft", "W").bytes, Dword(5));
    }

    // A second damage does not overwrite the copy of the first.
    for (const char* leftover : {".damaged", ".damaged1"})
        remove((file + leftover).c_str());
    // Two rounds of damage, read and write, without removing the copies between them. The first
    // text goes to ".damaged"; the second finds that name taken and goes to ".damaged1".
    WriteFile(file, "first");
    Query(HKEY_CURRENT_USER, "Soft", "V");
    Put(HKEY_CURRENT_USER, "Soft", "W", REG_DWORD, Dword(6));
    WriteFile(file, "second");
    Query(HKEY_CURRENT_USER, "Soft", "V");
    Put(HKEY_CURRENT_USER, "Soft", "W", REG_DWORD, Dword(7));
    EXPECT_EQ(ReadFile(file + ".damaged"), "first");
    EXPECT_EQ(ReadFile(file + ".damaged1"), "second");
}

TEST_F(RegistryStoreTest, HandleOfAKeyLostToDamageFailsCleanly)
{
    Put(HKEY_CURRENT_USER, "Soft", "V", REG_DWORD, Dword(1));
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Soft", 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
    // The file is replaced while the handle is open, so the handle now refers to a key that the
    // store no longer has.
    WriteFile(kv::RegistryStoreFile(HKEY_CURRENT_USER), "garbage");
    DWORD size = 4, v = 0;
    // The answer differs from ERROR_FILE_NOT_FOUND, which would mean that the key is there and
    // only the value is missing.
    EXPECT_EQ(RegQueryValueExA(h, "V", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueExA(h, "V", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_KEY_DELETED);
    // The handle itself is still valid, so it can and must be closed although its key is gone.
    EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
}

TEST_F(RegistryStoreTest, UnwritableFolderReportsAWriteFault)
{
    // Folders cannot be made under /proc, even by root, so creating the store fails whatever
    // rights the test runs with.
    setenv("KORVALUMEN_CONFIG_DIR", "/proc/kv-no-such-folder", 1);
    HKEY h = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Soft", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_WRITE_FAULT);
    // Reading needs no folder: a store without a file counts as empty, so the key is simply not
    // found and no write fault is reported.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Soft", 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStoreTest, ConcurrentWritersLoseNothing)
{
    // Four threads set 25 values each in the same key, 100 in all. If one thread saved the key
    // from an older state, it would drop a value that another had just added, and the check at the
    // end would miss it.
    constexpr int kThreads = 4, kValues = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kValues; ++i) {
                std::string name = "T" + std::to_string(t) + "V" + std::to_string(i);
                // The number carries both thread and index: thread 3 at index 24 writes 3024.
                // Since the index stays below 1000, no two values are equal, and one stored under
                // a wrong name is noticed.
                Put(HKEY_CURRENT_USER, "Shared", name.c_str(), REG_DWORD, Dword(uint32_t(t * 1000 + i)));
            }
        });
    for (std::thread& th : threads)
        th.join();
    // Read by another process once all threads have been joined, so what counts is what reached
    // the file.
    ASSERT_TRUE(InChild([] {
        for (int t = 0; t < kThreads; ++t)
            for (int i = 0; i < kValues; ++i) {
                std::string name = "T" + std::to_string(t) + "V" + std::to_string(i);
                if (Query(HKEY_CURRENT_USER, "Shared", name.c_str()).bytes != Dword(uint32_t(t * 1000 + i)))
                    return false;
            }
        return true;
    }));
}

} // namespace
