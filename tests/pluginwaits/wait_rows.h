// The rows of the closing-while-waiting table: where a design's chain starts and what it waits
// on. The plug-in files are written by plugin_wait_files and played by plugin_waits_test, which
// agree on these names and on the files beside them in the folder of the run:
//   ROW.pre   written by the chain before the waits of a Query row (the test then locks the file)
//   ROW.mark  written by the chain right before it waits
//   ROW.done  written by the chain after its wait, when it goes on
//   ROW.db    the SQLite file, and big.txt the large file a Text Load reads.
#pragma once
#include <string>

namespace waitrows {

// Where the chain starts: the After Load of the plug-in's entry, a Trigger Thread, a Timer's tick
// (on the library's timer service thread, or on the host's window thread where the editor's idle
// serves the timers), the host's audio thread (a MIDI event in a process call: the wait goes to
// the waiting component's worker).
enum class Origin { kAfterLoad, kTriggerThread, kServiceTimer, kAudioThread };
// What it waits on: each component that waits off the audio thread (wait_chain.h builds it).
enum class Wait { kSleep, kLargeFile, kDatabaseOpen, kQuery, kMessageBox };

const Origin kOrigins[] = {Origin::kAfterLoad, Origin::kTriggerThread, Origin::kServiceTimer, Origin::kAudioThread};
// Every wait; a Message Box waits only where a window thread shows it (the window-thread table).
const Wait kWaits[] = {Wait::kSleep, Wait::kLargeFile, Wait::kDatabaseOpen, Wait::kQuery, Wait::kMessageBox};
inline bool WaitsWithoutAWindow(Wait w) { return w != Wait::kMessageBox; }

inline const char* Name(Origin o) {
    switch (o) {
    case Origin::kAfterLoad: return "afterload";
    case Origin::kTriggerThread: return "triggerthread";
    case Origin::kServiceTimer: return "timer";
    case Origin::kAudioThread: return "audio";
    }
    return "?";
}

inline const char* Name(Wait w) {
    switch (w) {
    case Wait::kSleep: return "sleep";
    case Wait::kLargeFile: return "largefile";
    case Wait::kDatabaseOpen: return "dbopen";
    case Wait::kQuery: return "query";
    case Wait::kMessageBox: return "messagebox";
    }
    return "?";
}

inline std::string RowName(Origin o, Wait w) { return std::string(Name(o)) + "-" + Name(w); }

// The ODBC driver name the test registers for the SQLite driver.
const char* const kDriver = "KvWaitSQLite";
// How long the database waits for a lock (ms): far longer than any row waits.
const int kBusyMs = 120000;
// A Sleep's time in a Sleep row (ms): the close ends it. In the entry's After Load, where nothing
// can close the instance, the Sleep ends by itself.
const int kLongSleepMs = 600000;
const int kAfterLoadSleepMs = 1500;
// In a Query row, the chain sleeps this long after ROW.pre, while the test locks the file.
const int kLockTimeMs = 5000;
// The size of big.txt.
const long kLargeFileBytes = 40L * 1024 * 1024;

inline std::string ConnectString(const std::string& folder, const std::string& row) {
    return "ODBC;DRIVER=" + std::string(kDriver) + ";Database=" + folder + "/" + row + ".db;Timeout=" +
           std::to_string(kBusyMs) + ";";
}

}  // namespace waitrows
