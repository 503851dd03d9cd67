// Assembly texts of the arithmetic, oscillator, envelope, filter, converter and host-stream
// components.
#include "components/dsp/StreamTexts.h"
#include <cmath>
#include "codegen/Assembler.h"
#include "codegen/CompiledCode.h"
#include "engine/Synth.h"

namespace dsptext {

namespace {

int32_t Address(const void* p) { return int32_t(reinterpret_cast<uintptr_t>(p)); }

// Phase accumulator. A stream frequency is a fraction of half the sampling rate, so the phase
// "var" grows by half of in0 per run (the increment in cycles per sample); it then drops by 1.0
// once it reaches 1.0 and rises by 1.0 once it falls below 0, at most once each per run, so a
// negative frequency runs backwards through the same cycle. The text declares "step" (0.5),
// "zero" and "back" (-1.0), and reads "one". From "addps xmm0,var;" on when the caller loaded
// the increment into xmm0.
const char* const kAccumulatorDeclarations = "float step=0.5;float zero=0.0;float back=-1.0;";

// The wrap of the sum p in register p, with two registers a and b to spare and 1.0 in "one" (a
// variable or a register). Both tests look at p (a: p >= 1 or not a number, b: p < 0). At most
// one of them holds, so the step is one value, -1, +1 or +0, put together with orps, and one add
// takes it to the phase: the phase waits for one compare, two logical operations and one add. The
// bits are those of the drop and then the rise as two operations: p + -1 is p - 1, p + 1 is
// (p - 0) + 1, and p + 0 is (p - 0) + 0 (-0 comes out as +0 either way; a NaN keeps its bits).
CString Wrap(const char* p, const char* a, const char* b, const char* one = "one")
{
    CString t;
    t.Format("movaps %s,%s;cmpps %s,%s,5;andps %s,back;movaps %s,%s;cmpps %s,zero,1;andps %s,%s;orps %s,%s;"
             "addps %s,%s;",
             a, p, a, one, a, b, p, b, b, one, a, b, p, a);
    return t;
}

CString Accumulator(bool fromAdd = false)
{
    CString t = fromAdd ? "" : "movaps xmm0,in0;mulps xmm0,step;";
    return t + "addps xmm0,var;" + Wrap("xmm0", "xmm1", "xmm2") + "movaps var,xmm0;";
}

// Lines repeated for lanes 0 to 3: every "%d" of the pattern takes the lane.
CString PerLane(const char* pattern)
{
    CString t;
    for (int k = 0; k < 4; ++k) {
        CString line(pattern);
        line.Replace("%d", CString(char('0' + k)));
        t += line;
    }
    return t;
}

// x87 sine tail: out0 := the table entry at round(xmm0) and 65535.
CString SineTail() { return CString("movaps out0,xmm0;") + SineTableRead("out0"); }

}  // namespace

// "test" sets the zero flag as a compare of the masked counter with 0 would, and leaves eax.
const char* const kControlRateTest = "test ecx,3;jnz end;";

CString SineTableRead(const char* var)
{
    CString t;
    for (int k = 0; k < 4; ++k)
        t.AppendFormat("fld %s[%d];fistp %s[%d];mov eax,%s[%d];and eax,65535;shl eax,2;"
                       "add eax,sine;fld [eax];fstp %s[%d];",
                       var, k, var, k, var, k, var, k);
    return t;
}

CString SineReadDeclarations()
{
    CString t;
    t.Format("int tablemask=65535;int psine=%d;", int(GetWaveTableAddress(kWaveSine)));
    return t;
}

CString SineTableReadSse2(const char* var, const char* mask)
{
    CString t;
    t.Format("cvtps2dq xmm2,xmm0;pand xmm2,%s;pslld xmm2,2;paddd xmm2,psine;movaps %s,xmm2;", mask, var);
    CString lanes = PerLane("mov eax,VAR[%d];mov eax,[eax];mov VAR[%d],eax;");
    lanes.Replace("VAR", var);
    return t + lanes;
}

namespace {
// With SSE2: sinVar := the table at xmm0 and cosVar := the table a quarter cycle on ("add"
// holds 16384), as two reads of the x87 form give.
CString SineAndCosineSse2(const char* sinVar, const char* cosVar)
{
    return SineTableReadSse2(sinVar) + "addps xmm0,add;" + SineTableReadSse2(cosVar);
}
}  // namespace

// ---- arithmetic and comparison --------------------------------------------------------------

// A product (or sum, compare, ...) of its inputs alone: a steady region.
CString BinaryOpText(const char* operationLine)
{
    return CString("steady;movaps xmm0,in0;") + operationLine + "movaps out0,xmm0;endsteady;";
}

CString InvertText() { return "float one=1.0;movaps xmm0,one;divps xmm0,in0;movaps out0,xmm0;"; }

CString PolySineText(bool sse2)
{
    CString t = "float max=0.997;float mult=65536;float four=0.25;";
    if (sse2) t += SineReadDeclarations();
    t += kControlRateTest;
    t += "movaps xmm0,in0;minps xmm0,max;mulps xmm0,mult;mulps xmm0,four;";
    t += sse2 ? SineTableReadSse2("out0") : "movaps out0,xmm0;" + SineTableRead("out0");
    t += "end:";
    return t;
}

CString PolyCosineText(bool sse2)
{
    CString t = "float max=0.997;float four=0.25;float mult=65536;float add=16384;";
    if (sse2) t += SineReadDeclarations();
    t += kControlRateTest;
    t += "movaps xmm0,in0;minps xmm0,max;mulps xmm0,mult;mulps xmm0,four;addps xmm0,add;";
    t += sse2 ? SineTableReadSse2("out0") : "movaps out0,xmm0;" + SineTableRead("out0");
    t += "end:";
    return t;
}

CString PolyTangentText(bool sse2)
{
    // tan(2 pi in0) as the table's sine over its cosine, every sample and without a clamp: a
    // quarter cycle gives an infinity of either sign, as a division by 0 does.
    CString t = "float mult=65536;float add=16384;float cosine=0.0;";
    if (sse2) {
        t += SineReadDeclarations();
        t += "movaps xmm0,in0;mulps xmm0,mult;";
        t += SineAndCosineSse2("out0", "cosine");
    } else {
        t += "movaps xmm0,in0;mulps xmm0,mult;movaps out0,xmm0;addps xmm0,add;movaps cosine,xmm0;";
        t += SineTableRead("out0");
        t += SineTableRead("cosine");
    }
    t += "movaps xmm0,out0;divps xmm0,cosine;movaps out0,xmm0;";
    return t;
}

CString DelayByOneSampleText()
{
    return "float temp=0.0;"
           "stage 2;movaps xmm0,in0;movaps temp,xmm0;"
           "stage 3;movaps xmm0,temp;movaps out0,xmm0;";
}

// ---- oscillators ----------------------------------------------------------------------------

CString SineText(bool sse2, int32_t sineTable)
{
    CString t = "float var=0.0;float one=1.0;float mult=65536;";
    if (sse2) t.AppendFormat("int mask=65535;int psine=%d;", int(sineTable));
    t += kAccumulatorDeclarations;
    t += Accumulator();
    t += "addps xmm0,in1;mulps xmm0,mult;";
    return t + (sse2 ? SineTableReadSse2("out0", "mask") : SineTail());
}

CString RampText()
{
    return CString("float var=0.0;float one=1.0;float mult=1.0;") + kAccumulatorDeclarations + Accumulator() +
           "mulps xmm0,mult;movaps out0,xmm0;";
}

CString SawtoothText(SawKind kind, bool sse2)
{
    const bool interpolate = kind != kSawNoInterpolation;
    sse2 = sse2 && interpolate;
    const char* table = kind == kSawTriangle ? "triangle" : "sawtooth";

    // mult takes the phase to table samples; wrap keeps a sample's byte offset within its table.
    static_assert((kWaveTableLength & (kWaveTableLength - 1)) == 0, "wrap masks the offset");
    CString t;
    t.Format("float var=0.0;float one=1.0;float waveIndex=0.0;float mult=%d;float half=-0.5;"
             "float max=255;float two=2.0;int absmask=2147483647;",
             kWaveTableLength);
    t += kAccumulatorDeclarations;
    if (sse2) {
        // "addr" starts on the first table, so that a read stays within the tables whatever runs first.
        const int first = int(GetGuardedWaveTableAddress(kind == kSawTriangle ? kWaveTriangle : kWaveSawtooth));
        t.AppendFormat("float delta=0.0;float offset=0.0;float ahead=0.0;int addr=%d;float frac=0.0;int wrap=%d;int lastAbs=-1;int stride=%d;int ptable=%d;",
                       first, (kWaveTableLength - 1) * 4, kGuardedWaveTableLength * 4, first);
    }
    else if (interpolate)
        t += "float iLower=0.0;float iUpper=0.0;float fRest=0.0;float fUpper=0.0;float fLower=0.0;";

    // Table per lane, from the real increment i = |in0| / 2, kept as the byte offset n * 8192.
    // Sawtooth table n holds harmonics 1 to n, so n = round(min(1 / (2 i), 255) - 0.5) keeps the
    // top one at or below half the rate; the double band takes 1 / i, the half band 1 / (4 i).
    // Triangle table n holds the odd harmonics up to 2n - 1: n = round(min((1 / (2 i) + 1) / 2,
    // 255) - 0.5). The reciprocal approximation only picks the table.
    // With SSE2 the table stays picked while |in0| keeps its bits in every lane: "lastAbs"
    // starts as a pattern no absolute value has, so the first run picks. The pick and the
    // increment per run (in0 times "step") are a steady region; the phase loads the increment.
    if (sse2)
        t += "steady;movaps xmm0,in0;movaps xmm1,absmask;andps xmm1,xmm0;pcmpeqd xmm1,lastAbs;movmskps eax,xmm1;cmp eax,15;"
             "jz picked;andps xmm0,absmask;movaps lastAbs,xmm0;";
    else
        t += "movaps xmm0,in0;andps xmm0,absmask;";
    if (kind == kSawHalfBand) t += "mulps xmm0,two;";
    t += "rcpps xmm0,xmm0;";
    if (kind == kSawDoubleBand) t += "mulps xmm0,two;";
    if (kind == kSawTriangle) t += "addps xmm0,one;mulps xmm0,step;";
    t += "minps xmm0,max;addps xmm0,half;";
    if (sse2) {
        // With SSE2 waveIndex holds the address of the table in the guarded set. The table number
        // lies in 0 to 254 (the reciprocal is not negative, and not-a-number gives 255 in the
        // minimum), so it needs no mask, and its high half is 0: pmaddwd multiplies it by the
        // stride.
        t += "cvtps2dq xmm2,xmm0;pmaddwd xmm2,stride;paddd xmm2,ptable;movaps waveIndex,xmm2;picked:"
             "movaps xmm0,in0;mulps xmm0,step;movaps delta,xmm0;movaps xmm0,in1;movaps offset,xmm0;endsteady;";
    } else {
        t += "movaps waveIndex,xmm0;";
        if (interpolate) {
            t += PerLane("fld waveIndex[%d];fistp waveIndex[%d];");
        } else {
            t += "fld waveIndex[0];fld waveIndex[1];fld waveIndex[2];fld waveIndex[3];"
                 "fistp waveIndex[3];fistp waveIndex[2];fistp waveIndex[1];fistp waveIndex[0];";
        }
        t += PerLane("mov eax,waveIndex[%d];and eax,255;shl eax,13;mov waveIndex[%d],eax;");
    }

    if (!sse2) {
        // Read position p in table samples.
        t += Accumulator();
        t += "addps xmm0,in1;mulps xmm0,mult;movaps out0,xmm0;";
    } else {
        // The position p in table samples (xmm0) gives the fraction fRest = round(p) - p (xmm3) and
        // the lower sample's address in the guarded set (xmm2) for all four lanes at once (the
        // difference is exact, as on the x87).
        const char* index = "cvtps2dq xmm2,xmm0;cvtdq2ps xmm3,xmm2;subps xmm3,xmm0;pslld xmm2,2;pand xmm2,wrap;"
                            "paddd xmm2,waveIndex;";
        // The read from the addresses and fractions in "addr" and "frac" into xmm7. The
        // interpolation fLower + (fLower - fUpper) fRest runs in double precision two lanes to a
        // register, operation for operation as the x87 unit runs it at the 53-bit precision
        // compiled code runs under: the same roundings, and no value near the ends of the double
        // range (fLower - fUpper is a difference of two floats and fRest a float, so a product of
        // neither 0 nor infinite lies between 2^-298 and 2^257, where doubles reach from 2^-1022
        // to 2^1024), so the same bits. Two lanes to a register, lanes 0 and 1 into xmm7, lanes
        // 2 and 3 into xmm0. A lane's address is a load; one 8-byte load widens its sample and
        // the next one (the guard holds the next of the last) to doubles, (fLower, fUpper). The
        // unpacks give xmm4 both lanes' fLower and xmm6 their fUpper; xmm5 takes fLower - fUpper
        // (in that order: fUpper - fLower negated differs where both are equal, +0 for -0). What
        // serves only lanes 1 to 3 is marked: where lane 0 alone sounds, one shuffle takes the
        // place of the second load and the unpacks (lane 1 then works on lane 0's fUpper, a table
        // value) and lanes 2 and 3 of the output are 0.
        CString pair = "mov eax,addr[A];cvtps2pd xmm4,[eax];OPENmovaps xmm6,xmm4;mov eax,addr[B];"
                       "cvtps2pd xmm5,[eax];unpcklpd xmm4,xmm5;unpckhpd xmm6,xmm5;CLOSE"
                       "movaps xmm5,xmm4;subpd xmm5,xmm6;mulpd xmm5,REST;addpd xmm5,xmm4;cvtpd2ps OUT,xmm5;";
        CString low = pair, high = pair;
        low.Replace("A", "0");
        low.Replace("B", "1");
        low.Replace("OUT", "xmm7");
        low.Replace("REST", "xmm7");
        low.Replace("OPEN", "lanezero;pshufd xmm6,xmm4,238;endlanezero;otherlanes;");
        low.Replace("CLOSE", "endotherlanes;");
        high.Replace("A", "2");
        high.Replace("B", "3");
        high.Replace("OUT", "xmm0");
        high.Replace("REST", "xmm3");
        high.Replace("OPEN", "");
        high.Replace("CLOSE", "");
        const CString read = "movaps xmm3,frac;cvtps2pd xmm7,xmm3;otherlanes;movhlps xmm3,xmm3;cvtps2pd xmm3,xmm3;"
                             "endotherlanes;" + low + "otherlanes;" + high + "movlhps xmm7,xmm0;endotherlanes;";
        // A run's read waits for nothing: "addr" and "frac" hold its addresses and fractions,
        // made on the run before from the phase ("ahead": the wrap of delta + var), the
        // increment, the offset and the table then, and this run makes the next ones after its
        // read. Where the increment, the offset or the table may have changed since (the region
        // before this one runs: it copies in1 to "offset" for that), they are made afresh from
        // var first; a steady frame leaves that out together with the region before, which keeps
        // their bits. The phase of the run goes to var. The output stays in xmm7 for a filter
        // after it.
        const CString next = "movaps xmm3,one;" + Wrap("xmm0", "xmm1", "xmm2", "xmm3") +
                             "movaps ahead,xmm0;addps xmm0,offset;mulps xmm0,mult;" +
                             index + "movaps addr,xmm2;movaps frac,xmm3;";
        t += "steadywith;movaps xmm0,delta;addps xmm0,var;" + next + "endsteady;";
        return t + read + "movaps xmm1,ahead;movaps var,xmm1;movaps xmm0,delta;addps xmm0,xmm1;" + next +
               "movaps out0,xmm7;";
    }

    if (!interpolate) {
        t += "fld out0[0];fld out0[1];fld out0[2];fld out0[3];"
             "fistp out0[3];fistp out0[2];fistp out0[1];fistp out0[0];";
        CString read = PerLane("mov eax,out0[%d];and eax,2047;shl eax,2;add eax,TABLE;"
                               "add eax,waveIndex[%d];fld [eax];fstp out0[%d];");
        read.Replace("TABLE", table);
        return t + read;
    }

    // Neighbouring samples and the fraction between them.
    t += PerLane("fld out0[%d];fistp iLower[%d];mov eax,iLower[%d];add eax,1;mov iUpper[%d],eax;");
    t += PerLane("fld out0[%d];fist fRest[%d];fild fRest[%d];fxch;fsub;fstp fRest[%d];");

    // Linear interpolation, lane after lane.
    CString read = PerLane("mov eax,iLower[%d];and eax,2047;shl eax,2;add eax,TABLE;add eax,waveIndex[%d];"
                           "fld [eax];fstp fLower[%d];"
                           "mov eax,iUpper[%d];and eax,2047;shl eax,2;add eax,TABLE;add eax,waveIndex[%d];"
                           "fld [eax];fstp fUpper[%d];"
                           "fld fLower[%d];fld fLower[%d];fld fUpper[%d];fsub;fld fRest[%d];fmul;fadd;"
                           "fstp out0[%d];");
    read.Replace("TABLE", table);
    return t + read;
}

CString SineLfoText(bool sse2)
{
    // Four samples per run: twice in0 (four times the per-sample increment of half in0).
    CString t = "float var=0.0;float one=1.0;float runstep=2.0;float mult=65536;";
    t += kAccumulatorDeclarations;
    if (sse2) t += SineReadDeclarations();
    t += kControlRateTest;
    t += "movaps xmm0,in0;mulps xmm0,runstep;";
    t += Accumulator(true);
    t += "addps xmm0,in1;mulps xmm0,mult;";
    t += sse2 ? SineTableReadSse2("out0") : SineTail();
    t += "end:";
    return t;
}

CString RampLfoText()
{
    CString t = "float var=0.0;float one=1.0;";
    t += kAccumulatorDeclarations;
    t += kControlRateTest;
    t += Accumulator();
    t += "movaps out0,xmm0;end:";
    return t;
}

CString ImpulseText()
{
    return "float freq=1.0;float zero=0.0;"
           "movaps xmm0,freq;movaps out0,xmm0;movaps xmm0,zero;movaps freq,xmm0;";
}

// ---- envelopes ------------------------------------------------------------------------------

namespace {
// Mask in xmm3 of the lanes whose stage (xmm1) lies in [lower, upper]; xmm2 keeps stage >= lower.
CString StageTest(const char* lower, const char* upper)
{
    CString t;
    t.Format("movaps xmm2,xmm1;movaps xmm3,xmm1;cmpps xmm2,%s,5;cmpps xmm3,%s,2;andps xmm3,xmm2;", lower, upper);
    return t;
}
}  // namespace

CString AdsrText(bool controlRate)
{
    CString t = "float attack=0.0005;float decay=-0.0005;float sustain=0.5;float release=-0.0001;"
                "float relSamples=-500;float value=0.0;float stage=1.0;float stageAttack=0.5;"
                "float stageDecay=1.5;float stageSustain=2.5;float stageRelease=3.5;float stageFree=4.5;"
                "float one=1.0;float zero=0.0;float half=0.5;float bcalculated=0.0;float slope=0.0;";
    // Between runs nothing changes: out0 keeps the value of the last run (both start at 0).
    if (controlRate) t += kControlRateTest;
    // A run in which every lane holds its sustain level S > 0 in stage 3 (value and out0 hold
    // S's bits) changes nothing: each step adds +0 to S or the stage, and no release starts.
    // Such a run is left out. The test's lanes are kept in "held", a hint region: in steady
    // frames the last test stands (a held envelope stays held while nothing else writes to it,
    // and one that became held since runs on, which changes nothing either).
    t += "float stageHeld=3.0;int held=0;"
         "steadyhint;movaps xmm1,stage;pcmpeqd xmm1,stageHeld;movaps xmm0,value;pcmpeqd xmm0,sustain;"
         "andps xmm1,xmm0;movaps xmm0,out0;pcmpeqd xmm0,sustain;andps xmm1,xmm0;movaps xmm0,zero;"
         "cmpps xmm0,sustain,1;andps xmm1,xmm0;movaps held,xmm1;endsteady;"
         "movaps xmm1,held;movmskps eax,xmm1;cmp eax,15;jz end;";
    // Attack (mask kept in xmm4); the stage stays in xmm1.
    t += "movaps xmm0,value;movaps xmm1,stage;";
    t += StageTest("stageAttack", "stageDecay");
    t += "movaps xmm4,xmm3;andps xmm3,attack;addps xmm0,xmm3;";
    // Decay (mask in xmm5), not below the sustain level.
    t += StageTest("stageDecay", "stageSustain");
    t += "movaps xmm5,xmm3;andps xmm3,decay;addps xmm0,xmm3;"
         "movaps xmm7,xmm0;subps xmm7,sustain;movaps xmm6,xmm7;cmpps xmm6,zero,2;andps xmm6,xmm5;"
         "andps xmm6,xmm7;subps xmm0,xmm6;";
    // Sustain; the value goes on in xmm7.
    t += StageTest("stageSustain", "stageRelease");
    t += "movaps xmm7,xmm3;andnps xmm7,xmm0;andps xmm3,sustain;addps xmm7,xmm3;";
    // Release (mask in xmm6).
    t += StageTest("stageRelease", "stageFree");
    t += "movaps xmm6,xmm3;andps xmm2,release;addps xmm7,xmm2;";
    // Stage steps.
    t += "movaps xmm2,xmm7;cmpps xmm2,one,5;andps xmm2,xmm4;andps xmm2,one;"
         "movaps xmm3,xmm7;cmpps xmm3,sustain,2;andps xmm3,xmm5;andps xmm3,one;"
         "movaps xmm4,xmm7;cmpps xmm4,zero,2;andps xmm4,xmm6;andps xmm4,one;"
         "addps xmm1,xmm2;addps xmm1,xmm3;addps xmm1,xmm4;movaps stage,xmm1;";
    // Release slope, once per release, from the value stored before this run. A run in which no
    // lane starts its release leaves out the step, which would add 0 to release and bcalculated
    // (turning a release of -0 into +0, which no value ever meets): the four lane masks add up
    // to 0 only when all are 0.
    t += "movaps xmm3,bcalculated;cmpps xmm3,half,2;andps xmm3,xmm6;"
         "movaps slope,xmm3;mov eax,slope[0];add eax,slope[1];add eax,slope[2];add eax,slope[3];jz noslope;"
         "movaps xmm4,value;movaps xmm5,one;divps xmm5,relSamples;mulps xmm5,xmm4;andps xmm5,xmm3;"
         "movaps xmm4,release;movaps xmm6,xmm3;andnps xmm6,xmm4;addps xmm6,xmm5;movaps release,xmm6;"
         "movaps xmm5,xmm3;andps xmm5,one;movaps xmm4,bcalculated;movaps xmm6,xmm3;andnps xmm6,xmm4;"
         "addps xmm6,xmm5;movaps bcalculated,xmm6;noslope:";
    // Finished lanes hold 0.
    t += "movaps xmm2,xmm1;cmpps xmm2,stageFree,2;andps xmm7,xmm2;movaps value,xmm7;movaps out0,xmm7;end:";
    return t;
}

// ---- biquad filters -------------------------------------------------------------------------

namespace {
// Coefficients from the cutoff and resonance variables at control rate, up to n t^2 in xmm4
// (t^2 in xmm0, t / Q in xmm1, 1 + t^2 in xmm2, n in xmm5). The divisions are exact, so the
// coefficients do not depend on the processor. With SSE2 the sine and cosine are read from the
// cutoff's table position four lanes at a time. The coefficients and their stores are a steady
// region, which the caller closes with "endsteady;" after the stores.
CString CoefficientCode(const char* cutoff, const char* resonance, bool sse2, bool cached = false)
{
    CString t = kControlRateTest;
    t += "steady;";
    t.AppendFormat("movaps xmm0,%s;minps xmm0,vmax;maxps xmm0,vmin;", cutoff);
    if (cached) {
        // The coefficients depend on the clamped cutoff and the resonance alone: while both keep
        // their bits in every lane, the last ones stand. "lastCutoff" starts as a pattern no
        // clamped cutoff has, so the first run computes them.
        t.AppendFormat("movaps xmm2,%s;movaps xmm1,xmm0;pcmpeqd xmm1,lastCutoff;movaps xmm3,xmm2;"
                       "pcmpeqd xmm3,lastQ;andps xmm1,xmm3;movmskps eax,xmm1;cmp eax,15;jz end;"
                       "movaps lastCutoff,xmm0;movaps lastQ,xmm2;",
                       resonance);
    }
    t += "mulps xmm0,mult;mulps xmm0,four;";
    if (sse2) {
        t += SineAndCosineSse2("sin", "cos");
    } else {
        t += "movaps sin,xmm0;";
        t += SineTableRead("sin");
        t.AppendFormat("movaps xmm0,%s;minps xmm0,vmax;maxps xmm0,vmin;mulps xmm0,mult;mulps xmm0,four;"
                       "addps xmm0,add;movaps cos,xmm0;",
                       cutoff);
        t += SineTableRead("cos");
    }
    t += "movaps xmm1,one;divps xmm1,cos;movaps xmm7,sin;mulps xmm7,xmm1;movaps xmm0,xmm7;mulps xmm0,xmm0;";
    t.AppendFormat("movaps xmm1,one;divps xmm1,%s;", resonance);
    t += "mulps xmm1,xmm7;movaps xmm2,xmm0;addps xmm2,one;movaps xmm3,xmm2;addps xmm3,xmm1;"
         "movaps xmm5,one;divps xmm5,xmm3;movaps xmm4,xmm5;mulps xmm4,xmm0;";
    return t;
}

// a0 .. b2 into five named places (a0 and a2 get n t^2, a1 twice that); with negated, also -b1
// and -b2 into "nb1" and "nb2", which the filter sections multiply by.
CString StoreCoefficients(const char* a0, const char* a1, const char* a2, const char* b1, const char* b2,
                          bool negated)
{
    CString t;
    t.Format("movaps %s,xmm4;movaps %s,xmm4;mulps xmm4,two;movaps %s,xmm4;"
             "movaps xmm3,xmm0;addps xmm3,mone;mulps xmm3,two;mulps xmm3,xmm5;movaps %s,xmm3;"
             "movaps xmm6,xmm1;mulps xmm6,mone;addps xmm6,xmm2;mulps xmm6,xmm5;movaps %s,xmm6;",
             a0, a2, a1, b1, b2);
    if (negated) t += "mulps xmm3,mone;movaps nb1,xmm3;mulps xmm6,mone;movaps nb2,xmm6;";
    return t;
}

// One section with state s1, s2 and the old s1 flushed through +1e-18 - 1e-18; the input is a
// variable or a register other than xmm1 to xmm5, and the output is left in the register w,
// which holds the new s1 until it is stored. Each state is loaded once and copied to the
// registers that take it. The section takes -b2 from xmm1 and a0 from xmm7; the first section
// (first) loads them there, xmm7 once it has read its input.
CString Section(const char* input, const char* s1, const char* s2, const char* w, bool first)
{
    CString t;
    t.Format("%smovaps xmm2,%s;movaps xmm5,xmm2;mulps xmm2,xmm1;movaps %s,%s;movaps xmm4,%s;movaps xmm3,%s;"
             "mulps %s,nb1;addps %s,xmm2;addps %s,%s;%smulps xmm4,a1;mulps xmm5,a2;addps xmm3,aa;addps xmm3,ss;"
             "movaps %s,%s;mulps %s,xmm7;addps %s,xmm5;addps %s,xmm4;movaps %s,xmm3;",
             first ? "movaps xmm1,nb2;" : "", s2, w, s1, w, w, w, w, w, input, first ? "movaps xmm7,a0;" : "", s1, w, w,
             w, w, s2);
    return t;
}
}  // namespace

CString FilterCoefficientsText(bool sse2)
{
    CString t = "float one=1.0;float mone=-1.0;float two=2.0;float sin=0.0;float cos=0.0;float vmax=0.997;"
                "float vmin=0.01;float four=0.25;float mult=65536;float add=16384;";
    if (sse2) t += SineReadDeclarations();
    t += CoefficientCode("in0", "in1", sse2);
    t += StoreCoefficients("out0", "out1", "out2", "out3", "out4", false);
    t += "endsteady;end:";
    return t;
}

CString LowPassFilterText(bool sse2)
{
    // nb1 and nb2 start as -b1 and -b2 do: -0.
    CString t = "float aa=1e-18;float ss=-1e-18;float one=1.0;float mone=-1.0;float two=2.0;float sin=0.0;"
                "float cos=0.0;float vmax=0.99;float vmin=0.005;float four=0.25;float mult=65536;"
                "float add=16384;float a0=0.0;float a1=0.0;float a2=0.0;float b1=0.0;float b2=0.0;"
                "float nb1=-0.0;float nb2=-0.0;float d1=0.0;float d2=0.0;float e1=0.0;float e2=0.0;";
    if (sse2) t += SineReadDeclarations() + "int lastCutoff=-1;int lastQ=0;";
    t += CoefficientCode("in1", "in2", sse2, sse2);
    t += StoreCoefficients("a0", "a1", "a2", "b1", "b2", true);
    t += "endsteady;end:";
    // The input comes through xmm7, where an oscillator before the filter leaves it.
    t += "movaps xmm7,in0;";
    t += Section("xmm7", "d1", "d2", "xmm6", true);
    // The output leaves in xmm0, where a product after the filter loads it.
    t += Section("xmm6", "e1", "e2", "xmm0", false);
    t += "movaps out0,xmm0;";
    return t;
}

CString LowPassFilterCoeffInputsText()
{
    return "float d1=0.0;float d2=0.0;float minus1=-1.0;"
           "movaps xmm3,in4;mulps xmm3,minus1;movaps xmm7,in5;mulps xmm7,minus1;"
           "movaps xmm2,d2;mulps xmm2,xmm7;movaps xmm1,d1;mulps xmm1,xmm3;addps xmm1,xmm2;addps xmm1,in0;"
           "movaps xmm4,d1;mulps xmm4,in2;movaps xmm5,d2;mulps xmm5,in3;"
           "movaps xmm6,xmm1;mulps xmm6,in1;addps xmm6,xmm5;addps xmm6,xmm4;"
           "movaps xmm3,d1;movaps d1,xmm1;movaps d2,xmm3;movaps out0,xmm6;";
}

// ---- delay, pitch and capture --------------------------------------------------------------

CString DelayText(const int32_t* index, const float* ring, const int32_t* length)
{
    const int i = Address(index), r = Address(ring), n = Address(length), mask = kDelayRingSize - 1;
    CString t;
    t.Format("stage 2;mov eax,%d;mov eax,[eax];and eax,%d;shl eax,2;add eax,%d;fld [eax];fstp out0[0];"
             "stage 3;mov eax,%d;mov eax,[eax];and eax,%d;shl eax,2;add eax,%d;fld in0[0];fstp [eax];"
             "mov eax,%d;inc [eax];mov eax,%d;push ebx;mov ebx,[eax];mov eax,%d;mov eax,[eax];cmp eax,ebx;"
             "jnz end;mov eax,%d;mov [eax],0;end:pop ebx;",
             i, mask, r, i, mask, r, i, n, i, i);
    return t;
}

CString PitchToFreqDeclarations(float a4)
{
    CString t;
    t.AppendFormat("float over12=%.10f;", double(float(1.0 / 12)));
    t.AppendFormat("float a4=%.10f;", double(a4));
    t.AppendFormat("float ln2=%.10f;", std::log(2.0));
    t += "float minus=-57.0;float one=1.0;float over2=0.5;";
    // 1 / k! for k = 3 to 12.
    static const char* const names[] = {"over6",  "over24", "over120", "overf6",  "overf7",
                                        "overf8", "overf9", "overf10", "overf11", "overf12"};
    double factorial = 2;
    for (int k = 3; k <= 12; ++k) {
        factorial *= k;
        t.AppendFormat("float %s=%.10f;", names[k - 3], double(float(1.0 / factorial)));
    }
    return t;
}

CString PitchToFreqText(float a4)
{
    CString t = PitchToFreqDeclarations(a4);
    t += kControlRateTest;
    t += "movaps xmm0,in0;addps xmm0,minus;mulps xmm0,over12;mulps xmm0,ln2;"
         "movaps xmm1,xmm0;movaps xmm7,xmm0;addps xmm7,one;";
    // sum += x^k / k! for k = 2 to 12.
    for (const char* f : {"over2", "over6", "over24", "over120", "overf6", "overf7", "overf8", "overf9", "overf10",
                          "overf11", "overf12"})
        t.AppendFormat("mulps xmm1,xmm0;movaps xmm2,xmm1;mulps xmm2,%s;addps xmm7,xmm2;", f);
    t += "mulps xmm7,a4;mulps xmm7,over2;movaps out0,xmm7;end:";
    return t;
}

CString PolyDisplayText(const float* capture, const int32_t* count, int lastFrameIndex)
{
    CString advance;
    advance.Format("mov eax,%d;inc [eax];inc [eax];inc [eax];inc [eax];", Address(count));
    CString t;
    t.Format("movaps xmm0,in0;push ebp;mov ebp,%d;mov eax,%d;mov eax,[eax];"
             "movaps dword ptr [ebp + eax*4 +0],xmm0;cmp eax,%d;jg %d;",
             Address(capture), Address(count), 4 * lastFrameIndex, CAssembler::GetCodeSize(advance));
    t += advance;
    t += "pop ebp;movaps out0,xmm0;";
    return t;
}

// ---- wave components -----------------------------------------------------------------------

CString WaveFileText(const int32_t* position, const float* left, const float* right)
{
    CString t;
    t.Format("mov eax,%d;\r\nmov eax,[eax];\r\nand eax,%d;\r\nshl eax,2;\r\npush eax;\r\nadd eax,%d;\r\n"
             "fld [eax];\r\nfstp out0[0];\r\npop eax;\r\npush eax;\r\nadd eax,%d;\r\nfld [eax];\r\n"
             "fstp out1[0];\r\npop eax;\r\nmov eax,%d;\r\ninc [eax];\r\n",
             Address(position), kWaveFileFrames - 1, Address(left), Address(right), Address(position));
    return t;
}

CString WaveReadText(bool stereo, float* const* dataField, const float* last)
{
    CString t;
    t.Format("float waveindex=0;\r\nfloat protected=0;\r\nfloat zero=0;\r\npush eax;\r\npush ebx;\r\n"
             "mov eax,%d;\r\nmov eax,[eax];\r\ncmp eax,0;\r\njz end;mov eax,%d;\r\nmovaps xmm0,in1;\r\n"
             "minps xmm0,[eax];\r\nmaxps xmm0,zero;\r\nmovaps protected,xmm0;\r\n",
             Address(dataField), Address(last));
    t += PerLane("fld protected[%d];\r\nfistp waveindex[%d];\r\n");
    for (int k = 0; k < 4; ++k) {
        t.AppendFormat("mov eax,waveindex[%d];\r\n%s\r\nmov ebx,eax;\r\nmov eax,%d;\r\nmov eax,[eax];\r\n"
                       "add eax,ebx;\r\nfld [eax];\r\nfstp out0[%d];\r\n",
                       k, stereo ? "shl eax,3;" : "shl eax,2;", Address(dataField), k);
        if (stereo) t.AppendFormat("add eax,4;\r\nfld [eax];\r\nfstp out1[%d];\r\n", k);
    }
    t += "end:pop ebx;\r\npop eax;\r\n";
    return t;
}

CString WaveWriteText(bool stereo, float* const* dataField, const int32_t* last)
{
    CString t = "float waveindex=0;\r\nfloat protected=0;\r\nfloat zero=0;\r\nmovaps xmm0,in2;\r\n"
                "movaps out0,xmm0;\r\n";
    if (stereo) t += "movaps xmm1,in3;\r\nmovaps out1,xmm1;\r\n";
    t.AppendFormat("push eax;\r\npush ebx;\r\nmov eax,%d;\r\nmov eax,[eax];\r\ncmp eax,0;\r\njz end;"
                   "movaps xmm0,in1;\r\nmaxps xmm0,zero;\r\nmovaps protected,xmm0;\r\nfld protected[0];\r\n"
                   "fistp waveindex[0];\r\nmov eax,waveindex[0];\r\nmov ebx,eax;\r\nmov eax,%d;\r\n"
                   "mov eax,[eax];\r\ncmp ebx,eax;\r\njg end;mov eax,waveindex[0];\r\n%s\r\nmov ebx,eax;\r\n"
                   "mov eax,%d;\r\nmov eax,[eax];\r\nadd eax,ebx;\r\nfld in2[0];\r\nfstp [eax];\r\n",
                   Address(dataField), Address(last), stereo ? "shl eax,3;" : "shl eax,2;", Address(dataField));
    if (stereo) t += "add eax,4;\r\nfld in3[0];\r\nfstp [eax];\r\n";
    t += "end:pop ebx;\r\npop eax;\r\n";
    return t;
}

CString MonoCounterText(const float* step, const float* counter)
{
    CString t;
    t.Format("mov eax,%d;\r\nmovaps xmm1,[eax];\r\nmov eax,%d;\r\nmovaps xmm0,[eax];\r\nmovaps out0,xmm0;\r\n"
             "addps xmm0,xmm1;\r\nmovaps [eax],xmm0;\r\n",
             Address(step), Address(counter));
    return t;
}

// ---- converters -----------------------------------------------------------------------------

CString MonoToFloatText(const void* valueField)
{
    CString t;
    t.Format("mov eax,%d;\r\nfld in0[0];\r\nfstp [eax];\r\n", int(Address(valueField)));
    return t;
}

CString PackText()
{
    return "fld in0[0];\r\nfstp out0[0];\r\nfld in1[0];\r\nfstp out0[1];\r\n"
           "fld in2[0];\r\nfstp out0[2];\r\nfld in3[0];\r\nfstp out0[3];\r\n";
}

CString UnpackText()
{
    return "fld in0[0];\r\nfstp out0[0];\r\nfld in0[1];\r\nfstp out1[0];\r\n"
           "fld in0[2];\r\nfstp out2[0];\r\nfld in0[3];\r\nfstp out3[0];\r\n";
}

CString PolyIntToPolyText(bool sse2)
{
    if (sse2) return "cvtdq2ps xmm0,in0;movaps out0,xmm0;";
    return PerLane("fild in0[%d];\r\nfstp out0[%d];\r\n");
}

CString PolyToPolyIntText(bool sse2)
{
    if (sse2) return "cvtps2dq xmm0,in0;movaps out0,xmm0;";
    return PerLane("fld in0[%d];\r\nfistp out0[%d];\r\n");
}

// ---- host streams ---------------------------------------------------------------------------

CString VstInputText(const int32_t* readPosition, const float* buffer)
{
    CString t;
    t.Format("mov eax,%d;\r\nmov eax,[eax];\r\nand eax,%d;\r\nshl eax,2;\r\npush eax;\r\nadd eax,%d;\r\n"
             "fld [eax];\r\nfstp out0[0];\r\npop eax;\r\nmov eax,%d;\r\ninc [eax];\r\n",
             int(Address(readPosition)), kVstInputBufferSize - 1, int(Address(buffer)),
             int(Address(readPosition)));
    return t;
}

CString SamplePositionText(const void* counterCell, const float* start)
{
    CString t;
    t.Format("mov eax,%d;fld [eax];mov eax,%d;fld [eax];fsub;fst out0[0];fst out0[1];fst out0[2];fstp out0[3];",
             int(Address(counterCell)), int(Address(start)));
    return t;
}

}  // namespace dsptext
