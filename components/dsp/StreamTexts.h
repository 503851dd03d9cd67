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
// The same read with SSE2, from the four lanes of xmm0 (xmm0 is kept, xmm2 and eax are not),
// which rounds and wraps as the x87 read does; the text declares SineReadDeclarations() (or the
// int variable named by mask, 65535, and "psine", the table's address).
CString SineTableReadSse2(const char* var, const char* mask = "tablemask");
CString SineReadDeclarations();

// ---- arithmetic and comparison ----
// "movaps xmm0,in0;" operation "movaps out0,xmm0;".
CString BinaryOpText(const char* operationLine);
CString InvertText();
// The table readers below take an SSE2 form with sse2; the results are the same.
CString PolySineText(bool sse2);
CString PolyCosineText(bool sse2);
CString PolyTangentText(bool sse2);
CString DelayByOneSampleText();

// ---- oscillators ----
// sineTable: the address compiled into "int psine=%d;" of the SSE2 form.
CString SineText(bool sse2, int32_t sineTable);
CString RampText();
enum SawKind { kSawPlain, kSawDoubleBand, kSawHalfBand, kSawNoInterpolation, kSawTriangle };
// The band-limited readers. With SSE2 the interpolating ones work out their table addresses four
// lanes at a time and interpolate in double precision from the guarded sets, two lanes to a
// register, as their x87 texts do at the compiled code's 53-bit precision; the tables' addresses
// are taken when the text is made. The SSE2 texts use forms only the engine's own texts take.
CString SawtoothText(SawKind kind, bool sse2);
CString SineLfoText(bool sse2);
CString RampLfoText();
CString ImpulseText();

// ---- envelopes ----
CString AdsrText(bool controlRate);

// ---- biquad filters ----
// With sse2 the table reads take the SSE2 form; the results are the same.
CString FilterCoefficientsText(bool sse2);
CString LowPassFilterText(bool sse2);
CString LowPassFilterCoeffInputsText();

// ---- delay, pitch and capture ----
// The ring of the Delay; its index is masked to it.
const int kDelayRingSize = 131072;
// Stage 2 reads the ring at the index into lane 0 of out0; stage 3 writes lane 0 of in0 there
// and advances the index, back to 0 when it reaches the length.
CString DelayText(const int32_t* index, const float* ring, const int32_t* length);
// The declarations of Pitch to Freq: a4 is the stream frequency of 440 Hz.
CString PitchToFreqDeclarations(float a4);
// 0.5 a4 e^x, x = (in0 - 57) ln 2 / 12, as a series to the twelfth power, every fourth sample.
CString PitchToFreqText(float a4);
// Template text of Poly Display: stores the four lanes of in0 at float index *count of the
// capture and advances *count by a frame (four floats) while it is at most lastFrameIndex;
// out0 passes in0 on.
CString PolyDisplayText(const float* capture, const int32_t* count, int lastFrameIndex);

// ---- wave components ----
// The Wave File's buffers: positions are masked to them.
const int kWaveFileFrames = 65536;
// Lane 0 of out0 and out1 take left and right at the position (masked), which then advances.
CString WaveFileText(const int32_t* position, const float* left, const float* right);
// Per lane k, when *dataField is not null: index = round(clamp(lane k of in1, 0, lane k of
// *last)); out0 = data[2 index] and out1 = data[2 index + 1] (stereo) or out0 = data[index].
CString WaveReadText(bool stereo, float* const* dataField, const float* last);
// The inputs in2 (and in3) pass to out0 (and out1); when *dataField is not null and index =
// round(max(lane 0 of in1, 0)) is at most *last: data[2 index] = in2 and data[2 index + 1] = in3
// (stereo) or data[index] = in2.
CString WaveWriteText(bool stereo, float* const* dataField, const int32_t* last);
// out0 = counter, then counter += step, four lanes each.
CString MonoCounterText(const float* step, const float* counter);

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
