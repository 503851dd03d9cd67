// Writes the plug-in files of the closing-while-waiting table (wait_rows.h): copies of the plug-in
// library, each with a design whose audio passes through and whose chain, started from the row's
// origin, waits on the row's wait (wait_chain.h).
//
//   plugin_wait_files FOLDER
#include <cstdio>
#include <string>

#include "engine/PluginHeader.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"
#include "tests/plugin/pluginfile.h"
#include "tests/pluginwaits/wait_chain.h"

using namespace waitrows;

namespace {

const short kModule = 1, kMonoIn = 75, kMonoOut = 76;

// Places components in a row across the module.
class ModuleBuilder : public ChainBuilder {
public:
    explicit ModuleBuilder(CInstCustom* m) : m_m(m) {}
    CInstBase* Put(short type) override { return Place(m_m, type, Next(), 20); }
    CInstBase* Val(short type, const std::string& text) override { return Value(m_m, type, Next(), 40, text.c_str()); }
    void Link(CInstBase* from, int out, CInstBase* to, int in) override { Connect(m_m, from, to, out, in); }

private:
    int Next() { return m_x = (m_x + 4) % 240; }
    CInstCustom* m_m;
    int m_x = 0;
};

void BuildRow(CInstCustom* m, Origin origin, Wait wait, const std::string& folder) {
    const std::string row = RowName(origin, wait);
    ModuleBuilder b(m);
    ChainTimes times;
    // In the entry's After Load, where nothing can close the instance, the Sleep ends by itself.
    if (origin == Origin::kAfterLoad) times.sleepMs = kAfterLoadSleepMs;
    BuildChain(b, origin, wait, {folder + "/" + row, ConnectString(folder, row), folder + "/big.txt"}, times);
}

bool Write(const std::string& folder, Origin origin, Wait wait) {
    CSynth synth;
    auto* module = static_cast<CInstCustom*>(Place(synth.m_pRootModule, kModule, 10, 10));
    if (!module) return false;
    Connect(module, Place(module, kMonoIn, 2, 2), Place(module, kMonoOut, 40, 2));
    BuildRow(module, origin, wait, folder);
    module->UpdateBoxSize();
    CPluginHeader h;
    h.uniqueId = "KwWt";
    h.effectName = RowName(origin, wait).c_str();
    return WritePluginFile(folder + "/" + RowName(origin, wait) + ".so", h, *module);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: plugin_wait_files FOLDER\n");
        return 2;
    }
    kv::MessageSink::SetQuiet(true);
    const std::string folder = argv[1];
    for (Origin o : kOrigins)
        for (Wait w : kWaits)
            if (WaitsWithoutAWindow(w) && !Write(folder, o, w)) {
                std::fprintf(stderr, "%s/%s.so could not be written\n", folder.c_str(), RowName(o, w).c_str());
                return 1;
            }
    return 0;
}
