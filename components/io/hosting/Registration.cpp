// The hosting components' registration with the component factory.
#include "components/dsp/Registration.h"
#include "components/io/hosting/OwnPlugin.h"
#include "components/io/hosting/VstPlugin.h"

namespace {
using componenttable::Create;
const componenttable::Entry kEntries[] = {
    {140, &Create<CInstVSTPlugin>},          {141, &Create<CInstVSTCanDo>},
    {142, &Create<CInstVSTParameterInfo>},   {143, &Create<CInstVSTParameterChange>},
    {150, &Create<CInstKorvalumenPlugin>},
};

// Registered when this family is linked in.
struct Registrar {
    Registrar() { componenttable::Register(kEntries); }
} g_registrar;
}  // namespace
