// The table where the copies of this library in a process meet, and this copy's place at it.
#include "platform/x11/copies.h"

#include <dirent.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/win/modulepath.h"
#include "platform/win/msgsink.h"
#include "platform/win/unwind.h"
#include "platform/x11/wnd_p.h"

namespace kv {
namespace wnd {
namespace copies {
namespace {

const char kMagic[16] = {'K', 'v', 'C', 'o', 'p', 'i', 'e', 's', ' ', 't', 'a', 'b', 'l', 'e', ' ', '1'};
// Four pages: some 1,000 places.
const size_t kTableBytes = 16384;

// The bytes the kernel gave this run of the program, in hex: a child process has others, even
// one that ran the program anew under the same process id.
std::string RunMark() {
    const auto* bytes = reinterpret_cast<const unsigned char*>(getauxval(AT_RANDOM));
    std::string mark;
    char hex[3];
    for (int i = 0; bytes && i < 16; i++) {
        snprintf(hex, sizeof hex, "%02x", bytes[i]);
        mark += hex;
    }
    return mark;
}

// The name of the table's memory in this process: a child process has its own (another process
// id, or another run of the program).
std::string TableName(const std::string& mark) {
    return "korvalumen-copies " + std::to_string(long(getpid())) + " " + mark;
}

// This copy's view of the table's memory: its own mapping, given back when the library is
// unloaded (the memory stays, held by its descriptor). A forked child does not inherit it.
size_t g_viewBytes = 0;
KvCopyTable* View(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || size_t(st.st_size) < sizeof(KvCopyTable)) return nullptr;
    void* memory = mmap(nullptr, size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) return nullptr;
    madvise(memory, size_t(st.st_size), MADV_DONTFORK);
    g_viewBytes = size_t(st.st_size);
    return static_cast<KvCopyTable*>(memory);
}

// The table a copy made earlier in this process: the memory of that name among the process's
// descriptors.
KvCopyTable* Found(const std::string& name) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return nullptr;
    const std::string wanted = "/memfd:" + name + " (deleted)";
    KvCopyTable* table = nullptr;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[256];
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0 || size_t(n) != wanted.size() || memcmp(target, wanted.data(), size_t(n)) != 0) continue;
        table = View(atoi(entry->d_name));
        if (table && (memcmp(table->magic, kMagic, sizeof kMagic) != 0 || table->revision < 1)) {
            munmap(table, g_viewBytes);
            table = nullptr;
        }
        if (table) break;
    }
    closedir(dir);
    return table;
}

// A new table: memory of its name, whose descriptor stays open for the rest of the process (no
// library owns it), and which no program the process runs inherits.
KvCopyTable* Make(const std::string& name) {
    const int fd = memfd_create(name.c_str(), MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    KvCopyTable* table = ftruncate(fd, off_t(kTableBytes)) == 0 ? View(fd) : nullptr;
    if (!table) {
        close(fd);
        return nullptr;
    }
    memcpy(table->magic, kMagic, sizeof kMagic);
    table->revision = 1;
    table->headerSize = sizeof(KvCopyTable);
    table->slotSize = sizeof(KvCopySlot);
    table->slotCount = uint32_t((kTableBytes - sizeof(KvCopyTable)) / sizeof(KvCopySlot));
    return table;
}

// Looked up as the library loads, under the loader's lock (see copies.h).
pid_t g_tablePid = 0;  // the process that looked it up: a forked child has no view of it
KvCopyTable* const g_table = [] {
    const std::string mark = RunMark();
    if (mark.empty()) return static_cast<KvCopyTable*>(nullptr);
    const std::string name = TableName(mark);
    KvCopyTable* table = Found(name);
    if (!table) table = Make(name);
    if (table) {
        g_tablePid = getpid();
        kv::FreeAtModuleEnd([] { munmap(g_table, g_viewBytes); });
    }
    return table;
}();

KvCopySlot* SlotAt(KvCopyTable* table, uint32_t index) {
    return reinterpret_cast<KvCopySlot*>(reinterpret_cast<char*>(table) + table->headerSize +
                                         size_t(index) * table->slotSize);
}

uint32_t Load(const uint32_t* field) { return __atomic_load_n(field, __ATOMIC_SEQ_CST); }

// Waits until no call is under way into the slot whose counter this is.
void WaitForCalls(const uint32_t* calls, uint32_t own) {
    const timespec pause{0, 1000000};
    while (Load(calls) > own) nanosleep(&pause, nullptr);
}

// The shorter of two waits, -1 standing for none.
int Shorter(int a, int b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); }

}  // namespace

