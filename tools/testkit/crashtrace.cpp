// Linked into a test program, prints the stack of the thread that crashed (a fault, a bus
// error or an abort, libraries' own assertions among them) to stderr before the program
// dies as it would have. Where the programs run under user-mode emulation, the emulator's
// core files are cut short and a debugger reads no stack from them; the test's own output
// then still says where it happened.
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE};

void Report(int signal) {
    char head[160];
    char thread[32] = "";
    pthread_getname_np(pthread_self(), thread, sizeof thread);
    const int length = snprintf(head, sizeof head, "\n*** %s in thread %ld (%s); its stack:\n", strsignal(signal),
                                long(syscall(SYS_gettid)), thread);
    if (length > 0) (void)!write(STDERR_FILENO, head, size_t(length));
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
}

void OnCrash(int signal) {
    // One report: a second thread that crashes meanwhile waits for the end.
    static volatile sig_atomic_t reporting = 0;
    if (!__sync_lock_test_and_set(&reporting, 1)) Report(signal);
    else pause();
    ::signal(signal, SIG_DFL);
    raise(signal);
}

struct Install {
    Install() {
        void* warm[1];
        backtrace(warm, 1);  // loads the unwinder now, not inside the handler
        // A handler already in place (the sanitizers', in their build) reports better: it stays.
        for (int s : kSignals) {
            struct sigaction current;
            if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) ::signal(s, OnCrash);
        }
    }
} g_install;

}  // namespace
