/*
 * Gives each neighbour its pins, Texts one String output per text, and records MIDI so that the
 * same index in messages and ids describes one event.
 */
#include "tests/iotiming/fixture.h"

namespace iotest {

Texts::Texts(CSynth* synth, CInstCustom* parent, int outputs)
    : CInstBase(synth, parent, dsptest::MakeSymbol({}, std::vector<int>(size_t(outputs), PinCode::String)), 0, 0),
      texts(size_t(outputs))
{
}

MidiRecorder::MidiRecorder(CSynth* synth, CInstCustom* parent)
    : CInstBase(synth, parent, dsptest::MakeSymbol({PinCode::Midi}, {}), 0, 0)
{
}

void MidiRecorder::L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int)
{
    messages.push_back({status, channel, data1, data2});
    ids.push_back(id);
}

}  // namespace iotest
