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

enum class Origin { kAfterLoad, kTriggerThread, kServiceTimer };
enum class Wait { kSleep, kLargeFile, kDatabaseOpen, kQuery };

const Origin kOrigins[] = {Origin::kAfterLoad, Origin::kTriggerThread, Origin::kServiceTimer};
const Wait kWaits[] = {Wait::kSleep, Wait::kLargeFile, Wait::kDatabaseOpen, Wait::kQuery};

inline const char* Name(Origin o) {
    switch (o) {
    case Origin::kAfterLoad: return "afterload";
    case Origin::kTriggerThread: return "triggerthread";
    case Origin::kServiceTimer: return "timer";
    }
    return "?";
}

inline const char* Name(Wait w) {
    switch (w) {
    case Wait::kSleep: return "sleep";
    case Wait::kLargeFile: return "largefile";
    case Wait::kDatabaseOpen: return "dbopen";
    case Wait::kQuery: return "query";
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
