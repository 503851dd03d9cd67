// Process-wide objects built when the library is loaded, in a fixed order, and
// destroyed in the reverse order when it is unloaded.
#pragma once
#include <list>
#include <vector>

#include "platform/mfc/afx.h"
#include "platform/win/sync.h"

class CSynth;
class CInstBase;
class CPluginApp;

extern std::vector<CSynth*> g_synthList;
extern kv::RecursiveMutex g_synthMutex;
extern CString g_sSettingsKey;
extern std::list<CInstBase*> g_timerList;
extern CObArray g_stateMachineArray;
extern std::list<CInstBase*> g_tickerList;
extern CString g_sPopupListText;
// Installed audio-driver names (none on this platform unless a driver layer adds them).
extern CStringArray g_asioDriverList;
