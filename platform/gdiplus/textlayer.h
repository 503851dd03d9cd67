// The text layer's share between threads: the threads that draw one window's text (the window's
// own, and its drawer) lay it out with one font map, one at a time.
#pragma once

namespace Gdiplus
{
// Held around every use of the text layer (layouts, metrics, the contexts' and font maps' ends),
// here and in the window layer's device contexts. Recursive; a thread that waits for it lends its
// priority to the holder (a drawer holds it for one string at a time, and the window thread may
// wait for it with the engine lock in hand).
class TextLock
{
public:
    TextLock();
    ~TextLock();
    TextLock(const TextLock&) = delete;
    TextLock& operator=(const TextLock&) = delete;
};

// The calling thread's font map, referenced, for another thread to take as its own
// (UseTextOf). A thread that made a font map of its own would fill the drawing libraries'
// caches with fonts again each time one started, and what they keep would depend on which
// thread drew first.
void* TextOfThisThread();
// Makes `text` (from TextOfThisThread, or null for none) the calling thread's font map, and lets
// go of the reference it came with.
void UseTextOf(void* text);
} // namespace Gdiplus
