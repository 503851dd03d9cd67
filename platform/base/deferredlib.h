// Libraries loaded at their first use. The plug-in links none of the libraries of audio and MIDI
// devices, databases, some picture formats, drawing and windows: it loads each one the first time
// a function of it is called (plugin/DeferredLibrary.cmake). Such a library may be missing on a
// machine where the plug-in itself loads, so a feature that uses one asks first and, when it
// cannot be loaded, says so and does without it. Programs that link the libraries (the editor,
// the tools, the tests) always have them.
#pragma once
#include <atomic>
#include <string>

namespace kv {

// The answer of the plug-in's loader of these libraries (plugin/DeferredLibraries.cpp), which
// registers it when the plug-in is loaded, before any of the plug-in's code runs: null when the
// library `name` can be used, else the file name of the library that cannot be loaded; it tries
// once and keeps the answer. Where no loader registers one, every library is linked as usual.
using MissingLibraryAnswer = const char* (*)(const char* name);
inline std::atomic<MissingLibraryAnswer> g_missingLibraryAnswer{nullptr};
inline void SetMissingLibraryAnswer(MissingLibraryAnswer answer) { g_missingLibraryAnswer.store(answer); }

// `name` is the library's link name: "jack", "asound", "portaudio", "odbc", "tiff", "jpeg",
// "gif", "X11", "cairo", "pango-1.0", ... Null when it can be used, else its file name.
inline const char* MissingLibrary(const char* name) {
    const MissingLibraryAnswer answer = g_missingLibraryAnswer.load();
    return answer ? answer(name) : nullptr;
}

// What a user reads when a feature's library is missing: the file, then what goes without it, as
// in "libodbc.so.2 is not installed; databases are not available".
inline std::string MissingLibraryText(const char* file, const char* consequence) {
    return std::string(file) + " is not installed; " + consequence;
}

}  // namespace kv
