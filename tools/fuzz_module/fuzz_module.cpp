// Fuzz target of the module loader: the input is a file version (u16) followed by a
// module record. A record that loads is saved and read back, runs its after-load pass
// and is copied.
//
// What an input starts ends before the next input: the design's components end their threads
// and timers as they go, the audio devices are let go, and the next input waits until the
// threads the input started have ended. An input that takes longer than kInputSeconds (run,
// teardown and that wait) is a hang: the input is kept and the process stops.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>
#include "catalogue/Symbol.h"
#include "engine/DeviceLayers.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"
#include "tools/testkit/program.h"
#include "tools/testkit/watchdog.h"

namespace {
CInstCustom* Load(const uint8_t* data, size_t size, short version, CSynth* synth) {
    CInstCustom* m = new CInstCustom(synth, nullptr, GetSymbol(1), 10, 10);
    try {
        CMemFile file(const_cast<uint8_t*>(data), unsigned(size), 0);
        CArchive ar(&file, CArchive::load, 4096);
        WORD typeId;
        ar >> typeId;
        m->Load(ar, version);
        ar.Close();
        return m;
    } catch (CException* e) {
        e->Delete();
    }
    delete m;
    return nullptr;
}

std::vector<uint8_t> Save(CInstCustom* m) {
    CMemFile file(1024);
    try {
        CArchive ar(&file, CArchive::store, 4096);
        m->Save(ar);
        ar.Close();
    } catch (CException* e) {
        e->Delete();
        return {};
    }
    return std::vector<uint8_t>(file.GetData(), file.GetData() + file.GetLength());
}
// Keeps the input (for the mutation driver, which does not keep its inputs) and stops.
[[noreturn]] void Fail(const char* what, const char* file, const uint8_t* data, size_t size) {
    if (FILE* f = fopen(file, "wb")) {
        fwrite(data, 1, size, f);
        fclose(f);
    }
    fprintf(stderr, "%s; input in %s\n", what, file);
    __builtin_trap();
}

// Under user-mode emulation a loaded machine runs an input in well under a second; a minute is
// a hang.
const int kInputSeconds = 60;

// The input under way, kept for the watchdog, which stops the process when one input runs longer
// than kInputSeconds and keeps the input that hung (the mutation driver does not keep its inputs).
std::mutex g_inputLock;
std::vector<uint8_t> g_input;

kvtest::Watchdog& InputWatchdog() {
    static kvtest::Watchdog watchdog([] {
        std::lock_guard<std::mutex> hold(g_inputLock);
        Fail("an input did not end (a hang)", "fuzz-module-hang.bin", g_input.data(), g_input.size());
    });
    return watchdog;
}

// Lets go of the audio devices an input's design started on either engine.
void ReleaseDevices(CSynth* engines[], int count) {
    for (int i = 0; i < count; i++) {
        if (CAsioHostLayer* asio = GetAsioHostLayer()) asio->ReleaseSynth(engines[i]);
        if (CDirectSoundLayer* ds = GetDirectSoundLayer()) ds->ReleaseSynth(engines[i]);
    }
}

// Waits until the threads the input started have ended (a note's last message, a program's
// waiter, a driver's reset end shortly after their component). Threads of a process-wide
// service that stays (an audio device's watcher) are counted in once they outlive a few seconds.
void AwaitThreads(int& baseline) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (kvtest::ThreadCount() > baseline && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    baseline = std::max(baseline, kvtest::ThreadCount());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (kv::MessageSink::SetQuiet(true), true);
    (void)quiet;
    if (size < 2) return 0;
    int version = (data[0] | data[1] << 8) % 77 + 1;
    static CSynth synth;
    // The copy read back goes to an engine of its own: an engine holds one XMIDI In, XLeft Out
    // and XRight Out, and refuses a second one.
    static CSynth synthBack;
    static kvtest::Watchdog& watchdog = InputWatchdog();
    static int threads = kvtest::ThreadCount();
    {
        std::lock_guard<std::mutex> hold(g_inputLock);
        g_input.assign(data, data + size);
    }
    watchdog.Step("an input", kInputSeconds);
    CInstCustom* m = Load(data + 2, size - 2, short(version), &synth);
    if (m) {
        // What the module writes reads back. (The bytes may still differ: pin types settle
        // over more than one load when a generic connector is linked to another generic one.)
        std::vector<uint8_t> again = Save(m);
        if (!again.empty()) {
            CInstCustom* back = Load(again.data(), again.size(), 77, &synthBack);
            if (!back || Save(back).size() != again.size())
                Fail("the saved record did not read back", "fuzz-module-failure.bin", data, size);
            delete back;
        }
        m->AfterLoad();
        CInstCustom target(&synth, nullptr, GetSymbol(1), 0, 0);
        m->Duplicate(&target);
        delete m;
    }
    CSynth* engines[] = {&synth, &synthBack};
    ReleaseDevices(engines, 2);
    AwaitThreads(threads);
    watchdog.Idle();
    kv::MessageSink::Clear();
    return 0;
}
