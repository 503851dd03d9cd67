// kv_panelbench --stalls and --sleep-cost (machine.h): the machine's own figures, with nothing of
// ours running, to compare the rows with.
#include "tools/panelbench/machine.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace panelbench {

using Clock = std::chrono::steady_clock;

namespace {

// Keeps the calling thread on the processor it runs on now, and answers that processor.
int PinToThisProcessor() {
    const int cpu = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
    return cpu;
}

}  // namespace

// --stalls: the machine's own stalls, with nothing of ours running. A thread on one processor
// does nothing but read the clock; a gap between two readings over 0.5 ms in which the thread was
// not switched out is time the processor was taken from it unseen (on a virtual machine, the host
// running something else). The kernel may count it as the thread's running time, as it does
// within a hold of the lock. Prints each such gap (the first 20) and their sum.
int MeasureStalls(double seconds) {
    auto ns = [](clockid_t c) {
        timespec t;
        clock_gettime(c, &t);
        return t.tv_sec * 1000000000LL + t.tv_nsec;
    };
    auto switches = [] {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return u.ru_nvcsw + u.ru_nivcsw;
    };
    const int cpu = PinToThisProcessor();
    const long long end = ns(CLOCK_MONOTONIC) + (long long)(seconds * 1e9);
    long long last = ns(CLOCK_MONOTONIC), lastCpu = ns(CLOCK_THREAD_CPUTIME_ID);
    long switched = switches();
    int gaps = 0;
    double gapMs = 0, countedMs = 0, longestMs = 0;
    while (last < end) {
        const long long now = ns(CLOCK_MONOTONIC), nowCpu = ns(CLOCK_THREAD_CPUTIME_ID);
        if (now - last > 500000) {
            const long before = switched;
            switched = switches();
            if (switched == before) {
                const double ms = double(now - last) / 1e6, counted = double(nowCpu - lastCpu) / 1e6;
                gaps++;
                gapMs += ms;
                countedMs += counted;
                longestMs = std::max(longestMs, ms);
                if (gaps <= 20) std::printf("  a stall of %.3f ms, of it counted as the thread's running time %.3f ms\n", ms, counted);
            }
            last = ns(CLOCK_MONOTONIC);
            lastCpu = ns(CLOCK_THREAD_CPUTIME_ID);
            continue;
        }
        last = now;
        lastCpu = nowCpu;
    }
    std::printf("stalls over 0.5 ms on processor %d in %.0f s: %d, %.3f ms in all (longest %.3f ms), of it counted as "
                "running time %.3f ms\n", cpu, seconds, gaps, gapMs, longestMs, countedMs);
    return 0;
}

// What sleeping costs the next piece of work on this machine: a walk over scattered memory (2,048
// lines on 512 pages, in a random order, much as a paint read touches), timed right after the same
// walk and after the thread slept, on one processor. On a virtual machine a processor left idle
// for a millisecond may come back with its caches and address translations gone.
int MeasureSleepCost() {
    PinToThisProcessor();
    const int kPages = 512, kLines = 2048, kPage = 4096;
    char* block = static_cast<char*>(std::aligned_alloc(kPage, size_t(kPages) * kPage));
    if (!block) return 1;
    std::vector<char*> nodes;
    for (int i = 0; i < kLines; i++) nodes.push_back(block + (i % kPages) * kPage + (i / kPages) * 1024 + (i * 64) % 1024);
    std::srand(7);
    for (int i = kLines - 1; i > 0; i--) std::swap(nodes[i], nodes[std::rand() % (i + 1)]);
    for (int i = 0; i < kLines; i++) *reinterpret_cast<char**>(nodes[i]) = nodes[(i + 1) % kLines];
    auto walk = [&] {
        const Clock::time_point t0 = Clock::now();
        char* p = nodes[0];
        for (int i = 0; i < kLines; i++) p = *reinterpret_cast<char**>(p);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        return p == nodes[0] ? us : -1;  // the walk comes back to its start; the test keeps it
    };
    std::printf("a walk over %d lines on %d pages, on processor %d, in microseconds (median, 90%%, longest of 200):\n",
                kLines, kPages, sched_getcpu());
    for (double sleepMs : {0.0, 0.1, 1.0, 5.0, 15.0}) {
        std::vector<double> us;
        for (int k = 0; k < 200; k++) {
            walk();
            if (sleepMs > 0) std::this_thread::sleep_for(std::chrono::microseconds(int(sleepMs * 1000)));
            us.push_back(walk());
        }
        std::sort(us.begin(), us.end());
        std::printf("  %s %5.1f ms: %7.1f %7.1f %7.1f\n", sleepMs > 0 ? "after sleeping" : "with no sleep, ", sleepMs,
                    us[us.size() / 2], us[us.size() * 9 / 10], us.back());
    }
    std::free(block);
    return 0;
}

}  // namespace panelbench
