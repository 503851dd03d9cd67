// The copies of the library in one process meet at the process's table: a modal loop of this copy
// serves every other copy each round, on its own thread; a copy that leaves is called no more,
// and its leaving waits for the calls already made into it. The other copies here are played by
// the test through the table's C interface, as another library would use it.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/copies.h"
#include "platform/x11/windowing.h"
#include "tests/wnd/logwnd.h"

extern char** environ;

namespace {

namespace copies = kv::wnd::copies;

// A copy played by the test: it counts the rounds asked of it and the threads they came on.
struct FakeCopy {
    std::atomic<int> rounds{0};
    std::atomic<bool> otherThread{false};
    std::thread::id loopThread;
    uint32_t roundSize = 0;
    int answerWait = -1;
    std::function<void()> during;  // run inside a round, when set

    static void Serve(void* context, KvCopyRound* round) {
        auto* self = static_cast<FakeCopy*>(context);
        if (std::this_thread::get_id() != self->loopThread) self->otherThread = true;
        self->roundSize = round->size;
        round->waitMs = self->answerWait;
        ++self->rounds;
        if (self->during) self->during();
    }
};

uint32_t SlotState(int index) {
    KvCopyTable* t = copies::Table();
    auto* slot = reinterpret_cast<KvCopySlot*>(reinterpret_cast<char*>(t) + t->headerSize + size_t(index) * t->slotSize);
    return __atomic_load_n(&slot->state, __ATOMIC_SEQ_CST);
}

// Runs a modal dialog whose script takes `steps` rounds of its loop, then ends it.
void DialogFor(int steps) {
    CDialog d(0, nullptr);
    for (int k = 0; k < steps; k++) Headless::Script([] {});
    Headless::Script([&d] { d.EndDialog(IDOK); });
    d.DoModalSized(80, 40, "Box");
}

class Copies : public WndTest {};

TEST_F(Copies, ABoxServesEveryOtherCopyEachRoundOnItsThreadAndNoneThatLeft) {
    ASSERT_NE(copies::Table(), nullptr);
    FakeCopy a, b, gone;
    a.loopThread = b.loopThread = gone.loopThread = std::this_thread::get_id();
    b.answerWait = 3;
    const int sa = copies::Join(FakeCopy::Serve, &a), sb = copies::Join(FakeCopy::Serve, &b),
              sg = copies::Join(FakeCopy::Serve, &gone);
    ASSERT_GE(sa, 0);
    ASSERT_GE(sb, 0);
    ASSERT_GE(sg, 0);
    copies::Leave(sg, 0);
    EXPECT_EQ(SlotState(sg), kKvCopyFree);

    DialogFor(4);
    // One round a step of the script, and one before the end: each copy at least once a round.
    EXPECT_GE(a.rounds.load(), 4);
    EXPECT_GE(b.rounds.load(), 4);
    EXPECT_FALSE(a.otherThread || b.otherThread) << "a round came on another thread";
    EXPECT_EQ(a.roundSize, sizeof(KvCopyRound));
    EXPECT_EQ(gone.rounds.load(), 0) << "a copy that left was called";

    // The slot given back is taken by the next copy; without a box nothing is called.
    EXPECT_EQ(copies::Join(FakeCopy::Serve, &gone), sg);
    kv::wnd::Pump();
    EXPECT_EQ(gone.rounds.load(), 0);
    // The shortest wait any copy asks for is the loop's.
    std::vector<int> fds;
    EXPECT_EQ(kv::wnd::detail::ServeOtherCopies(&fds), 3);
    for (int s : {sa, sb, sg}) copies::Leave(s, 0);
}

TEST_F(Copies, ACopyLeavesOnlyOnceTheCallsMadeIntoItHaveReturned) {
    FakeCopy copy;
    copy.loopThread = std::this_thread::get_id();
    const int slot = copies::Join(FakeCopy::Serve, &copy);
    ASSERT_GE(slot, 0);
    std::atomic<bool> inside{false}, leaving{false}, left{false};
    bool leftDuringCall = true, sawLeaving = false;
    // Another thread (a host unloading the copy's library) leaves while the box's loop is inside
    // the copy's round: the round looks, before it returns, whether the leaving has come back.
    std::thread unloader([&] {
        while (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        leaving = true;
        copies::Leave(slot, 0);
        left = true;
    });
    copy.during = [&] {
        if (inside.exchange(true)) return;
        const auto start = std::chrono::steady_clock::now();
        while (SlotState(slot) != kKvCopyLeaving && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawLeaving = SlotState(slot) == kKvCopyLeaving;
        leftDuringCall = left.load();
    };
    DialogFor(3);
    const int roundsThen = copy.rounds.load();
    unloader.join();
    EXPECT_TRUE(sawLeaving) << "the copy did not begin to leave while it was called";
    EXPECT_FALSE(leftDuringCall) << "the leaving came back while a call into the copy was under way";
    EXPECT_EQ(roundsThen, 1) << "the copy was called after it began to leave";
    DialogFor(2);
    EXPECT_EQ(copy.rounds.load(), 1);
    EXPECT_EQ(SlotState(slot), kKvCopyFree);

    // A copy that ends inside its own round (its host unloads it from a callback there) does not
    // wait for itself.
    FakeCopy self;
    self.loopThread = std::this_thread::get_id();
    const int own = copies::Join(FakeCopy::Serve, &self);
    ASSERT_GE(own, 0);
    self.during = [&] {
        if (self.rounds == 1) copies::Leave(own, 1);
    };
    DialogFor(2);
    EXPECT_EQ(self.rounds.load(), 1);
}

int LiveSlots() {
    KvCopyTable* t = copies::Table();
    int live = 0;
    for (uint32_t i = 0; i < t->slotCount; i++) live += SlotState(int(i)) == kKvCopyLive;
    return live;
}

// A copy takes its place while an editor of it leaves work to modal loops, and gives it back with
// its last editor: a copy without one has nothing another copy's loop would serve, and its host
// may unload it next.
TEST_F(Copies, ACopyIsAtTheTableWhileItHasAnEditor) {
    int first = 0, second = 0;
    kv::wnd::AddModalLoopWork(&first, [] {});
    kv::wnd::AddModalLoopWork(&second, [] {});
    const int withEditors = LiveSlots();
    kv::wnd::RemoveModalLoopWork(&first);
    EXPECT_EQ(LiveSlots(), withEditors);
    kv::wnd::RemoveModalLoopWork(&second);
    EXPECT_EQ(LiveSlots(), withEditors - 1);
    kv::wnd::AddModalLoopWork(&first, [] {});
    EXPECT_EQ(LiveSlots(), withEditors);
    kv::wnd::RemoveModalLoopWork(&first);
    EXPECT_EQ(LiveSlots(), withEditors - 1);
}

// The name of the memory of this process's table, as the process's descriptors show it; empty
// when it has none.
std::string TableMemory() {
    const std::string prefix = "/memfd:korvalumen-copies " + std::to_string(getpid()) + " ";
    for (int fd = 0; fd < 1024; fd++) {
        char link[64], target[256];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        if (std::string(target).rfind(prefix, 0) == 0) return target;
    }
    return std::string();
}

// The copies find their table without the environment (which the host's other threads may be
// reading): a program the process runs has no descriptor of it and makes its own, named after
// its own process (the run below checks what it sees, in its own process).
TEST_F(Copies, AProgramRunByTheProcessMakesATableOfItsOwn) {
    ASSERT_NE(copies::Table(), nullptr);
    EXPECT_EQ(getenv("KORVALUMEN_COPIES"), nullptr) << "the copies wrote to the environment";
    const std::string mine = TableMemory();
    ASSERT_FALSE(mine.empty()) << "no memory of the table among the descriptors";
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    std::string filter = "--gtest_filter=CopiesChild.*";
    char* argv[] = {self, &filter[0], nullptr};
    std::vector<std::string> env{"KV_COPIES_PARENT_TABLE=" + mine};
    std::vector<char*> envp;
    for (char** e = environ; *e; e++) envp.push_back(*e);
    envp.push_back(&env[0][0]);
    envp.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self, nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's check failed";
}

TEST(CopiesChild, NamesItsOwnTable) {
    const char* parent = getenv("KV_COPIES_PARENT_TABLE");
    if (!parent) GTEST_SKIP() << "run by AProgramRunByTheProcessMakesATableOfItsOwn";
    ASSERT_NE(copies::Table(), nullptr);
    const std::string mine = TableMemory();
    EXPECT_FALSE(mine.empty());
    EXPECT_NE(mine, parent);
}

// A forked child (no new program) has no view of its parent's table: its copies are served by no
// other copy there, and nothing it does reaches the parent's table.
TEST_F(Copies, AForkedChildDoesNotTouchItsParentsTable) {
    ASSERT_NE(copies::Table(), nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(copies::Table() == nullptr && copies::Join(FakeCopy::Serve, nullptr) < 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the forked child used its parent's table";
}

}  // namespace
