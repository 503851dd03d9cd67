/*
 * Pins down the behaviour of the MFC-style archives, files, strings and collections, and of the
 * random sequence, by exact bytes, positions and values. Archive tests write through Stored, which
 * returns the bytes that reached a memory file, or read by putting a loading archive over a byte
 * buffer. Errors arrive as pointers to exceptions, which handlers release with Delete after
 * looking at the cause. Each test builds its own objects.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/mfc/afx.h"
#include "platform/win/rand.h"

namespace {

std::vector<BYTE> Stored(const std::function<void(CArchive&)>& write) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
        // Close pushes what the archive still buffers into the file; the bytes are counted only
        // after that.
        ar.Close();
    }
    // GetData points into the file's own memory, so the bytes are copied out before the file goes.
    std::vector<BYTE> bytes(file.GetData(), file.GetData() + file.GetLength());
    return bytes;
}

// A string length and the exact bytes expected before its characters.
struct PrefixCase {
    int length;
    std::vector<BYTE> prefix;
};

TEST(Archive, StringLengthPrefixAtTheBoundaries) {
    // Lengths up to 254 take one byte. From 255 a 0xFF mark and a 16-bit length follow, so 255 is
    // FF FF 00. 0xFFFE does not use the 16-bit form: it moves on to FF, FF FF and a 32-bit length,
    // as 0x10000 does with 00 00 01 00.
    const PrefixCase cases[] = {
        {0, {0x00}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {0xFFFD, {0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {0x10000, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}},
    };
    for (const PrefixCase& c : cases) {
        CString text('x', c.length);
        std::vector<BYTE> bytes = Stored([&](CArchive& ar) { ar << text; });
        // This has to stop the test on a mismatch, because the comparison below reads as many
        // bytes as the prefix has.
        ASSERT_EQ(bytes.size(), c.prefix.size() + size_t(c.length)) << c.length;
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin())) << c.length;

        CMemFile in(bytes.data(), unsigned(bytes.size()));
        CArchive ar(&in, CArchive::load);
        CString back;
        ar >> back;
        EXPECT_EQ(back.GetLength(), c.length);
        EXPECT_TRUE(back == text);
    }
}

TEST(Archive, ScalarsAreLittleEndian) {
    std::vector<BYTE> bytes = Stored([](CArchive& ar) {
        // The values follow each other without padding or type marks, 25 bytes in all. The short
        // -2 becomes FE FF, and 1.5f, whose bits are 0x3FC00000, becomes 00 00 C0 3F.
        ar << BYTE(0x12) << WORD(0x3456) << short(-2) << int(0x789ABCDE) << DWORD(0x01020304u) << 1.5f << 2.0;
    });
    const std::vector<BYTE> expected = {0x12, 0x56, 0x34, 0xFE, 0xFF, 0xDE, 0xBC, 0x9A, 0x78, 0x04, 0x03,
                                        0x02, 0x01, 0x00, 0x00, 0xC0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x40};
    EXPECT_EQ(bytes, expected);

    CMemFile in(const_cast<BYTE*>(expected.data()), unsigned(expected.size()));
    CArchive ar(&in, CArchive::load);
    BYTE b; WORD w; short s; int i; DWORD d; float f; double g;
    ar >> b >> w >> s >> i >> d >> f >> g;
    EXPECT_EQ(b, 0x12); EXPECT_EQ(w, 0x3456); EXPECT_EQ(s, -2); EXPECT_EQ(i, 0x789ABCDE);
    EXPECT_EQ(d, 0x01020304u); EXPECT_EQ(f, 1.5f); EXPECT_EQ(g, 2.0);
}

// Passes only if the body throws a CArchiveException pointer with the given cause; an exception of
// another type is not caught here.
template <class T>
void ExpectArchiveError(T&& body, int cause) {
    try {
        body();
        ADD_FAILURE() << "no exception";
    } catch (CArchiveException* e) {
        EXPECT_EQ(e->m_cause, cause);
        e->Delete();
    }
}

TEST(Archive, ReadingPastTheEndRaisesEndOfFile) {
    BYTE data[3] = {1, 2, 3};
    CMemFile in(data, sizeof data);
    CArchive ar(&in, CArchive::load);
    WORD w;
    ar >> w;
    // The WORD took two of the three bytes, so one is left where a DWORD needs four.
    ExpectArchiveError([&] { DWORD d; ar >> d; }, CArchiveException::endOfFile);
}

TEST(Archive, DamagedStringLengthDoesNotAllocateBeyondTheData) {
    // The prefix announces a 32-bit length of 0x7FFFFFF0, but only two characters follow. The read
    // must end in endOfFile.
    BYTE data[] = {0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0x7F, 'a', 'b'};
    CMemFile in(data, sizeof data);
    CArchive ar(&in, CArchive::load);
    ExpectArchiveError([&] { CString s; ar >> s; }, CArchiveException::endOfFile);
}

// The cause names what the archive can do, not what was tried: reading from a storing archive
// gives writeOnly, writing to a loading one gives readOnly.
TEST(Archive, WrongDirectionRaisesModeErrors) {
    CMemFile file;
    CArchive out(&file, CArchive::store);
    ExpectArchiveError([&] { int i; out >> i; }, CArchiveException::writeOnly);
    out.Close();
    BYTE data[4] = {};
    CMemFile in(data, sizeof data);
    CArchive ar(&in, CArchive::load);
    ExpectArchiveError([&] { ar << 1; }, CArchiveException::readOnly);
}

TEST(Archive, CloseOfLoadingArchiveLeavesFileAtLogicalPosition) {
    BYTE data[100] = {};
    CMemFile in(data, sizeof data);
    {
        CArchive ar(&in, CArchive::load);
        WORD a, b;
        ar >> a >> b;
        ar.Close();
    }
    // A loading archive may read ahead into its buffer. Close must set the file back to just after
    // the two WORDs, at 4 and not at 100.
    EXPECT_EQ(in.GetPosition(), 4u);
}

TEST(Archive, LargeWritesPassTheBufferInOrder) {
    CString big('q', 10000);
    std::vector<BYTE> bytes = Stored([&](CArchive& ar) { ar << BYTE(7) << big << BYTE(9); });
    // 10000 lies between 255 and 0xFFFD, so its prefix takes three bytes. The first and last bytes
    // show that the long text neither overtook the 7 nor fell behind the 9.
    ASSERT_EQ(bytes.size(), 1u + 3u + 10000u + 1u);
    EXPECT_EQ(bytes.front(), 7);
    EXPECT_EQ(bytes.back(), 9);
}

TEST(MemFile, GrowsByStepAndRefusesToGrowAFixedBuffer) {
    // The write is larger than one growth step of 1024, yet the length must be the 1500 bytes
    // written and not the space reserved. The read of 2000 then comes back short.
    CMemFile grow(1024);
    std::vector<char> chunk(1500, 'a');
    grow.Write(chunk.data(), unsigned(chunk.size()));
    EXPECT_EQ(grow.GetLength(), 1500u);
    grow.SeekToBegin();
    char buf[2000];
    EXPECT_EQ(grow.Read(buf, sizeof buf), 1500u);

    BYTE fixed[4] = {1, 2, 3, 4};
    CMemFile over(fixed, sizeof fixed);
    EXPECT_EQ(over.GetLength(), 4u);
    // At the end of an attached buffer even one more byte needs growth, which must raise a memory
    // exception.
    over.SeekToEnd();
    try {
        over.Write("x", 1);
        ADD_FAILURE() << "a fixed buffer grew";
    } catch (CMemoryException* e) {
        e->Delete();
    }
}

// Positions a memory file cannot hold are refused, not wrapped onto its data.
TEST(MemFile, SeekBeyondTheAddressSpaceFails) {
    BYTE data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CMemFile f(data, sizeof data);
    // With a 32-bit size_t, 1 << 62 would be cut to 0 and land on the first byte. INT64_MAX from
    // the end overflows once the length of 8 is added, and -9 from the end would be position -1.
    struct Case {
        LONGLONG offset;
        unsigned from;
        bool fails;
    } cases[] = {
        {LONGLONG(SIZE_MAX) + 3, CFile::begin, sizeof(size_t) < 8},
        {LONGLONG(1) << 62, CFile::begin, sizeof(size_t) < 8},
        {INT64_MAX, CFile::end, true},
        {-9, CFile::end, true},
        {100, CFile::begin, false},  // past the end is a position, reads give nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // Offset 2 holds the value 3, so reading 3 after a refused seek proves that the position
        // did not move.
        f.Seek(2, CFile::begin);
        bool failed = false;
        try {
            f.Seek(c.offset, c.from);
        } catch (CFileException* e) {
            EXPECT_EQ(e->m_cause, CFileException::badSeek);
            e->Delete();
            failed = true;
        }
        EXPECT_EQ(failed, c.fails);
        BYTE b = 0;
        EXPECT_EQ(f.Read(&b, 1), failed ? 1u : 0u);  // a failed seek leaves the position
        if (failed) {
            EXPECT_EQ(b, 3);
        }
    }
}

TEST(File, ReadWriteSeekOnDisk) {
    char path[] = "/tmp/kv_file_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // mkstemp leaves the file open; only its unique name is wanted, as CFile opens the path
    // itself.
    close(fd);
    {
        CFile f;
        ASSERT_TRUE(f.Open(path, CFile::modeCreate | CFile::modeWrite));
        f.Write("hello world", 11);
    }
    CFile f;
    ASSERT_TRUE(f.Open(path, CFile::modeRead | CFile::shareDenyNone));
    EXPECT_EQ(f.GetLength(), 11u);
    // Five back from the end of 11 bytes is offset 6, the start of "world". The zeroed buffer ends
    // the text after the short read.
    f.Seek(-5, CFile::end);
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 5u);
    EXPECT_STREQ(buf, "world");
    f.Close();
    unlink(path);

    CFileException error;
    // Given an error object, Open reports the failure through it and returns false.
    EXPECT_FALSE(f.Open("/nonexistent/dir/file", CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
}

TEST(String, SubstringsClampLikeMfc) {
    CString s("Korvalumen");
    EXPECT_STREQ(s.Mid(3), "valumen");
    EXPECT_STREQ(s.Mid(3, 2), "va");
    EXPECT_STREQ(s.Mid(20), "");
    // A negative start counts as 0 and the count stays whole, so four characters come back.
    EXPECT_STREQ(s.Mid(-3, 4), "Korv");
    EXPECT_STREQ(s.Left(99), "Korvalumen");
    EXPECT_STREQ(s.Right(3), "men");
    EXPECT_STREQ(s.Right(-1), "");
}

TEST(String, SearchReplaceTrimCase) {
    // Here \\n is two characters, a backslash and an n, not a line break. The pairs stand at 3 and
    // 6, which puts b at 5 and the last n at 7.
    CString s("  a\\nb\\nc \t");
    EXPECT_EQ(s.Find("\\n"), 3);
    EXPECT_EQ(s.Find('b'), 5);
    EXPECT_EQ(s.Find('b', 6), -1);
    EXPECT_EQ(s.ReverseFind('n'), 7);
    EXPECT_EQ(s.Replace("\\n", "\r\n"), 2);
    s.Trim();
    EXPECT_STREQ(s, "a\r\nb\r\nc");
    CString u("MiXeD 12");
    EXPECT_STREQ(CString(u).MakeUpper(), "MIXED 12");
    EXPECT_STREQ(CString(u).MakeLower(), "mixed 12");
    EXPECT_EQ(CString("abc").CompareNoCase("ABC"), 0);
    EXPECT_LT(CString("abc").Compare("abd"), 0);
    EXPECT_TRUE(CString("x") + "y" + CString("z") == "xyz");
}

TEST(String, FormatUsesTheCLocaleAndLongResults) {
    CString s;
    s.Format("sampleRate=%f", 44100.0);
    EXPECT_STREQ(s, "sampleRate=44100.000000");
    // A long result must not be cut: 600 characters, the dash and the digit make 602.
    s.Format("%s-%d", CString('z', 600).GetString(), 7);
    EXPECT_EQ(s.GetLength(), 602);
    EXPECT_STREQ(s.Right(2), "-7");
}

TEST(String, BufferAccessAndCheckedIndex) {
    CString s;
    strcpy(s.GetBuffer(16), "abc");
    // Without an argument, ReleaseBuffer takes the new length from the terminating zero that
    // strcpy wrote.
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 3);
    // Index 3 equals the length, so it is already out of range although the terminator stands
    // there.
    EXPECT_THROW(s.GetAt(3), CInvalidArgException*);
    try { s.GetAt(-1); } catch (CException* e) { e->Delete(); }
}

TEST(Collections, BoundsCheckedAccessRaisesInvalidArgument) {
    CWordArray a;
    a.Add(1);
    a.Add(3);
    a.InsertAt(1, 2);
    EXPECT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a[1], 2);
    a.RemoveAt(0);
    EXPECT_EQ(a.GetAt(0), 2);
    // Two elements remain, so 2 is the first index past the end.
    for (int bad : {-1, 2}) {
        try {
            a.GetAt(bad);
            ADD_FAILURE() << bad;
        } catch (CInvalidArgException* e) {
            e->Delete();
        }
    }
    CStringArray names;
    // Setting index 2 of an empty array grows it to three, with empty strings in the skipped
    // places.
    names.SetAtGrow(2, "c");
    EXPECT_EQ(names.GetSize(), 3);
    EXPECT_TRUE(names[0].IsEmpty());
}

TEST(Collections, ListKeepsOrderThroughInsertAndRemove) {
    CList<int, int> l;
    l.AddTail(2);
    l.AddHead(1);
    POSITION p3 = l.AddTail(4);
    // The position of 4 stays usable, and inserting before it gives 1, 2, 3, 4.
    l.InsertBefore(p3, 3);
    l.RemoveAt(l.Find(1));
    std::vector<int> seen;
    // GetNext returns the element at p and moves p on; p becomes null after the tail and ends the
    // loop.
    for (POSITION p = l.GetHeadPosition(); p;) seen.push_back(l.GetNext(p));
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(l.RemoveTail(), 4);
    EXPECT_EQ(l.GetCount(), 2);
}

TEST(Rand, MatchesTheWindowsRuntimeSequence) {
    // The sequence depends on the seed, so it is set first. The Windows runtime computes 1 *
    // 214013 + 2531011 = 2745024, whose bits above the low 16 give 41.
    kv::SRand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int e : expected) EXPECT_EQ(kv::Rand(), e);
}

}  // namespace
