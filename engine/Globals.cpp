// Definition order is construction order within this file; keep it as listed.
#include "engine/Globals.h"

#include "engine/PluginApp.h"

static CPluginApp theApp;                       // 1: the application object
std::vector<CSynth*> g_synthList;               // 2
kv::RecursiveMutex g_synthMutex;                // 3
// 4: g_sSettingsKey is defined with the settings.
std::list<CInstBase*> g_timerList;              // 5
// 6: each parse of a State Machine's map keeps its states in a record of its own, so that
//    two machines never share one.
std::list<CInstBase*> g_tickerList;             // 7
// 8: the Popup List Control keeps its text in the component.
// 9: the code languages' parse state is built with their grammars.
// 10: g_symbolLibrary is defined with the catalogue, after the tables it fills.
// 11: the audio driver list belongs to the driver layer (platform/asio), below the engine.

CPluginApp& GetPluginApp() { return theApp; }
