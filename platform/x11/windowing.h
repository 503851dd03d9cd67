// The window system of the process: choosing a back end, serving events, foreign parent windows,
// the clipboard and the text conversions at the window boundary.
//
// There are two back ends behind one interface: X11 (windows on an X server, drawn through cairo)
// and headless (windows are objects with pixels in memory, timers run on a virtual clock and input
// comes from a script; see headless.h). Everything runs on one window thread; nothing here starts a
// thread or owns the process's event loop.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include "platform/win/sync.h"
#include "platform/x11/winuser.h"

namespace Gdiplus {
class Bitmap;
}

namespace kv {
namespace wnd {

enum class BackendKind { Auto, X11, Headless };

// Chooses the back end on first use. Auto picks headless when KV_WINDOWS=headless is set or no X
// display can be opened, X11 otherwise. A second call keeps the first choice and answers whether
// it matches. Every window call starts the layer with Auto when nothing started it.
bool Init(BackendKind kind = BackendKind::Auto);
// Destroys every window left and closes the display. Init may be called again afterwards.
void Shutdown();
// Shutdown, for the last user of the windows going (the last editor or instance of a plug-in):
// done only for the X11 back end (the headless one keeps its clock and script), on the window
// thread, outside any message handling or modal loop, and when no window of ours is left
// (foreign parents aside). Otherwise the layer stays up, and goes with the library. Answers
// whether it shut the layer down.
bool ShutdownWhenUnused();
bool IsHeadless();
// True when the X11 back end runs (a display is open).
bool HasDisplay();
// True on the window thread. False on every thread while the layer has not started, so that
// nothing modal opens on a thread that serves no windows (the audio thread, say) before a window
// thread exists. The window thread is the thread that started the layer until some thread takes
// a WindowTurn; from then on it is the thread that holds the turn, and no thread while none does.
bool IsWindowThread();

// The window thread check. With KV_WINDOW_THREAD_CHECK set to 1 in the environment (the tests and
// the sanitizer run set it), a window call made on a thread that is not the window thread (see
// IsWindowThread) ends the process at once, with a message that names the call; without it the
// check costs one load and the call goes on as before (a host's process is never ended for it).
bool WindowThreadCheckOn();
// Ends the process when the check is on, the layer has started and this is not the window thread.
void CheckWindowThread(const char* call);

// Work that another thread asks of the window thread, without waiting and without allocating: a
// chain on the audio thread that sets a control's text or closes a dialog. Ask only marks the work;
// the window thread carries it out when it next serves events (Pump, a modal loop's round), each
// asked work once however often it was asked, in the order of their first asks. The object is made
// before another thread can ask (its work is set then) and may go on any thread: its work is not
// started after the destructor has begun, but one under way on the window thread is not waited
// for, so a work that reads what another thread may delete checks it under that thread's lock.
class WindowWork {
public:
    explicit WindowWork(std::function<void()> work);
    ~WindowWork();
    WindowWork(const WindowWork&) = delete;
    WindowWork& operator=(const WindowWork&) = delete;
    // Any thread; never waits, never allocates.
    void Ask();
    // Whether it was asked and has not run yet.
    bool Asked() const;
    struct Entry;

private:
    std::shared_ptr<Entry> m_entry;
};
// Runs the works asked so far, in order (Pump does it): for a loop of the window thread's own.
void RunAskedWindowWork();

// A turn at the window thread, for a process in which several threads serve windows: a plug-in
// host may open and idle editors on one thread, open another instance's editor on a second and
// close instances on a third. The layer is one window thread's: whoever calls into it for a
// plug-in's editor holds the turn meanwhile (taken before the engine lock, never under it), and is
// the window thread for as long as it holds it, a modal loop that it runs included. Recursive.
class WindowTurn {
public:
    WindowTurn();
    // Takes the turn only when that needs no wait (an idle call that another thread's modal loop
    // would hold up): Held() says whether it did.
    explicit WindowTurn(std::try_to_lock_t);
    ~WindowTurn();
    bool Held() const { return m_held; }
    WindowTurn(const WindowTurn&) = delete;
    WindowTurn& operator=(const WindowTurn&) = delete;

private:
    bool m_held;
};
// Lets the calling thread's turn go for a moment when calls to a host wait for it to hold no lock
// of ours (calls that its windows' handlers caused while a modal loop runs: ourlocks.h) and it holds
// no other: they are made meanwhile, and the turn is taken back as deep as it was held (after any
// thread that took it meanwhile lets it go). A modal loop does it on every round.
void MakeCallsWaitingForTheTurn();
// Runs `work` with every level of the calling thread's turn let go, then takes the turn back as
// deep as it was held (after any thread that took it meanwhile lets it go). When the thread holds
// another lock of ours too, the turn stays held through `work`. `work` must not throw.
void WithoutTheTurn(const std::function<void()>& work);
// Runs `work` in a turn: now, when this thread holds the turn or can take it without waiting;
// otherwise the holder runs it when it next serves events (Pump) or lets the turn go, in the order
// given. For what a thread that must not wait (an instance closed while its box is up on another
// thread) leaves to the window thread: destroying a window, shutting the display.
void RunInTurn(std::function<void()> work);

// Work that a modal loop does on each of its rounds besides serving the windows, as the idle calls
// it holds up would: a plug-in's editor leaves the drawing of the redraws queued for it. `key`
// names the work for RemoveModalLoopWork; the work runs in the turn, never under the layer's own
// locks, and is not run again once RemoveModalLoopWork has returned on the turn's thread. A modal
// loop of another copy of the library on the thread runs it too (copies.h): while this copy has
// such work it has a place where those loops find it, and the last RemoveModalLoopWork gives the
// place back, waiting for the rounds under way in it (call it with no lock of this copy held).
void AddModalLoopWork(const void* key, std::function<void()> work);
void RemoveModalLoopWork(const void* key);

// Serves what is pending and returns without waiting: native events, posted messages, input,
// paints and due timers, in that order of priority. Call it from the plug-in's idle call or from
// a host's loop.
void Pump();
// Waits at most maxMs for native events or the next due timer; headless answers at once.
void Wait(int maxMs);
// The X connection's descriptor for a host that polls it with its own descriptors (-1 headless).
int ConnectionFd();
// Milliseconds on the layer's clock (monotonic; the virtual clock when headless).
DWORD Now();

// A handle standing for a window of another program or toolkit (an X window id), to be the
// parent of an embedded child window. When the foreign window is destroyed, our children are
// destroyed cleanly (WM_DESTROY, WM_NCDESTROY, PostNcDestroy), as when their parent goes.
HWND ForeignWindow(unsigned long nativeId);
// The X window id of one of our windows (0 headless or for dead handles), to hand to another
// connection: the window exists on the X server when the id is answered.
unsigned long NativeId(HWND hwnd);
// X errors of other connections in this program (a hosted plug-in's editor on a connection of its
// own, a window destroyed from outside) that were counted and ignored: Xlib's own handler would
// have ended the process. A handler of the program's that was installed before ours gets them
// instead. Only a program that has this code linked in takes them: a plug-in file leaves the
// process's handler to its host (0 there).
unsigned long ForeignXErrors();

// Reads one of our windows back from the screen, its client area from the top left corner, with
// what other connections drew inside it (a hosted plug-in's editor in a window of its own), into
// the bitmap from its top left corner. What lies off the screen or beyond the bitmap keeps the
// bitmap's pixels. False, with the bitmap untouched, when there is nothing to read: headless, a
// window that is not ours or is gone, one that is not viewable (hidden, or a parent hidden), or
// one wholly off the screen. X errors of the read (the window went meanwhile) are counted, never
// fatal. Parts of the window that other windows cover read as the screen shows them.
bool ReadWindowPixels(HWND hwnd, Gdiplus::Bitmap* target);

// Makes one of our windows, embedded in another program's window (a plug-in's editor in its host),
// take the keyboard only while a control inside it edits text. The window and its other children
// get our focus without the X keyboard focus, and keys typed over the window go to the windows
// around it; a control that edits text (it asks for characters) takes the X focus when it gets
// ours, and when ours leaves it for a window that edits no text, or for none, the X focus goes back
// to the window that had it before, unless it moved on meanwhile. Other windows (the schematic
// editor's own) take the X focus with ours.
void SetKeyboardOnDemand(HWND hwnd);

// The main window of the application (owner of the main menus); null in a plug-in.
void SetMainWnd(CWnd* wnd);

// The lock that modal loops (dialogs, popup menus) let go while they run: a loop entered with
// the lock held releases every level the window thread holds and takes them all back when it
// ends, so that threads waiting on the lock (the host's audio thread) go on meanwhile. A layer
// that knows the lock installs it; null: none.
void SetModalLoopLock(kv::RecursiveMutex* lock);
kv::RecursiveMutex* GetModalLoopLock();

// Clipboard text in Windows-1252 bytes (converted at the boundary). Setting takes ownership of the
// desktop's clipboard; getting reads it, from another program too. FALSE when there is no text.
BOOL SetClipboardText(const char* text);
BOOL GetClipboardText(CString* text);

// Text conversions at the window boundary: Windows-1252 bytes to UTF-8 and back. A character that
// Windows-1252 cannot hold becomes '?'.
std::string AnsiToUtf8(const char* text, int len = -1);
CString Utf8ToAnsi(const char* text, int len = -1);
// The Windows-1252 byte of a Unicode character; -1 when there is none.
int UnicodeToAnsi(uint32_t codepoint);

}  // namespace wnd
}  // namespace kv
