// Writes the plug-in files of the closing-while-waiting table (wait_rows.h): copies of the plug-in
// library, each with a design whose audio passes through and whose chain, started from the row's
// origin, waits on the row's wait.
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
#include "tests/pluginwaits/wait_rows.h"

using namespace waitrows;

namespace {

const short kModule = 1, kMonoIn = 75, kMonoOut = 76, kString = 88, kInt = 29, kAfterLoadType = 258,
            kTriggerThread = 262, kTimer = 327, kSleepType = 261, kTextSave = 287, kTextLoad = 288, kDataBase = 351,
            kQueryType = 352;

class Builder {
public:
    explicit Builder(CInstCustom* m) : m_m(m) {}
    CInstBase* Put(short type) { return Place(m_m, type, Next(), 20); }
    CInstBase* Val(short type, const std::string& text) { return Value(m_m, type, Next(), 40, text.c_str()); }
    void Link(CInstBase* from, int out, CInstBase* to, int in) { Connect(m_m, from, to, out, in); }
    // Text Save of a line to the file, triggered from `from`'s output; answers the Text Save.
    CInstBase* Marker(CInstBase* from, int out, const std::string& path) {
        CInstBase* save = Put(kTextSave);
        Link(Val(kString, "x"), 0, save, 0);
        Link(Val(kString, path), 0, save, 1);
        Link(from, out, save, 2);
        return save;
    }

private:
    int Next() { return m_x = (m_x + 4) % 240; }
    CInstCustom* m_m;
    int m_x = 0;
};

void BuildRow(CInstCustom* m, Origin origin, Wait wait, const std::string& folder) {
    const std::string row = RowName(origin, wait), base = folder + "/" + row;
    Builder b(m);
    CInstBase* load = b.Put(kAfterLoadType);
    CInstBase* database = nullptr;
    if (wait == Wait::kQuery) {
        // The connection opens at the load, before the file is locked.
        database = b.Put(kDataBase);
        b.Link(b.Val(kString, ConnectString(folder, row)), 0, database, 0);
        b.Link(load, 0, database, 1);
    }
    CInstBase* from = load;
    int out = 0;
    switch (origin) {
    case Origin::kAfterLoad: break;
    case Origin::kTriggerThread:
        from = b.Put(kTriggerThread);
        b.Link(load, 0, from, 0);
        break;
    case Origin::kServiceTimer:
        from = b.Put(kTimer);
        b.Link(b.Val(kInt, "500"), 0, from, 0);
        b.Link(load, 0, from, 1);
        break;
    }
    if (wait == Wait::kQuery) {
        CInstBase* pre = b.Marker(from, out, base + ".pre");
        CInstBase* sleep = b.Put(kSleepType);
        b.Link(b.Val(kInt, std::to_string(kLockTimeMs)), 0, sleep, 1);
        b.Link(pre, 0, sleep, 0);
        from = sleep;
        out = 0;
    }
    CInstBase* mark = b.Marker(from, out, base + ".mark");
    CInstBase* waiter = nullptr;
    int doneOut = -1;
    switch (wait) {
    case Wait::kSleep:
        waiter = b.Put(kSleepType);
        b.Link(b.Val(kInt, std::to_string(origin == Origin::kAfterLoad ? kAfterLoadSleepMs : kLongSleepMs)), 0, waiter, 1);
        b.Link(mark, 0, waiter, 0);
        doneOut = 0;
        break;
    case Wait::kLargeFile:
        waiter = b.Put(kTextLoad);
        b.Link(b.Val(kString, folder + "/big.txt"), 0, waiter, 0);
        b.Link(mark, 0, waiter, 1);
        doneOut = 1;
        break;
    case Wait::kDatabaseOpen:
        waiter = b.Put(kDataBase);
        b.Link(b.Val(kString, ConnectString(folder, row)), 0, waiter, 0);
        b.Link(mark, 0, waiter, 1);
        break;
    case Wait::kQuery:
        waiter = b.Put(kQueryType);
        b.Link(database, 0, waiter, 0);
        b.Link(b.Val(kString, "SELECT x FROM t"), 0, waiter, 1);
        b.Link(mark, 0, waiter, 2);
        doneOut = 1;
        break;
    }
    if (doneOut >= 0) b.Marker(waiter, doneOut, base + ".done");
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
            if (!Write(folder, o, w)) {
                std::fprintf(stderr, "%s/%s.so could not be written\n", folder.c_str(), RowName(o, w).c_str());
                return 1;
            }
    return 0;
}