KvCopyTable* Table() { return g_tablePid == getpid() ? g_table : nullptr; }

int Join(KvCopyServe serve, void* context) {
    KvCopyTable* table = Table();
    if (!table || !serve) return -1;
    for (uint32_t i = 0; i < table->slotCount; i++) {
        KvCopySlot* slot = SlotAt(table, i);
        // A slot whose copy left while a call into it was under way (a call that waits in a box)
        // stays out of use until that call has returned.
        if (Load(&slot->calls) != 0) continue;
        uint32_t expected = kKvCopyFree;
        if (!__atomic_compare_exchange_n(&slot->state, &expected, kKvCopyFilling, false, __ATOMIC_SEQ_CST,
                                         __ATOMIC_SEQ_CST))
            continue;
        __atomic_store_n(&slot->serve, serve, __ATOMIC_SEQ_CST);
        __atomic_store_n(&slot->context, context, __ATOMIC_SEQ_CST);
        __atomic_store_n(&slot->state, kKvCopyLive, __ATOMIC_SEQ_CST);
        return int(i);
    }
    return -1;
}

void Leave(int index, uint32_t ownCalls) {
    KvCopyTable* table = Table();
    if (!table || index < 0 || uint32_t(index) >= table->slotCount) return;
    KvCopySlot* slot = SlotAt(table, uint32_t(index));
    __atomic_store_n(&slot->state, kKvCopyLeaving, __ATOMIC_SEQ_CST);
    // The calls under way must be able to return without anything the leaving thread holds: a
    // copy leaves as its last editor goes (copies.h), when its rounds have nothing left that calls
    // its host, and not under the loader's lock.
    WaitForCalls(&slot->calls, ownCalls);
    __atomic_store_n(&slot->serve, KvCopyServe(nullptr), __ATOMIC_SEQ_CST);
    __atomic_store_n(&slot->context, static_cast<void*>(nullptr), __ATOMIC_SEQ_CST);
    __atomic_store_n(&slot->state, kKvCopyFree, __ATOMIC_SEQ_CST);
}

bool OthersLive(int self) {
    KvCopyTable* table = Table();
    if (!table) return false;
    for (uint32_t i = 0; i < table->slotCount; i++)
        if (int(i) != self && Load(&SlotAt(table, i)->state) == kKvCopyLive) return true;
    return false;
}

int ServeOthers(int self, std::vector<int>* fds) {
    KvCopyTable* table = Table();
    if (!table) return -1;
    int wait = -1;
    for (uint32_t i = 0; i < table->slotCount; i++) {
        if (int(i) == self) continue;
        KvCopySlot* slot = SlotAt(table, i);
        if (Load(&slot->state) != kKvCopyLive) continue;
        __atomic_add_fetch(&slot->calls, 1, __ATOMIC_SEQ_CST);
        if (Load(&slot->state) == kKvCopyLive) {
            KvCopyServe serve = __atomic_load_n(&slot->serve, __ATOMIC_SEQ_CST);
            void* context = __atomic_load_n(&slot->context, __ATOMIC_SEQ_CST);
            KvCopyRound round{sizeof(KvCopyRound), -1, -1};
            if (serve) serve(context, &round);
            wait = Shorter(wait, round.waitMs < 0 ? -1 : round.waitMs);
            if (round.fd >= 0 && fds) fds->push_back(round.fd);
        }
        __atomic_sub_fetch(&slot->calls, 1, __ATOMIC_SEQ_CST);
    }
    return wait;
}

}  // namespace copies

