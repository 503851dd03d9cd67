#pragma once
// Test neighbours for the host-facing components: text sources and MIDI recorders.
#include <string>
#include <vector>

#include "catalogue/PinSymbol.h"
#include "tests/dsp/graph_fixture.h"

namespace iotest {

// String outputs that answer fixed texts.
class Texts : public CInstBase {
public:
    Texts(CSynth* synth, CInstCustom* parent, int outputs);
    CString* R2L_GetString(CString* result, int, int out, CInstBase*) override
    {
        *result = texts.at(size_t(out)).c_str();
        return result;
    }
    std::vector<std::string> texts;
};

struct MidiMessage {
    short status, channel, data1, data2;
    bool operator==(const MidiMessage& o) const
    {
        return status == o.status && channel == o.channel && data1 == o.data1 && data2 == o.data2;
    }
};

// One Midi input that records every message, with its request id.
class MidiRecorder : public CInstBase {
public:
    MidiRecorder(CSynth* synth, CInstCustom* parent);
    void L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int) override;
    std::vector<MidiMessage> messages;
    std::vector<int> ids;
};

}  // namespace iotest
