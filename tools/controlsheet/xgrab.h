// The screen's pixels of a window on the X server (kept apart: the X headers' macros clash with
// the drawing layer's names).
#pragma once
#include <cstdint>
#include <vector>

namespace sheetx {
bool Open();
// Waits until the server has done what was asked of it so far.
void Sync();
// ARGB pixels of the window, row by row; false when it cannot be read.
bool Grab(unsigned long window, int width, int height, std::vector<uint32_t>* pixels);
}  // namespace sheetx
