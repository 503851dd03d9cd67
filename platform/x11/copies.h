// The copies of this library in one process, and how their modal loops serve each other.
//
// Every plug-in file is a copy of the library of its own (a host loads each file on its own), with
// its own window layer, X connection, thread timers and work left to modal loops; the copies share
// no symbol. A modal loop of one copy (a box, a dialog, a drop list's menu) must still run every
// window of its thread, whatever copy made it, as the idle calls it holds up would: so the copies
// meet at a table that the process keeps, not a library, and a loop calls each other copy once a
// round through the table.
//
// The table is plain C, so that every version of this library, built by any compiler, reads it the
// same way. It lives in memory that no library owns: a memory file made by the first copy loaded
// in the process (memfd_create), named "korvalumen-copies <process id> <bytes the kernel gave this
// run of the program, hex>", whose descriptor stays open for the rest of the process and closes
// when it runs another program. Each later copy finds it among the process's descriptors by its
// name (a forked child looks for its own name, and makes its own table) and maps a view of its
// own, which goes when the copy is unloaded. The process's environment is not touched: other
// threads of the host may be reading it. The first look-up runs as the library loads, so that the
// loader's lock, which every load and unload holds while a library's initialisers and finalisers
// run, keeps two copies from making two tables.
//
// Revisions: a later version of this library keeps every field below at its place and with its
// meaning (and the way the fields are taken and given back); it may add fields at the end of the
// table's header, of a slot and of the round record, whose sizes say how far a reader may read.
#pragma once
#include <cstdint>
#include <vector>

extern "C" {

// One round of a copy's work, asked of it by another copy's modal loop on the asking thread.
struct KvCopyRound {
    uint32_t size;   // bytes of the record as the asker made it: the copy writes no field past them
    int32_t waitMs;  // answered: milliseconds until the copy wants another round; 0 now; -1 no wish
    int32_t fd;      // answered: a descriptor that turns readable when the copy has events; -1 none
};
typedef void (*KvCopyServe)(void* context, KvCopyRound* round);

// The states of a slot (its `state`, changed atomically).
enum : uint32_t {
    kKvCopyFree = 0,
    kKvCopyFilling = 1,  // being taken: not to be called yet
    kKvCopyLive = 2,     // may be called
    kKvCopyLeaving = 3,  // its copy is ending: not to be called any more
};

// One copy's place. An asker adds one to `calls` (atomically, sequentially consistent), then
// reads `state`: only when that is live may it read `serve` and `context` and make the call; it
// takes its one back when the call returns, or at once when the slot was not live. A copy that
// leaves sets `state` to leaving, then waits until `calls` is down to the calls it is itself
// inside on that thread, then empties the slot. So no call starts after a copy has begun to leave,
// and its code stays until the calls already made into it have returned.
struct KvCopySlot {
    uint32_t state;
    uint32_t calls;
    KvCopyServe serve;
    void* context;
};

struct KvCopyTable {
    char magic[16];       // "KvCopies table 1" (16 bytes, no terminator)
    uint32_t revision;    // 1 (a table of revision 2 has fields after these that no copy reads any more)
    uint32_t headerSize;  // bytes from the table's start to its first slot
    uint32_t slotSize;    // bytes from one slot to the next
    uint32_t slotCount;
};

}  // extern "C"

namespace kv {
namespace wnd {
namespace copies {

// The process's table; null when none could be found or made. The first call (as the library
// loads) finds or makes it.
KvCopyTable* Table();
// Takes a free slot for a copy: answers its index, or -1 when there is no table or no free slot
// (the copy is then served by no other copy).
int Join(KvCopyServe serve, void* context);
// Gives the slot back: no call into it starts any more, and the calls already made into it have
// returned when this returns, except `ownCalls` of them: those this thread itself is inside.
void Leave(int slot, uint32_t ownCalls);
// Whether a copy but the one in slot `self` is live.
bool OthersLive(int self);
// Calls every live copy but the one in slot `self` for one round, on this thread. Answers the
// shortest wait any of them asked for (-1 when none asked), and adds their descriptors to `fds`.
int ServeOthers(int self, std::vector<int>* fds);

}  // namespace copies

namespace detail {
// This copy takes a place at the table, when it has none: as the window layer starts, and as an
// editor leaves work to modal loops (AddModalLoopWork). It gives the place back when its last
// editor goes (the last RemoveModalLoopWork), which waits for the rounds under way in it, and at
// the library's end: when it is unloaded, before its static objects go; at the end of the
// process, before the window layer's state goes. A copy without an editor has nothing another
// copy's loop would serve, and one whose place is given back before its host unloads it keeps the
// loader's lock out of that wait (a round may have to take it: the first call of a function of a
// library loaded on demand looks the function up).
void JoinCopies();
void LeaveCopies();
// A modal loop of this copy starts: when it starts inside a round that another copy's loop asked
// of this copy, this copy stays loaded (its thread comes back through it after the box).
void EnteringModalLoop();
// One round of the other copies' work on this thread, for a modal loop (see copies::ServeOthers),
// with this copy's turn let go meanwhile.
int ServeOtherCopies(std::vector<int>* fds);
}  // namespace detail

}  // namespace wnd
}  // namespace kv
