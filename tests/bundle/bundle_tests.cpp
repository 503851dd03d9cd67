/*
 * Exercises a library file that carries appended data: the writer that copies a template and adds
 * blobs and a directory, the reader that finds them again, and the plugin entry that builds an
 * effect from the design entry. Expected files come from HandMadeBundle, so writer and reader are
 * not merely checked against each other. The reader works through process-wide globals (module
 * path, loaded flag, plugin file), so a fresh load takes ResetReader, then LoadAs, then PluginMain
 * where an effect is wanted. Messages collect in a shared sink, which a test clears before it
 * counts them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "catalogue/Symbol.h"
#include "engine/InstCustom.h"
#include "engine/PluginApp.h"
#include "engine/PluginHeader.h"
#include "plugin/VstPlugin.h"
#include "platform/win/msgsink.h"

namespace {

typedef std::vector<BYTE> Bytes;

// Owns one directory for as long as the object lives. As a fixture member it is made anew for each
// test, so files of one test cannot be found by the next.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/kv_bundle_XXXXXX";
        m_path = mkdtemp(tmpl);
    }
    ~TempDir() { system(("rm -rf '" + m_path + "'").c_str()); }
    std::string File(const char* name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Mode "wb" truncates, which lets a test reuse one name such as p.so for several contents. A
// failed ASSERT here leaves just this helper; the calling test runs on.
void WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    // data() of an empty vector may be null, so an empty file is made by opening and closing
    // alone.
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// A file that is missing and one that is empty both give an empty vector, so a caller cannot tell
// them apart.
Bytes ReadFile(const std::string& path) {
    Bytes bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    // The int keeps byte 0xFF (255) distinct from the negative EOF; a char could end the loop
    // early.
    for (int c; (c = fgetc(f)) != EOF;) bytes.push_back(BYTE(c));
    fclose(f);
    return bytes;
}

// Low byte first whatever the machine's own order: 777 is 0x309 and becomes 09 03 00 00.
void PutU32(Bytes& b, DWORD v) {
    for (int i = 0; i < 4; ++i) b.push_back(BYTE(v >> (8 * i)));
}

struct Entry {
    std::string name;
    Bytes data;
};

// A template image followed by a trailer written by hand, independent of the writer.
Bytes HandMadeBundle(const Bytes& image, const std::vector<Entry>& entries) {
    Bytes out = image;
    std::vector<DWORD> offsets;
    for (const Entry& e : entries) {
        // Offsets count from the start of the whole file, image included. After a 777-byte image
        // the first blob is at 777, and if it has 2500 bytes the next is at 3277.
        offsets.push_back(DWORD(out.size()));
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        PutU32(out, offsets[i]);
        PutU32(out, DWORD(entries[i].data.size()));
        out.insert(out.end(), entries[i].name.begin(), entries[i].name.end());
        // The length comes after the name so that the directory can be walked backwards from the
        // end of the file: magic, count, then the last record's length, which tells where its name
        // starts. A record takes 12 bytes plus its name.
        PutU32(out, DWORD(entries[i].name.size()));
    }
    PutU32(out, DWORD(entries.size()));
    out.insert(out.end(), {'R', 'V', 'L', 'Q'});
    return out;
}

class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Quiet mode still records messages, which the tests read back through Messages().
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
        ResetReader();
    }
    void TearDown() override { ResetReader(); }
    static void ResetReader() {
        // With the flag left set, a later LoadAs would keep the old file. The plugin file is
        // deleted along with it, so pointers saved from an earlier load dangle after this call.
        g_bAppendedDataLoaded = 0;
        delete g_pPluginFile;
        g_pPluginFile = nullptr;
    }
    // Makes the reader take `path` as the library's own file, then loads it.
    static void LoadAs(const std::string& path) {
        // strncpy fills the rest of the count with zeros, so no tail of a longer earlier path
        // survives.
        strncpy(g_szModulePath, path.c_str(), MAX_PATH - 1);
        GetPluginApp().LoadAppendedData();
    }
    static Bytes PluginFileBytes() {
        Bytes b(size_t(g_pPluginFile->GetLength()));
        g_pPluginFile->SeekToBegin();
        if (!b.empty()) g_pPluginFile->Read(b.data(), unsigned(b.size()));
        // Reading moves the position to the end; the second rewind leaves the file at its first
        // byte for whoever reads next.
        g_pPluginFile->SeekToBegin();
        return b;
    }
    TempDir dir;
};

TEST_F(BundleTest, WriterLaysOutBlobsDirectoryCountAndMagic) {
    const Bytes image(777, 0xAA);
    WriteFile(dir.File("template.so"), image);
    CMemFile big, empty;
    Bytes payload(2500);
    // The low byte of i * 7 steps through all 256 values before it repeats, so a lost or shifted
    // piece of the blob shows up in the comparison unless the shift is a multiple of 256.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = BYTE(i * 7);
    big.Write(payload.data(), unsigned(payload.size()));
    // The writer reads a source from its current position, which stands at the end after Write.
    big.SeekToBegin();

    CFileBundle bundle;
    ASSERT_TRUE(bundle.AddEntry(&big, "mod.vst"));
    ASSERT_TRUE(bundle.AddEntry(&empty, "x"));
    ASSERT_EQ(bundle.AppendToCopy(dir.File("template.so").c_str(), dir.File("out.so").c_str()), kBundleSuccess);

    Bytes expected = HandMadeBundle(image, {{"mod.vst", payload}, {"x", {}}});
    EXPECT_EQ(ReadFile(dir.File("out.so")), expected);
    EXPECT_EQ(bundle.GetEntry(0).m_offset, 777u);
    EXPECT_EQ(bundle.GetEntry(1).m_offset, 777u + 2500u);

    CPluginApp app;
    ASSERT_EQ(app.ReadTable(dir.File("out.so").c_str()), kBundleSuccess);
    ASSERT_EQ(app.GetCount(), 2);
    EXPECT_STREQ(app.GetEntry(0).m_name, "mod.vst");
    EXPECT_EQ(app.GetEntry(0).m_size, 2500u);
    EXPECT_EQ(app.GetEntry(1).m_offset, 3277u);
    EXPECT_EQ(app.GetEntry(1).m_size, 0u);
}

TEST_F(BundleTest, WriterRefusals) {
    CFileBundle bundle;
    // The template is missing too, yet the empty bundle is what gets reported: the entry count is
    // tested before the copy. With one entry, the same missing template gives kBundleNotCopied
    // below.
    EXPECT_EQ(bundle.AppendToCopy(dir.File("missing").c_str(), dir.File("out.so").c_str()), kBundleNothingToDo);
    EXPECT_TRUE(ReadFile(dir.File("out.so")).empty());
    EXPECT_FALSE(bundle.AddEntry(nullptr, "a.vst"));

    CMemFile src;
    // One stack object serves as the source of every entry, so the bundle must neither reject
    // duplicates nor delete its sources.
    for (int i = 0; i < kBundleMaxEntries; ++i) ASSERT_TRUE(bundle.AddEntry(&src, "e"));
    EXPECT_FALSE(bundle.AddEntry(&src, "one too many"));
    EXPECT_EQ(bundle.GetCount(), kBundleMaxEntries);

    CFileBundle one;
    one.AddEntry(&src, "mod.vst");
    EXPECT_EQ(one.AppendToCopy(dir.File("missing").c_str(), dir.File("out.so").c_str()), kBundleNotCopied);
}

TEST_F(BundleTest, SourceShorterThanItsSizeFailsInsteadOfLooping) {
    WriteFile(dir.File("template.so"), Bytes(10, 1));
    CMemFile src;
    src.Write("abcdef", 6);
    src.SeekToBegin();
    CFileBundle bundle;
    bundle.AddEntry(&src, "mod.vst");
    src.Seek(4, CFile::begin);  // only two of its six bytes remain
    EXPECT_EQ(bundle.AppendToCopy(dir.File("template.so").c_str(), dir.File("out.so").c_str()), kBundleWriteError);
}

struct ReaderCase {
    const char* what;
    Bytes file;
    int code;
    const char* message;  // null: none
};

TEST_F(BundleTest, ReaderCodesAndMessagesForDamagedTrailers) {
    // Layout of this 77-byte file: image at 0 to 49, blob at 50 to 52, offset field at 53, size at
    // 57, name at 61, name length at 68 (hex 07 00 00 00), count at 72, magic at 76...
    Bytes good = HandMadeBundle(Bytes(50, 0), {{"mod.vst", {1, 2, 3}}});
    Bytes badMagic = good;
    badMagic.back() = 'X';
    Bytes zero = Bytes(20, 0);
    PutU32(zero, 0);
    zero.insert(zero.end(), {'R', 'V', 'L', 'Q'});
    Bytes tooMany = Bytes(20, 0);
    PutU32(tooMany, 257);
    tooMany.insert(tooMany.end(), {'R', 'V', 'L', 'Q'});
    Bytes longName = good;  // name length field says 1000
    // Counting back from the end, magic and count take 4 bytes each, so size - 12 is the low byte
    // of the name length. E8 03 reads as 0x3E8, or 1000.
    longName[longName.size() - 12] = 0xE8;
    longName[longName.size() - 11] = 0x03;
    Bytes offsetOut = good;  // the blob's offset points past the end
    // The directory starts right after the 50-byte image and 3-byte blob. Setting its first two
    // bytes turns the offset from 50 into 0xFFFF, or 65535.
    offsetOut[50 + 3] = 0xFF;
    offsetOut[50 + 4] = 0xFF;
    Bytes countBeyondData = Bytes(4, 0);
    // Three records need at least 36 bytes, but just 4 precede the count, so a backward walk would
    // run off the front of the file.
    PutU32(countBeyondData, 3);
    countBeyondData.insert(countBeyondData.end(), {'R', 'V', 'L', 'Q'});

    const ReaderCase cases[] = {
        {"good", good, kBundleSuccess, nullptr},
        {"bad magic", badMagic, kBundleBadSignature, "Invalid signature"},
        {"too short", Bytes{'R', 'V', 'L', 'Q'}, kBundleBadSignature, "Invalid signature"},
        {"count zero", zero, kBundleNothingToDo, "Nothing to do"},
        {"count above 256", tooMany, kBundleBadSignature, "Invalid signature"},
        {"name length above 999", longName, kBundleBadSignature, "Invalid signature"},
        {"offset outside the file", offsetOut, kBundleBadSignature, "Invalid signature"},
        {"directory larger than the file", countBeyondData, kBundleBadSignature, "Invalid signature"},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        ResetReader();
        // Cleared before both reads, so ReadTable and LoadAs together may leave one message for a
        // failure and none for success.
        kv::MessageSink::Clear();
        WriteFile(dir.File("p.so"), c.file);
        CPluginApp app;
        EXPECT_EQ(app.ReadTable(dir.File("p.so").c_str()), c.code);
        LoadAs(dir.File("p.so"));
        std::vector<std::string> msgs = kv::MessageSink::Messages();
        if (c.message) {
            ASSERT_EQ(msgs.size(), 1u);
            EXPECT_EQ(msgs[0], c.message);
        } else {
            EXPECT_TRUE(msgs.empty());
        }
        EXPECT_EQ(g_pPluginFile != nullptr, c.code == kBundleSuccess);
    }
    CPluginApp app;
    EXPECT_EQ(app.ReadTable(dir.File("does-not-exist").c_str()), kBundleNotReadable);
}

// The cases cover two matching names, where index 0 wins, an empty design, which still yields a
// file object, and names that lack the full ".vst" ending, which yield none.
TEST_F(BundleTest, DesignEntryIsTheLowestIndexEndingInDotVst) {
    struct Case {
        std::vector<Entry> entries;
        Bytes expected;
        bool found;
    };
    const Case cases[] = {
        {{{"a.vst", {1}}, {"x.VST", {2}}, {"vst", {3}}}, {1}, true},
        {{{"one.vst", {4, 4}}, {"two.vst", {5}}}, {4, 4}, true},
        {{{"mod.vst", {}}}, {}, true},
        {{{"readme.txt", {6}}, {".vs", {7}}}, {}, false},
    };
    for (const Case& c : cases) {
        ResetReader();
        WriteFile(dir.File("p.so"), HandMadeBundle(Bytes(16, 0), c.entries));
        LoadAs(dir.File("p.so"));
        ASSERT_EQ(g_pPluginFile != nullptr, c.found);
        if (!c.found) continue;
        EXPECT_EQ(PluginFileBytes(), c.expected);
        EXPECT_EQ(g_pPluginFile->GetPosition(), 0u);
    }
}

TEST_F(BundleTest, AppendedDataIsReadOncePerProcess) {
    WriteFile(dir.File("p.so"), HandMadeBundle(Bytes(16, 0), {{"mod.vst", {9}}}));
    LoadAs(dir.File("p.so"));
    CMemFile* first = g_pPluginFile;
    // These three bytes are too short for a trailer, so a second read would show "Invalid
    // signature". The unchanged pointer and the empty sink prove that the file was not opened
    // again for loading.
    WriteFile(dir.File("p.so"), Bytes(3, 0));
    LoadAs(dir.File("p.so"));
    EXPECT_EQ(g_pPluginFile, first);
    EXPECT_TRUE(kv::MessageSink::Messages().empty());
}

// ---- header and entry ----

Bytes HeaderBytes(const CPluginHeader& h) {
    CMemFile mem;
    CArchive ar(&mem, CArchive::store);
    h.Write(ar);
    ar << WORD(1);
    // Close flushes what the archive still buffers; without it the memory file could lack the last
    // bytes.
    ar.Close();
    return Bytes(mem.GetData(), mem.GetData() + mem.GetLength());
}

// The header followed by the record of an empty module: the smallest whole design.
Bytes DesignBytes(const CPluginHeader& h) {
    CMemFile mem;
    CArchive ar(&mem, CArchive::store);
    h.Write(ar);
    CInstCustom module(nullptr, nullptr, GetSymbol(1), 10, 10);
    module.Save(ar);
    ar.Close();
    return Bytes(mem.GetData(), mem.GetData() + mem.GetLength());
}

TEST(PluginHeader, BytesInFieldOrder) {
    CPluginHeader h;
    h.numPrograms = 3;
    h.numParams = 0x102;
    h.uniqueId = "Ab1z";
    h.instrument = 1;
    h.zoom = 1.0f;
    h.effectName = "Syn";
    h.vendor = "V";
    h.vendorVersion = -2;
    h.day = 14;
    h.month = 12;
    h.year = 2026;
    // Numbers are stored low byte first and strings after a length byte: 0x102 is 02 01, 1.0f is
    // 00 00 80 3F, -2 is FE FF FF FF and 2026 is EA 07. The final 1, 0 is the word HeaderBytes
    // adds after the header.
    const Bytes expected = {3, 0, 2, 1, 4, 'A', 'b', '1', 'z', 1, 0, 0, 0x80, 0x3F, 3, 'S', 'y', 'n', 1, 'V',
                            0xFE, 0xFF, 0xFF, 0xFF, 0, 14, 0, 12, 0, 0xEA, 0x07, 1, 0};
    EXPECT_EQ(HeaderBytes(h), expected);
}

TEST(PluginHeader, UniqueIdFromItsFourCharacters) {
    // The first character lands in the top byte: "Ab1z" gives 0x4162317A. Characters after the
    // fourth are ignored.
    EXPECT_EQ(UniqueIdFromText("Ab1z"), int('A') << 24 | int('b') << 16 | int('1') << 8 | int('z'));
    EXPECT_EQ(UniqueIdFromText("ABCDEF"), UniqueIdFromText("ABCD"));
    // A high last character sign-extends over the upper 24 bits.
    EXPECT_EQ(unsigned(UniqueIdFromText(CString("abc\x80"))) >> 8, 0xFFFFFFu);
    EXPECT_EQ(unsigned(UniqueIdFromText(CString("abc\xFF"))), 0xFFFFFFFFu);
}

VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}
VstIntPtr VSTCALLBACK OldHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }

class EntryTest : public BundleTest {
protected:
    // PluginMain takes no path and works on the file that LoadAs has put in place, so the order of
    // these steps matters.
    AEffect* MainWith(const Bytes& design, audioMasterCallback host = Host) {
        WriteFile(dir.File("p.so"), HandMadeBundle(Bytes(64, 0x90), {{"mod.vst", design}}));
        ResetReader();
        LoadAs(dir.File("p.so"));
        return PluginMain(host);
    }
    // Accepts null so that it can follow a refused start. The effect must not be used after
    // effClose.
    static void Close(AEffect* e) {
        if (e) e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);
    }
};

TEST_F(EntryTest, IdentityFromTheHeader) {
    // Both values run through the same checks, since this one byte decides the synth flag as well
    // as the category: 2 for a synth, 1 for an effect.
    for (BYTE instrument : {BYTE(1), BYTE(0)}) {
        CPluginHeader h;
        h.numPrograms = 2;
        h.numParams = 5;
        h.uniqueId = "Ab1z";
        h.instrument = instrument;
        h.effectName = "Synth One";
        h.vendor = "Ombrisk";
        h.vendorVersion = 1234;
        AEffect* e = MainWith(DesignBytes(h));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->uniqueID, UniqueIdFromText("Ab1z"));
        EXPECT_EQ(e->numPrograms, 2);
        EXPECT_EQ(e->numParams, 5);
        EXPECT_EQ((e->flags & effFlagsIsSynth) != 0, instrument == 1);
        EXPECT_EQ(e->dispatcher(e, effGetPlugCategory, 0, 0, nullptr, 0.f), instrument ? 2 : 1);
        EXPECT_EQ(e->dispatcher(e, effGetVendorVersion, 0, 0, nullptr, 0.f), 1234);
        char text[256] = {};
        e->dispatcher(e, effGetEffectName, 0, 0, text, 0.f);
        EXPECT_STREQ(text, "Synth One");
        e->dispatcher(e, effGetVendorString, 0, 0, text, 0.f);
        EXPECT_STREQ(text, "Ombrisk");
        EXPECT_EQ(e->flags & (effFlagsHasVu | effFlagsHasClip), 0);
        EXPECT_EQ(g_bPluginMode, 1);
        Close(e);
    }
}

TEST_F(EntryTest, RefusalsReturnNullWithoutCrashing) {
    CPluginHeader h;
    h.uniqueId = "Ab1z";
    Bytes good = DesignBytes(h);
    CPluginHeader shortId = h;
    shortId.uniqueId = "Ab1";

    EXPECT_EQ(MainWith(good, OldHost), nullptr) << "host reports version 0";
    // Cut 0 leaves an entry that is found but empty, 3 stops inside numParams, 8 stops before the
    // last character of the id, and the last one drops the end of the module record. Each must
    // give null and a message.
    for (size_t cut : {size_t(0), size_t(3), size_t(8), size_t(20), good.size() - 4}) {
        kv::MessageSink::Clear();
        EXPECT_EQ(MainWith(Bytes(good.begin(), good.begin() + long(cut))), nullptr) << cut;
        EXPECT_FALSE(kv::MessageSink::Messages().empty()) << cut;
    }
    EXPECT_EQ(MainWith(DesignBytes(shortId)), nullptr);

    // The design itself is whole here; the entry name alone keeps it from being picked.
    WriteFile(dir.File("p.so"), HandMadeBundle(Bytes(64, 0), {{"notes.txt", good}}));
    ResetReader();
    LoadAs(dir.File("p.so"));
    EXPECT_EQ(PluginMain(Host), nullptr) << "no design entry";
}

}  // namespace
