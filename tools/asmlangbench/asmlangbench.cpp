// Times the size pass and the code pass of the assembler language: both passes over a text of
// 5,000 statements, and the whole compile (size pass, object, code pass) of a component-sized
// text of 50 statements, as the editor runs it while the user types.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "tools/cli/cli.h"

#include "codegen/AssCode.h"

namespace {

// One round of a typical component: pins, an array, SSE arithmetic, x87 lane work, a loop.
// Every call adds exactly ten statements (the label definition not counted).
std::string Block(int i)
{
    std::string n = std::to_string(i);
    return "movaps xmm0,in0; addps xmm0,gain" + n + "; mulps xmm0,xmm1; cmpps xmm2,limit,1;"
           " andps xmm0,xmm2; movaps out" + n + ",xmm0; fld in0[2]; fstp tmp[2];"
           " loop" + n + ": add eax,-1; jnz loop" + n + ";\r\n";
}

std::string Text(int statements)
{
    std::string t = "streamin in0; streamout out0; float limit=1; float tab[8]=rand(-1,1);\r\n";
    for (int i = 0; statements - 4 - 10 * i >= 10; ++i) t += Block(i);
    return t;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

}  // namespace

int main(int argc, char** argv)
{
    kvcli::Args args("kv_asmlangbench", "usage: kv_asmlangbench\n"
                                        "  times the size pass and the code pass of the assembler language\n");
    const int parsed = args.Parse(argc, argv);
    if (parsed >= 0) return parsed;
    const std::string big = Text(5000), small = Text(54);  // 4 declarations + 50 statements

    // Both passes over the big text.
    const int rounds = 20;
    int sizes[4] = {};
    CStringArray names;
    CWordArray offsets;
    double measure = 0, compile = 0;
    for (int r = 0; r < rounds; ++r) {
        names.RemoveAll();
        offsets.RemoveAll();
        sizes[1] = 0;
        Clock::time_point t0 = Clock::now();
        CAssCodeSize::Measure(big.c_str(), &sizes[0], &sizes[1], &sizes[2], &sizes[3], &names, &offsets);
        Clock::time_point t1 = Clock::now();
        CCompiledCode code(nullptr, sizes[0], sizes[1], sizes[2], sizes[3]);
        Clock::time_point t2 = Clock::now();
        bool ok = CAssCode::Compile(big.c_str(), &code, &names, &offsets);
        Clock::time_point t3 = Clock::now();
        if (!ok || code.GetLength(1) != sizes[1]) {
            return args.Fail(kvcli::kExitOutput, "the passes disagree");
        }
        measure += Seconds(t0, t1);
        compile += Seconds(t2, t3);
    }
    measure /= rounds;
    compile /= rounds;
    printf("5,000 statements (%zu characters, %d bytes of code):\n", big.size(), sizes[1]);
    printf("  size pass  %8.3f ms  %8.0f statements/ms  %6.1f MB/s\n", measure * 1e3, 5000 / (measure * 1e3),
           big.size() / measure / 1e6);
    printf("  code pass  %8.3f ms  %8.0f statements/ms  %6.1f MB/s\n", compile * 1e3, 5000 / (compile * 1e3),
           big.size() / compile / 1e6);

    // The whole compile of a 50-statement text.
    const int smallRounds = 2000;
    double best = 1e9, total = 0;
    for (int r = 0; r < smallRounds; ++r) {
        Clock::time_point t0 = Clock::now();
        std::unique_ptr<CCompiledCode> c(CompileAssemblerText(small.c_str(), nullptr, 20));
        double s = Seconds(t0, Clock::now());
        total += s;
        if (s < best) best = s;
    }
    printf("50 statements, size pass + object + code pass: mean %.1f us, best %.1f us\n",
           total / smallRounds * 1e6, best * 1e6);
    return 0;
}
