// Libraries loaded at their first use. The plug-in links none of the libraries of audio and MIDI
// devices, databases, some picture formats, drawing and windows: it loads each one the first time
// a function of it is called (plugin/DeferredLibrary.cmake). Such a library may be missing on a
// machine where the plug-in itself loads, so a feature that uses one asks first and, when it
// cannot be loaded, says so and does without it. Programs that link the libraries (the editor,
// the tools, the tests) always have them.
#pragma once
#include <string>

// Defined by the plug-in's loader of these libraries, absent everywhere else (a weak reference
// that no definition meets is null). Returns null when the library can be used, else the file
// name of the library that cannot be loaded; it tries once and keeps the answer.
extern "C" __attribute__((weak, visibility("hidden"))) const char* kv_deferred_library_missing(const char* name);

namespace kv {

// `name` is the library's link name: "jack", "asound", "portaudio", "odbc", "tiff", "jpeg",
// "gif", "X11", "cairo", "pango-1.0", ... Null when it can be used, else its file name.
inline const char* MissingLibrary(const char* name) {
    return kv_deferred_library_missing ? kv_deferred_library_missing(name) : nullptr;
}

// What a user reads when a feature's library is missing: the file, then what goes without it, as
// in "libodbc.so.2 is not installed; databases are not available".
inline std::string MissingLibraryText(const char* file, const char* consequence) {
    return std::string(file) + " is not installed; " + consequence;
}

}  // namespace kv
