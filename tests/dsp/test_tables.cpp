// Wave tables installed once for the whole test program.
#include <cmath>
#include <vector>

#include "codegen/CompiledCode.h"
#include "tests/dsp/dsp_runner.h"

namespace dsptest {

// The wave data is built on the first call only; later calls just install the same addresses
// again. The vectors are static and keep their size, so the pointers in the returned tables stay
// valid between calls.
const TestTables& InstallTestTables()
{
    const int guarded = kGuardedWaveTableLength;
    static std::vector<float> sine(65536), saw(256 * 2048), tri(256 * 2048), guardedSaw(256 * guarded),
        guardedTri(256 * guarded);
    static TestTables tables = [] {
        for (int k = 0; k < 65536; ++k) sine[k] = float(std::sin(2.0 * M_PI * k / 65536.0));
        for (int n = 0; n < 256; ++n)
            for (int i = 0; i < 2048; ++i) {
                saw[n * 2048 + i] = TestTables::SawEntry(n, i);
                tri[n * 2048 + i] = -TestTables::SawEntry(n, i);
            }
        for (int n = 0; n < 256; ++n)
            for (int i = 0; i < guarded; ++i) {
                // A guarded row starts its plain row again once i reaches 2048, so entry 2048
                // equals entry 0. The plain tables must be filled before this loop.
                guardedSaw[n * guarded + i] = saw[n * 2048 + i % 2048];
                guardedTri[n * guarded + i] = tri[n * 2048 + i % 2048];
            }
        return TestTables{sine.data(), saw.data(), tri.data(), guardedSaw.data(), guardedTri.data()};
    }();
    // Every engine made since installs its own tables: put these back each time.
    SetWaveTableAddresses(tables.sine, tables.sawtooth, tables.triangle);
    SetGuardedWaveTableAddresses(tables.guardedSawtooth, tables.guardedTriangle);
    return tables;
}

}  // namespace dsptest
