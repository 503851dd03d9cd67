// The factory makes the voice components once they are registered.
#include "components/dsp/VoiceComponents.h"
#include "engine/Factory.h"
#include "tests/voices/voice_fixture.h"

using namespace voices;

// Registers the voice components, has the factory make one of each by type id, and checks the
// concrete class, the pin counts and the position passed in.
TEST(VoiceFactory, MakesPolyToMonoAndMidiToPolyWithTheirPins) {
    RegisterVoiceComponents();
    CSynth synth;
    CInstCustom module(&synth, nullptr, nullptr, 10, 10);
    // Declared after the synth and the module, so both components are destroyed before the objects
    // they were made with.
    std::unique_ptr<CInstBase> poly(CreateComponent(&synth, &module, kPolyToMonoTypeId, 2, 3));
    std::unique_ptr<CInstBase> midi(CreateComponent(&synth, &module, kMidiToPolyTypeId, 4, 5));
    ASSERT_NE(dynamic_cast<CInstPolyToMono*>(poly.get()), nullptr);
    ASSERT_NE(dynamic_cast<CInstMidiToPoly*>(midi.get()), nullptr);
    EXPECT_EQ(poly->GetInputCount(), 1);
    EXPECT_EQ(poly->GetOutputCount(), 2);
    EXPECT_EQ(midi->GetInputCount(), 1);
    EXPECT_EQ(midi->GetOutputCount(), 4);
    EXPECT_EQ(poly->m_x, 2);
    EXPECT_EQ(midi->m_y, 5);
}
