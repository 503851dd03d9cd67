#pragma once
// Assembly texts of the arithmetic, oscillator, envelope, filter, converter and host-stream
// components. Each builder returns the exact text a component compiles; the components and the
// tests share them.
#include <cstdint>
#include "platform/mfc/afx.h"

namespace dsptext {

// ---- pieces shared by several texts ----
// "mov eax,ecx;" ... "jnz end;": the rest of the text runs on samples whose counter is a
// multiple of 4 (the text must end with "end:").
extern const char* const kControlRateTest;
// Reads sine[round(var[k]) and 65535] into var[k] for lanes 0 to 3 (x87 rounding).
CString SineTableRead(const char* var);

// ---- arithmetic and comparison ----
// "movaps xmm0,in0;" operation "movaps out0,xmm0;".
CString BinaryOpText(const char* operationLine);
CString InvertText();
CString PolySineText();
CString PolyCosineText();
CString PolyTangentText();
CString DelayByOneSampleText();

// ---- oscillators ----
// sineTable: the address compiled into "int psine=%d;" of the SSE2 form.
CString SineText(bool sse2, int32_t sineTable);
CString RampText();
enum SawKind { kSawPlain, kSawDoubleBand, kSawHalfBand, kSawNoInterpolation, kSawTriangle };
// The band-limited readers; only kSawPlain has an SSE2 form.
CString SawtoothText(SawKind kind, bool sse2);
CString SineLfoText();
CString RampLfoText();
CString ImpulseText();

// ---- envelopes ----
CString AdsrText(bool controlRate);

// ---- biquad filters ----
CString FilterCoefficientsText();
CString LowPassFilterText();
CString LowPassFilterCoeffInputsText();

// ---- converters ----
CString MonoToFloatText(const void* valueField);
CString PackText();
CString UnpackText();
CString PolyIntToPolyText(bool sse2);
CString PolyToPolyIntText(bool sse2);

// ---- host streams ----
// Mask of the read position of the VST input: the whole buffer.
const int kVstInputBufferSize = 16384;
CString VstInputText(const int32_t* readPosition, const float* buffer);
CString SamplePositionText(const void* counterCell, const float* start);

}  // namespace dsptext
