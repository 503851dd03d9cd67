// Files past 2 and 4 GB (sparse: only positions, no data) and folder listings, through the file
// class and the settings store.
#include <gtest/gtest.h>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "platform/mfc/file.h"
#include "platform/win/msgsink.h"
#include "platform/win/registry.h"

namespace {

const ULONGLONG kPast4G = (ULONGLONG(5) << 30) + 3;  // 5 GB and 3 bytes

class LargeFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kv-large-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
    }
    void TearDown() override
    {
        unsetenv("KORVALUMEN_CONFIG_DIR");
        nftw(m_dir.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }
    // Makes a sparse file of `length` bytes ending in `tail`; false when the file system
    // would store the hole.
    bool MakeSparse(const std::string& path, ULONGLONG length, const char* tail)
    {
        CFile f;
        if (!f.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite)) return false;
        f.Seek(LONGLONG(length - strlen(tail)), CFile::begin);
        f.Write(tail, unsigned(strlen(tail)));
        struct stat st;
        return fstat(f.m_hFile, &st) == 0 && st.st_blocks * 512LL < (64LL << 20);
    }
    std::string m_dir;
};

TEST_F(LargeFiles, FileClassSeeksReadsAndSizesPast4GB)
{
    const std::string big = m_dir + "/big.raw";
    if (!MakeSparse(big, kPast4G, "tail")) GTEST_SKIP() << "this file system does not keep holes";
    {
        CFile f;
        ASSERT_TRUE(f.Open((m_dir + "/small.txt").c_str(), CFile::modeCreate | CFile::modeWrite));
        f.Write("x", 1);
    }

    CFile f(big.c_str(), CFile::modeReadWrite);
    EXPECT_EQ(f.GetLength(), kPast4G);
    struct Probe {
        LONGLONG offset;
        unsigned from;
        ULONGLONG at;
        const char* bytes;  // what reading 4 bytes there gives
    } probes[] = {
        {LONGLONG(kPast4G) - 4, CFile::begin, kPast4G - 4, "tail"},
        {-4, CFile::end, kPast4G - 4, "tail"},
        {(LONGLONG(1) << 31) + 1, CFile::begin, (ULONGLONG(1) << 31) + 1, ""},  // inside the hole
        {LONGLONG(1) << 31, CFile::current, (ULONGLONG(1) << 32) + 5, ""},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.at);
        EXPECT_EQ(f.Seek(p.offset, p.from), p.at);
        EXPECT_EQ(f.GetPosition(), p.at);
        char buf[5] = {1, 1, 1, 1, 0};
        ASSERT_EQ(f.Read(buf, 4), 4u);
        EXPECT_EQ(std::string(buf, 4), *p.bytes ? std::string(p.bytes) : std::string(4, '\0'));
    }
    // Grows and shrinks across the 4 GB line.
    f.SetLength(kPast4G + 100);
    EXPECT_EQ(f.GetLength(), kPast4G + 100);
    f.SetLength((ULONGLONG(1) << 32) - 1);
    EXPECT_EQ(f.GetLength(), (ULONGLONG(1) << 32) - 1);
    EXPECT_EQ(f.SeekToEnd(), (ULONGLONG(1) << 32) - 1);
    f.Close();

    // The folder lists every entry, the large file included, and stat sees its size.
    DIR* d = opendir(m_dir.c_str());
    ASSERT_NE(d, nullptr);
    std::set<std::string> names;
    errno = 0;
    while (dirent* e = readdir(d)) names.insert(e->d_name);
    EXPECT_EQ(errno, 0) << strerror(errno);
    closedir(d);
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "big.raw", "small.txt"}));
    struct stat st;
    ASSERT_EQ(stat(big.c_str(), &st), 0) << strerror(errno);
    EXPECT_EQ(ULONGLONG(st.st_size), (ULONGLONG(1) << 32) - 1);
}

// A settings file past 4 GB is too large to read: it is reported and kept aside, never taken
// for a missing file and replaced.
TEST_F(LargeFiles, SettingsFilePast4GBIsKeptAsideNotReplaced)
{
    setenv("KORVALUMEN_CONFIG_DIR", m_dir.c_str(), 1);
    const std::string file = kv::RegistryStoreFile(HKEY_CURRENT_USER);
    if (!MakeSparse(file, kPast4G, "\nEND 0\n")) GTEST_SKIP() << "this file system does not keep holes";

    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Soft", 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
    auto messages = kv::MessageSink::Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("too large"), std::string::npos) << messages[0];

    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Soft", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &h, nullptr),
              ERROR_SUCCESS);
    DWORD one = 1;
    EXPECT_EQ(RegSetValueExA(h, "V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
    RegCloseKey(h);
    struct stat st;
    ASSERT_EQ(stat((file + ".damaged").c_str(), &st), 0) << strerror(errno);
    EXPECT_EQ(ULONGLONG(st.st_size), kPast4G);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_LT(st.st_size, 4096);
}

}  // namespace
