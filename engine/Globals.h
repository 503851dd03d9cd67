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

// The lists are made when the library is loaded and freed when it is unloaded, never at the end of
// the process: a host may end it while another of its threads is in an editor's idle call, whose
// Timers read them.
extern std::vector<CSynth*>& g_synthList;
extern kv::RecursiveMutex g_synthMutex;
extern CString g_sSettingsKey;
// The running Timer, Slide and master ticker components, and the registered Ticker 25
// components: touched under the engine lock only. The lists own their nodes, not the components.
extern std::list<CInstBase*>& g_timerList;
extern std::list<CInstBase*>& g_tickerList;