namespace detail {
namespace {

std::mutex g_joinLock;
int g_slot = -1;       // this copy's place at the table, -1 when it has none (under g_joinLock)
bool g_ended = false;  // the library's end has begun: it takes no place any more (under g_joinLock)
std::atomic<int> g_served{-1};  // g_slot, for the rounds of this copy's own loops
// Set once a round asked of this copy has run into a modal loop of this copy (a box opened from a
// click the round served): the thread comes back into this copy only when the box is answered,
// which may be after its host has unloaded it, so the library stays loaded from then on.
std::atomic<bool> g_kept{false};
// The rounds this thread is inside, asked of this copy by other copies' loops.
thread_local uint32_t t_inside = 0;

// The round another copy's modal loop asks of this copy. Nothing of this copy's, not even an
// exception, may reach the asker: it is another library.
void ServeAsCopy(void*, KvCopyRound* round) {
    const bool answers = round && round->size >= sizeof(KvCopyRound);
    if (answers) round->waitMs = round->fd = -1;
    int wait = -1, fd = -1;
    ++t_inside;
    try {
        ServeForAnotherCopy(&wait, &fd);
    } catch (const kv::ThreadUnwind&) {
        kv::Unwound();
    } catch (...) {
        MessageSink::Show("A window could not handle an event; the event was dropped.", nullptr, MB_ICONERROR);
    }
    --t_inside;
    if (answers) {
        round->waitMs = wait;
        round->fd = fd;
    }
}

// Gives this copy's place back (see copies::Leave). Rounds that wait in a box of this copy are
// not waited for: the library stays loaded for them.
void Leave(bool ending) {
    int slot;
    {
        std::lock_guard<std::mutex> hold(g_joinLock);
        g_ended = g_ended || ending;
        slot = g_slot;
        g_slot = -1;
        g_served = -1;
    }
    if (slot >= 0) copies::Leave(slot, g_kept.load() ? UINT32_MAX : t_inside);
}

// When the library is unloaded, this runs before the destructors of its static objects.
__attribute__((destructor)) void LeaveWhenUnloaded() { Leave(true); }

}  // namespace

void JoinCopies() {
    // Made after the window layer's state: at the end of the process it goes before that state.
    struct Leaver {
        ~Leaver() { Leave(true); }
    };
    (void)S();
    static Leaver leaver;
    std::lock_guard<std::mutex> hold(g_joinLock);
    if (g_ended || g_slot >= 0) return;
    g_slot = copies::Join(ServeAsCopy, nullptr);
    g_served = g_slot;
    static bool told = false;
    if (g_slot < 0 && copies::Table() && !told) {
        told = true;
        fprintf(stderr, "korvalumen: the process's table of plug-in files is full: this file's editors are not served "
                        "while another file's box is up\n");
    }
}

void LeaveCopies() { Leave(false); }

void EnteringModalLoop() {
    if (t_inside == 0 || g_kept.load()) return;
    kv::KeepModuleLoaded();
    g_kept = true;
}

int ServeOtherCopies(std::vector<int>* fds) {
    const int self = g_served.load();
    if (!copies::OthersLive(self)) return -1;
    // Another copy's round may call its host (a click on its panel): no lock of this copy, its
    // turn included, may be held then, or a host thread that waits for this copy's turn while it
    // holds a lock of its own that the callback takes would never get it.
    int wait = -1;
    WithoutTheTurn([&] { wait = copies::ServeOthers(self, fds); });
    return wait;
}

}  // namespace detail
}  // namespace wnd
}  // namespace kv
