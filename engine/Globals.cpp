// Definition order is construction order within this file; keep it as listed.
#include "engine/Globals.h"

#include "engine/PluginApp.h"

static CPluginApp theApp;                       // 1: the application object
std::vector<CSynth*> g_synthList;               // 2
kv::RecursiveMutex g_synthMutex;                // 3
// 4: g_sSettingsKey is defined with the settings.
std::list<CInstBase*> g_timerList;              // 5
CObArray g_stateMachineArray;                   // 6
std::list<CInstBase*> g_tickerList;             // 7
CString g_sPopupListText;                       // 8
// 9: the code languages' parse state is built with their grammars.
// 10: g_symbolLibrary is defined with the catalogue, after the tables it fills.
CStringArray g_asioDriverList;                  // 11

CPluginApp& GetPluginApp() { return theApp; }
