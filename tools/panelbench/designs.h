// The panels kv_panelbench plays. Each Install... installs its design as the plug-in file that the
// next CVstPlugin reads, and answers false when it cannot.
#pragma once
#include <string>

namespace panelbench {

// The example synth, as kvmkdesign writes it (into `folder`, removed after).
bool InstallExample(const std::string& folder);
// A busy panel: 20 rounded rectangles and 20 texts of `textLength` characters, and `scopes`
// scopes of `scopePoints` points each, redrawn by a Timer every 20 ms.
bool InstallBusy(int textLength, int scopes, int scopePoints);
// A panel whose button (squares 1,1 to 9,5; pixels 8,8 to 72,40) opens the box of the type.
bool InstallBoxButton(short boxType);
// A panel redrawn by a Timer every 20 ms with `draws` Bitmap Draws of one picture of width x
// height, in a grid over the panel (one draw covers it, as a background does).
bool InstallBitmapDraws(int width, int height, int draws);
// A panel redrawn by a Timer every 20 ms whose Bitmap Area shows one frame of a film strip of
// `frames` square frames of `side` pixels.
bool InstallFilmStrip(int side, int frames);
// The busiest panel as a design file (--write-design, for kvmkplugin).
bool WriteBusyDesign(const char* path);

}  // namespace panelbench
