// Factory registration of the stream components.
#include "components/dsp/StreamComponents.h"
#include "components/dsp/Adsr.h"
#include "components/dsp/Biquad.h"
#include "components/dsp/Converters.h"
#include "components/dsp/Delay.h"
#include "components/dsp/HostStreams.h"
#include "components/dsp/Oscillators.h"
#include "components/dsp/PolyDisplay.h"
#include "components/dsp/StreamMath.h"
#include "components/dsp/Registration.h"
#include "components/dsp/WaveComponents.h"

namespace {
using componenttable::Create;
using componenttable::Entry;

// Type ids are stored in design files and are never renumbered.
// clang-format off
const Entry kEntries[] = {
    { 15, &Create<CInstStreamAdd>},            {298, &Create<CInstStreamAdd>},
    {295, &Create<CInstStreamSubtract>},       {297, &Create<CInstStreamSubtract>},
    { 20, &Create<CInstStreamMultiply>},       { 78, &Create<CInstStreamMultiply>},
    {294, &Create<CInstStreamDivide>},         {296, &Create<CInstStreamDivide>},
    { 86, &Create<CInstStreamMin>},            {307, &Create<CInstStreamMin>},
    { 85, &Create<CInstStreamMax>},            {308, &Create<CInstStreamMax>},
    {318, &Create<CInstPolyLess>},             {322, &Create<CInstPolyLess>},
    {319, &Create<CInstPolyLessOrEqualTo>},    {323, &Create<CInstPolyLessOrEqualTo>},
    {320, &Create<CInstPolyGreater>},          {324, &Create<CInstPolyGreater>},
    {321, &Create<CInstPolyGreaterOrEqualTo>}, {325, &Create<CInstPolyGreaterOrEqualTo>},
    { 38, &Create<CInstPolyInvert>},
    { 42, &Create<CInstPolySine>},
    { 43, &Create<CInstPolyCosine>},
    { 44, &Create<CInstPolyTangent>},
    { 30, &Create<CInstDelayByOneSample>},
    { 19, &Create<CInstFloatToPoly>},
    { 33, &Create<CInstSine>},
    { 32, &Create<CInstRamp>},
    { 27, &Create<CInstSawtooth>},
    {196, &Create<CInstSawtoothDB>},
    {157, &Create<CInstSawtoothHB>},
    { 72, &Create<CInstSawtoothNI>},
    {165, &Create<CInstTriangle>},
    { 46, &Create<CInstSineLFO>},
    { 45, &Create<CInstRampLFO>},
    { 36, &Create<CInstImpulse>},
    { 28, &Create<CInstADSR>},
    {217, &Create<CInstADSRSamplingRate>},
    { 47, &Create<CInstLowPassFilter>},        { 79, &Create<CInstLowPassFilter>},
    { 41, &Create<CInstFilterCoefficients>},
    { 40, &Create<CInstLowPassFilterCoeffInputs>},
    {227, &Create<CInstMonoToFloat>},
    {205, &Create<CInstPack>},
    {206, &Create<CInstUnpack>},
    {201, &Create<CInstPolyToPoly>},
    {186, &Create<CInstPolyIntToPoly>},
    {185, &Create<CInstPolyToPolyInt>},
    {207, &Create<CInstVSTInput>},
    {180, &Create<CInstSamplePosition>},
    {  9, &Create<CInstXLeftOut>},
    { 10, &Create<CInstXRightOut>},
    { 12, &Create<CInstMonoTestOsc>},
    {284, &Create<CInstClockCycles>},
    { 77, &Create<CInstDelay>},
    { 35, &Create<CInstPitchToFreq>},
    { 21, &Create<CInstPolyDisplay>},
    {156, &Create<CInstWaveFilePlayer>},
    {342, &Create<CInstWaveReadStereo>},       {349, &Create<CInstWaveReadMono>},
    {345, &Create<CInstWaveWriteStereo>},      {355, &Create<CInstWaveWriteMono>},
    {343, &Create<CInstMonoCounter>},
};
// clang-format on

// Registered when this part of the library is linked in.
struct Registrar {
    // Runs during static initialisation, before main. The table stands earlier in the same source
    // file, so it is ready by then, but the order relative to objects in other source files is not
    // fixed, and registration must not count on those being constructed. Moving this object above
    // kEntries would give up that order within the file. A later explicit call of
    // RegisterStreamComponents hands over the same table again.
    Registrar() { RegisterStreamComponents(); }
} g_registrar;
}  // namespace

// A new component needs only a row in kEntries to be included here. Several classes stand under
// two ids, and an instance can tell them apart only by its type id: 318 and 322 both create
// CInstPolyLess, and CInstStreamOp::GetName then answers "Poly Less" for 318 and "Mono Less" for
// 322. For 15 and 298 the name is the same, since the arithmetic rows have no second name. When an
// id is added for a comparison, check it against the row's poly id in the stream arithmetic
// source, because any other id gets the Mono name.
void RegisterStreamComponents() { componenttable::Register(kEntries); }
