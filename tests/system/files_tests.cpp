// Line-wise text files, folder listings by wildcard, and files past 4 GiB in this
// 32-bit process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/mfc/afx.h"

namespace fs = std::filesystem;

namespace {

// Checks text files, raw files and folder listings against a real temporary folder, which is made
// before each test and removed after it. Tests put bytes on disk and read them back through the
// standard library, so the file classes are measured against something independent of them. Other
// helpers run a whole read loop or listing loop and return vectors, so a test can be a table of
// inputs and expected lists. The folder path is the only state a test and its helpers share.
class Folder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/kv_files_XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override {
        // One test takes all rights from the folder. Without giving them back, remove_all could
        // not list or empty it.
        chmod(dir.c_str(), 0700);
        fs::remove_all(dir);
    }
    std::string Put(const std::string& name, const std::string& bytes) {
        std::string path = (dir / name).string();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> ReadLines(const std::string& path, unsigned flags) {
        CStdioFile f;
        // EXPECT, since the ASSERT macros return without a value and do not compile in a function
        // that returns one.
        EXPECT_TRUE(f.Open(path.c_str(), CFile::modeRead | flags));
        std::vector<std::string> lines;
        // The loop stops at the first false, so an empty line must still return true: "\r\n\r\n"
        // has to give two empty lines.
        for (CString line; f.ReadString(line);) lines.push_back(line.str());
        return lines;
    }
    std::vector<std::string> Find(const std::string& filter) {
        std::vector<std::string> names;
        CFileFind finder;
        // FindFile only tells whether there is a match. FindNextFile loads an entry and tells
        // whether another follows, so the name is read even when it returned false; otherwise the
        // last entry would be lost.
        for (bool more = finder.FindFile(filter.c_str()); more;) {
            more = finder.FindNextFile();
            names.push_back(finder.GetFileName().str());
        }
        // The names are not sorted here, so the expected lists also fix the finder's order: dots
        // first, then names without regard to case.
        return names;
    }
    fs::path dir;
};

using Lines = std::vector<std::string>;

// The \n is dropped in both modes, the \r before it in text mode only. A \r with no \n after it
// stays, even as the last byte.
TEST_F(Folder, TextLinesLoseTheirEndsInTextModeOnly) {
    const struct {
        const char* bytes;
        Lines text, binary;
    } cases[] = {
        {"one\r\ntwo", {"one", "two"}, {"one\r", "two"}},  // a last line without an end is a line
        {"a\nb\n", {"a", "b"}, {"a", "b"}},
        {"\r\n\r\n", {"", ""}, {"\r", "\r"}},
        {"lone\rcr\r", {"lone\rcr\r"}, {"lone\rcr\r"}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string path = Put("t.txt", c.bytes);
        EXPECT_EQ(ReadLines(path, CFile::typeText), c.text);
        EXPECT_EQ(ReadLines(path, CFile::typeBinary), c.binary);
    }
    // The bytes a C string cannot hold: zero and 0x1A stay in the line.
    std::string path = Put("z.txt", std::string("nul\0and\x1A" "ctrl-z\r\nend", 19));
    // With no type flag the file reads as text, so the \r is gone. Explicit lengths are needed
    // because a C string would end at the zero: 14 bytes before \r\n, 19 in all.
    EXPECT_EQ(ReadLines(path, 0), (Lines{std::string("nul\0and\x1A" "ctrl-z", 14), "end"}));
}

TEST_F(Folder, TextWritesEndLinesTheWindowsWayAndReadsBack) {
    std::string path = (dir / "w.txt").string();
    {
        // The block closes the file before its bytes are compared.
        CStdioFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText);
        f.WriteString("first\nsecond\n");
        f.WriteString("third");
        // 18 characters were written and each of the two \n gained a \r, which makes 20. The
        // length is asked while the file is still open, so text not yet flushed has to count.
        EXPECT_EQ(f.GetLength(), 20u);
    }
    EXPECT_EQ(Bytes(path), "first\r\nsecond\r\nthird");
    CStdioFile f(path.c_str(), CFile::modeRead);
    char buf[8];
    ASSERT_NE(f.ReadString(buf, sizeof buf), nullptr);
    // The buffer overload keeps the \n, unlike the CString one.
    EXPECT_STREQ(buf, "first\n");
    // Room for 4 means three characters and the terminating zero; the next read goes on at "ond".
    ASSERT_NE(f.ReadString(buf, 4), nullptr);  // a line longer than the buffer comes in parts
    EXPECT_STREQ(buf, "sec");
    CString rest;
    EXPECT_TRUE(f.ReadString(rest));
    EXPECT_EQ(rest, "ond");
    char all[32] = {0};
    EXPECT_EQ(f.Read(all, sizeof all), 5u);
    EXPECT_STREQ(all, "third");
    EXPECT_EQ(f.ReadString(buf, sizeof buf), nullptr);
}

TEST_F(Folder, OpeningAMissingOrUnreadableFileFails) {
    CStdioFile f;
    CFileException error;
    EXPECT_FALSE(f.Open((dir / "missing.txt").c_str(), CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_FALSE(f.Open(dir.c_str(), CFile::modeRead, &error));  // a folder
    // The constructor throws a pointer, which the catcher must release with Delete. The inner
    // catch does that and throws an int, so the int proves that a CFileException arrived.
    EXPECT_THROW(
        {
            try {
                CStdioFile thrown((dir / "missing.txt").c_str(), CFile::modeRead);
            } catch (CFileException* e) {
                e->Delete();
                throw 1;
            }
        },
        int);
}

TEST_F(Folder, ListingMatchesWildcardsWithoutRegardToCaseAndCountsDotsAndFolders) {
    for (const char* name : {"b.txt", "A.TXT", "notes.md", "Makefile", "c.txt.bak", ".hidden"}) Put(name, "x");
    fs::create_directory(dir / "sub.txt");
    std::string d = dir.string();
    // "*.*" also matches names without a dot, while "*." matches only those and the two dot
    // entries. "?" stands for exactly one character, which leaves out sub.txt. A folder that does
    // not exist gives an empty list.
    const struct {
        std::string filter;
        Lines names;
    } cases[] = {
        {d + "/*.*", {".", "..", ".hidden", "A.TXT", "b.txt", "c.txt.bak", "Makefile", "notes.md", "sub.txt"}},
        {d + "/*", {".", "..", ".hidden", "A.TXT", "b.txt", "c.txt.bak", "Makefile", "notes.md", "sub.txt"}},
        {d + "/*.txt", {"A.TXT", "b.txt", "sub.txt"}},
        {d + "\\*.TXT", {"A.TXT", "b.txt", "sub.txt"}},  // a Windows separator
        {d + "/?.txt", {"A.TXT", "b.txt"}},
        {d + "/*.", {".", "..", "Makefile"}},
        {d + "/makefile", {"Makefile"}},
        {d + "/*.zip", {}},
        {d + "/", {}},
        {d + "/no-such-folder/*.*", {}},
        {d + "/notes.md/*.*", {}},  // a file where the folder should be
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(Find(c.filter), c.names);
    }
}

TEST_F(Folder, EntriesTellTheirKindSizeAndPath) {
    Put("data.bin", std::string(1234, 'x'));
    fs::create_directory(dir / "inner");
    CFileFind finder;
    std::map<std::string, std::string> seen;
    for (bool more = finder.FindFile((dir.string() + "/*.*").c_str()); more;) {
        more = finder.FindNextFile();
        // One string per entry, such as "file 1234 data": kind, size, and the name without its
        // extension.
        seen[finder.GetFileName().str()] = std::string(finder.IsDirectory() ? "dir" : "file") +
                                           (finder.IsDots() ? " dots" : "") + " " +
                                           std::to_string(finder.GetLength()) + " " + finder.GetFileTitle().str();
        EXPECT_EQ(finder.GetFilePath(), (dir.string() + "/").c_str() + finder.GetFileName());
    }
    EXPECT_EQ(seen, (std::map<std::string, std::string>{{".", "dir dots 0 ."},
                                                         {"..", "dir dots 0 .."},
                                                         {"data.bin", "file 1234 data"},
                                                         {"inner", "dir 0 inner"}}));
    // Running past the end returns false but leaves the last entry loaded.
    EXPECT_FALSE(finder.FindNextFile());  // past the last entry
    EXPECT_EQ(finder.GetFileName(), "inner");
}

TEST_F(Folder, AFolderWithoutRightsListsNothing) {
    Put("secret.txt", "x");
    chmod(dir.c_str(), 0);
    // Root can read a folder of mode 0, and the test would then prove nothing.
    if (access(dir.c_str(), R_OK) == 0) GTEST_SKIP() << "running with rights that ignore permissions";
    EXPECT_EQ(Find(dir.string() + "/*.*"), Lines{});
}

TEST_F(Folder, FilesPastFourGigabytesOpenSeekAndList) {
    std::string path = (dir / "big.bin").string();
    // 5 GiB is past 2^32, so a size cut to 32 bits would show up as 1 GiB.
    const ULONGLONG size = 5ull << 30;
    {
        CFile f;
        ASSERT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite));
        f.SetLength(size);  // sparse: nothing is written but the last bytes
        // Seek returns the new position counted from the start of the file.
        EXPECT_EQ(f.Seek(-4, CFile::end), size - 4);
        f.Write("tail", 4);
    }
    CFile f;
    ASSERT_TRUE(f.Open(path.c_str(), CFile::modeRead));
    EXPECT_EQ(f.GetLength(), size);
    CStdioFile s;
    ASSERT_TRUE(s.Open(path.c_str(), CFile::modeRead | CFile::typeBinary));
    s.Seek(-4, CFile::end);
    CString tail;
    EXPECT_TRUE(s.ReadString(tail));
    EXPECT_EQ(tail, "tail");
    // The position must be that of the text handed out, whatever the stream has buffered.
    EXPECT_EQ(s.GetPosition(), size);
    CFileFind finder;
    ASSERT_TRUE(finder.FindFile(path.c_str()));
    // A path without wildcards matches one entry, which still has to be loaded before its length
    // can be asked.
    finder.FindNextFile();
    EXPECT_EQ(finder.GetLength(), size);
}

}  // namespace
