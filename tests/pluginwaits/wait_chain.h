// The designs of the closing-while-waiting tables, built in one place: a chain that starts at the
// row's origin, writes ROW.mark right before it waits on the row's wait, and writes ROW.done when
// it goes on after it (wait_rows.h names the files). plugin_wait_files (the plug-in files of
// plugin_waits_test) and the window-thread waits (tests/vstshell) build their designs with it,
// each through its own way of placing components; a new waiting component is a row of Wait here
// and in wait_rows.h, and both tables take it.
#pragma once
#include <string>

#include "engine/InstBase.h"
#include "tests/pluginwaits/wait_rows.h"

namespace waitrows {

// The component types the chains use.
const short kMidiInType = 73, kMidiSplitterType = 235, kIntType = 29, kStringType = 88, kAfterLoadType = 258,
            kTriggerThreadType = 262, kTimerType = 327, kSleepType = 261, kTextSaveType = 287, kTextLoadType = 288,
            kDataBaseType = 351, kQueryType = 352, kMessageBoxType = 18;

// How a test places components in its design.
class ChainBuilder {
public:
    virtual ~ChainBuilder() = default;
    virtual CInstBase* Put(short type) = 0;
    virtual CInstBase* Val(short type, const std::string& text) = 0;
    virtual void Link(CInstBase* from, int out, CInstBase* to, int in) = 0;

    // A Text Save of a line to the file, triggered from `from`'s output; answers the Text Save,
    // whose output 0 fires once the file is written.
    CInstBase* Marker(CInstBase* from, int out, const std::string& path) {
        CInstBase* save = Put(kTextSaveType);
        Link(Val(kStringType, "x"), 0, save, 0);
        Link(Val(kStringType, path), 0, save, 1);
        Link(from, out, save, 2);
        return save;
    }
};

// What a row's chain reads and writes.
struct ChainFiles {
    std::string base;     // FOLDER/ROW: ROW.pre, ROW.mark, ROW.done
    std::string connect;  // the connect string of ROW.db
    std::string big;      // the large file a Text Load reads
};

struct ChainTimes {
    int timerMs = 500;                  // a Timer origin's period
    int sleepMs = kLongSleepMs;         // a Sleep row's Sleep (the close ends it)
    const char* boxText = "";           // a Message Box row's message
};

// Builds the row's chain into the design.
inline void BuildChain(ChainBuilder& b, Origin origin, Wait wait, const ChainFiles& files, const ChainTimes& times) {
    CInstBase* load = b.Put(kAfterLoadType);
    CInstBase* database = nullptr;
    if (wait == Wait::kQuery) {
        // The connection opens at the load, before the file is locked.
        database = b.Put(kDataBaseType);
        b.Link(b.Val(kStringType, files.connect), 0, database, 0);
        b.Link(load, 0, database, 1);
    }
    CInstBase* from = load;
    int out = 0;
    switch (origin) {
    case Origin::kAfterLoad: break;
    case Origin::kTriggerThread:
        from = b.Put(kTriggerThreadType);
        b.Link(load, 0, from, 0);
        break;
    case Origin::kServiceTimer:
        from = b.Put(kTimerType);
        b.Link(b.Val(kIntType, std::to_string(times.timerMs)), 0, from, 0);
        b.Link(load, 0, from, 1);
        break;
    case Origin::kAudioThread:
        // Every MIDI event the host sends fires the splitter's trigger, in the process call.
        from = b.Put(kMidiSplitterType);
        b.Link(b.Put(kMidiInType), 0, from, 0);
        out = 4;
        break;
    }
    if (wait == Wait::kQuery) {
        // The test locks the file while the chain sleeps.
        CInstBase* pre = b.Marker(from, out, files.base + ".pre");
        CInstBase* sleep = b.Put(kSleepType);
        b.Link(b.Val(kIntType, std::to_string(kLockTimeMs)), 0, sleep, 1);
        b.Link(pre, 0, sleep, 0);
        from = sleep;
        out = 0;
    }
    CInstBase* mark = b.Marker(from, out, files.base + ".mark");
    CInstBase* waiter = nullptr;
    int doneOut = -1;
    switch (wait) {
    case Wait::kSleep:
        waiter = b.Put(kSleepType);
        b.Link(b.Val(kIntType, std::to_string(times.sleepMs)), 0, waiter, 1);
        b.Link(mark, 0, waiter, 0);
        doneOut = 0;
        break;
    case Wait::kLargeFile:
        waiter = b.Put(kTextLoadType);
        b.Link(b.Val(kStringType, files.big), 0, waiter, 0);
        b.Link(mark, 0, waiter, 1);
        doneOut = 1;
        break;
    case Wait::kDatabaseOpen:
        waiter = b.Put(kDataBaseType);
        b.Link(b.Val(kStringType, files.connect), 0, waiter, 0);
        b.Link(mark, 0, waiter, 1);
        break;
    case Wait::kQuery:
        waiter = b.Put(kQueryType);
        b.Link(database, 0, waiter, 0);
        b.Link(b.Val(kStringType, "SELECT x FROM t"), 0, waiter, 1);
        b.Link(mark, 0, waiter, 2);
        doneOut = 1;
        break;
    case Wait::kMessageBox:
        waiter = b.Put(kMessageBoxType);
        b.Link(b.Val(kStringType, times.boxText), 0, waiter, 1);
        b.Link(mark, 0, waiter, 0);
        break;
    }
    if (doneOut >= 0) b.Marker(waiter, doneOut, files.base + ".done");
}

}  // namespace waitrows
