// kvhost's editor window: a top-level X window of its own in which the plug-in opens its
// editor, served until the window is closed.
#pragma once
#include <functional>
#include <string>
#include "tools/vsthost/host.h"

namespace kvhost {

// Opens the editor in a window titled `title` and serves it (the window's events and the
// plug-in's editor idle calls) while keepRunning answers true and the window is open. False,
// with the reason, when there is no display or the editor does not open.
bool RunEditor(Host& host, const std::string& title, const std::function<bool()>& keepRunning, std::string& error);

}  // namespace kvhost
