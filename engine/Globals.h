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
// The running Timer, Slide and master ticker components, and the registered Ticker 25
// components: touched under the engine lock only. The lists own their nodes, not the components.
extern std::list<CInstBase*> g_timerList;
extern std::list<CInstBase*> g_tickerList;
