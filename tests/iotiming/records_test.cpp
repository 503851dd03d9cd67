// Stored records of the timing and MIDI components: none keeps fields of its own, so a record
// is the component head alone, written byte for byte and read back; a cut record fails cleanly.
#include <gtest/gtest.h>

#include <vector>

#include "components/io/HostTiming.h"
#include "components/io/MidiMessages.h"
#include "platform/mfc/afx.h"
#include "tests/iotiming/fixture.h"

using dsptest::Graph;

namespace {
using Bytes = std::vector<BYTE>;

Bytes Save(CInstBase* c)
{
    CMemFile file(1024);
    {
        CArchive ar(&file, CArchive::store, 4096);
        c->Save(ar);
        ar.Close();
    }
    return Bytes(file.GetData(), file.GetData() + file.GetLength());
}

// Reads a record (without its leading type id); false when the archive reports it damaged.
bool Load(CInstBase* c, Bytes record, size_t* left)
{
    try {
        CMemFile file(record.data(), unsigned(record.size()), 0);
        CArchive ar(&file, CArchive::load, 4096);
        c->Load(ar, 1);
        *left = size_t(ar.BytesLeft());
        ar.Close();
        return true;
    } catch (CArchiveException* e) {
        e->Delete();
        return false;
    }
}
}  // namespace

TEST(TimingAndMidiRecords, HeadOnlyByteExactAndCutRecordsFail)
{
    const short types[] = {179, 427, 267, 263, 239, 235, 234, 228, 212, 199, 166, 339};
    for (short type : types) {
        Graph g;
        CInstBase* c = g.Create(type);
        ASSERT_NE(c, nullptr) << type;
        c->SetPosition(12, 34, 0);
        c->m_caption = "Lead";
        const Bytes expected = {BYTE(type & 0xff), BYTE(type >> 8), 12, 34, 4, 'L', 'e', 'a', 'd'};
        const Bytes saved = Save(c);
        EXPECT_EQ(saved, expected) << type;

        const Bytes body(saved.begin() + 2, saved.end());
        CInstBase* copy = g.Create(type);
        size_t left = 99;
        ASSERT_TRUE(Load(copy, body, &left)) << type;
        EXPECT_EQ(left, 0u) << type;
        EXPECT_EQ(Save(copy), saved) << type;

        for (size_t cut = 0; cut < body.size(); cut++) {
            CInstBase* other = g.Create(type);
            EXPECT_FALSE(Load(other, Bytes(body.begin(), body.begin() + long(cut)), &left)) << type << " " << cut;
        }
    }
}
