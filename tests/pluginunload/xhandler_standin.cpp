// A stand-in for another plug-in library in the host's process, as the X error handler tests load
// beside our files. It installs an X error handler the usual way as it is loaded: over the one it
// finds, passing on to that one every error that is not its own, and on unload it puts the one it
// found back when its own is still on top (else it leaves the process's handler as it is).
//
// Built twice:
// - kv_xhandler_chaining: a third-party plug-in that has no connection of its own;
// - kv_xhandler_oldbuild (KV_STANDIN_OLD_BUILD): the way a file of an earlier build of ours went
//   with the process's handler. It opens an X connection of its own, whose errors its handler
//   counts and drops, and it names the table where its copies meet in the environment entry
//   KORVALUMEN_COPIES ("1:<process id>:<run mark>:<address>", a table of revision 1), which this
//   build does not read.
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int _XDefaultError(Display*, XErrorEvent*);

namespace {

XErrorHandler g_found = nullptr;
Display* g_own = nullptr;

int OnError(Display* d, XErrorEvent* e) {
    if (g_own && d == g_own) return 0;
    if (!g_found || g_found == _XDefaultError) return 0;
    return g_found(d, e);
}

#ifdef KV_STANDIN_OLD_BUILD
// The earlier build's table: a page named in the environment, never given back.
void NameATable() {
    const auto* bytes = reinterpret_cast<const unsigned char*>(getauxval(AT_RANDOM));
    char mark[33] = "";
    for (int i = 0; bytes && i < 16; i++) snprintf(mark + 2 * i, 3, "%02x", bytes[i]);
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return;
    struct Header {
        char magic[16];
        uint32_t revision, headerSize, slotSize, slotCount;
    };
    auto* table = static_cast<Header*>(page);
    memcpy(table->magic, "KvCopies table 1", 16);
    table->revision = 1;
    table->headerSize = sizeof(Header);
    table->slotSize = 16;
    table->slotCount = (4096 - sizeof(Header)) / 16;
    char value[128];
    snprintf(value, sizeof value, "1:%ld:%s:%lx", long(getpid()), mark, static_cast<unsigned long>(uintptr_t(page)));
    setenv("KORVALUMEN_COPIES", value, 1);
}
#endif

__attribute__((constructor)) void Loaded() {
#ifdef KV_STANDIN_OLD_BUILD
    NameATable();
    g_own = XOpenDisplay(nullptr);
#endif
    g_found = XSetErrorHandler(OnError);
}

__attribute__((destructor)) void Unloaded() {
    const XErrorHandler top = XSetErrorHandler(g_found);
    if (top != OnError) XSetErrorHandler(top);  // someone's over ours: it stays
    if (g_own) XCloseDisplay(g_own);
    g_own = nullptr;
}

}  // namespace
