// Times the template assembler on a typical 50-statement text (a Poly to Mono loop body with its
// frame) and on a 5,000-statement text: CAssembler::Assemble and CAssembler::GetCodeSize.
//
//   kv_asmbench [iterations]
#include "codegen/Assembler.h"
#include "tools/cli/cli.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// Ten statements per block, over the template forms the routine builders use most.
const char* const kBlock = "push ebp; mov ebp,edi; movaps xmm0,in0; addps xmm0,in1;"
                           "mulps xmm0,gain; movaps out0,xmm0; fld mono[1]; fstp mono[2];"
                           "mov eax,-1234567; pop ebp;\n";

// Ten statements per block, so the result holds blocks * 10 of them, one block to a line.
std::string Text(int blocks)
{
    std::string text;
    for (int i = 0; i < blocks; i++)
        text += kBlock;
    return text;
}

// Calls f once untimed and then iterations times; the mean covers the timed calls only. iterations
// must be above zero because it is the divisor.
template <typename F>
double MicrosecondsPerCall(int iterations, F f)
{
    f(); // warm up
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; i++)
        f();
    const std::chrono::duration<double, std::micro> d = std::chrono::steady_clock::now() - start;
    return d.count() / iterations;
}

void Report(const char* what, int statements, int iterations)
{
    // names and offsets run in parallel: entry i of one belongs to entry i of the other. The
    // offsets go up in steps of 16, from 4160 for in0 to 4224 for mono.
    CStringArray names;
    CWordArray offsets;
    const char* rows[] = {"in0", "in1", "out0", "gain", "mono"};
    for (int i = 0; i < 5; i++)
    {
        names.Add(rows[i]);
        offsets.Add(WORD(4160 + 16 * i));
    }
    // Whole blocks only: 50 statements make 5 blocks, 5000 make 500. A count that is not a
    // multiple of ten would be rounded down here but still printed in full.
    const CString text = Text(statements / 10).c_str();
    // Room for 8 bytes a statement plus 16, so 416 bytes for 50 statements.
    std::vector<BYTE> buffer(size_t(statements) * 8 + 16);
    int written = 0;
    const double assemble = MicrosecondsPerCall(iterations, [&] {
        written = 0;
        CAssembler::Assemble(text, &names, &offsets, buffer.data(), &written, int(buffer.size()));
    });
    int size = 0;
    const double measure =
        MicrosecondsPerCall(iterations, [&] { size = CAssembler::GetCodeSize(text); });
    std::printf("%-28s %6d statements  %6d bytes  Assemble %9.2f us  GetCodeSize %9.2f us"
                "  (%.0f statements/ms)\n",
                what, statements, written, assemble, measure, statements / (assemble / 1000.0));
    // Cross-checks the two calls on the same text; a mismatch is only printed and leaves the exit
    // code at 0.
    if (size != written)
        std::printf("  size mismatch: %d measured, %d written\n", size, written);
}

} // namespace

int main(int argc, char** argv)
{
    int iterations = 2000;
    kvcli::Args args("kv_asmbench", "usage: kv_asmbench [ITERATIONS]\n"
                                    "  times the template assembler over ITERATIONS runs (50 to 1000000, default 2000)\n");
    args.PositionalInt("iterations", &iterations, 50, 1000000);
    const int parsed = args.Parse(argc, argv);
    if (parsed >= 0) return parsed;
    Report("typical text", 50, iterations);
    // The text is a hundred times longer, so it gets a fiftieth of the runs: 40 for the default
    // 2000, and 1 for the minimum of 50.
    Report("long text", 5000, iterations / 50 > 0 ? iterations / 50 : 1);
    return 0;
}
