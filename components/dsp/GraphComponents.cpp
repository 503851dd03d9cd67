// Factory registration of the frame, graph and analyser components.
#include "components/dsp/Frames.h"
#include "components/dsp/GraphOps.h"
#include "components/dsp/GraphTaps.h"
#include "components/dsp/SignalAnalyser.h"
#include "components/dsp/Registration.h"

namespace {
using componenttable::Create;
using componenttable::Entry;

// Type ids are stored in design files and are never renumbered.
// clang-format off
const Entry kEntries[] = {
    {152, &Create<CInstFramesSine>},
    {161, &Create<CInstFramesTriangle>},
    {153, &Create<CInstPolyToFrameConverter>},
    {151, &Create<CInstFrameToPolyConverter>},
    {233, &Create<CInstMonoToGraph>},
    {159, &Create<CInstMonoToGraphShort>},
    {177, &Create<CInstPolyToGraph>},
    {184, &Create<CInstGraphToPoly>},
    {183, &Create<CInstGraphToFloat>},
    {145, &Create<CInstRunOnce>},
    {182, &Create<CInstGraphCreate>},
    {232, &Create<CInstGraphMax>},
    {168, &Create<CInstGraphSection>},
    {148, &Create<CInstGraphSum>},
    {147, &Create<CInstGraphSort>},
    {195, &Create<CInstNorm>},
    {229, &Create<CInstLog>},
    {178, &Create<CInstFFT>},
};
// clang-format on

// Registered when this part of the library is linked in.
struct Registrar {
    Registrar() { RegisterGraphComponents(); }
} g_registrar;
}  // namespace

void RegisterGraphComponents() { componenttable::Register(kEntries); }
