// Definition order is construction order within this file; keep it as listed.
#include "engine/Globals.h"

#include "engine/PluginApp.h"
#include "platform/win/forks.h"
#include "platform/win/modulepath.h"

static CPluginApp theApp;  // the application object, built first
std::vector<CSynth*>& g_synthList = *new std::vector<CSynth*>;
kv::RecursiveMutex g_synthMutex;
// A forked child's thread finds the engine lock free, or held by itself (platform/win/forks.h).
static kv::ForkHold g_synthMutexAtFork{kv::kForkEngineLock, nullptr, nullptr,
                                       [] { g_synthMutex.ForgetOtherThreadsInChild(); }};
static const bool g_synthMutexHeldOverForks = (kv::HoldOverForks(&g_synthMutexAtFork), true);
std::list<CInstBase*>& g_timerList = *new std::list<CInstBase*>;
std::list<CInstBase*>& g_tickerList = *new std::list<CInstBase*>;
static const bool g_listsFreedAtUnload = [] {
    kv::FreeAtModuleEnd([] {
        delete &g_synthList;
        delete &g_timerList;
        delete &g_tickerList;
    });
    return true;
}();

// The other process-wide state lives with its owner: the settings key (g_sSettingsKey) with the
// settings; the catalogue (g_symbolLibrary) with the tables it fills, after them; the audio driver
// list in the driver layer (platform/asio), below the engine; the code languages' parse state with
// their grammars. A State Machine's states and a Popup List Control's text are kept in the
// component, so that two of them never share one.

CPluginApp& GetPluginApp() { return theApp; }
