// Plain functions on float arrays: a radix-2 complex FFT in double precision, the magnitude
// and magnitude-with-phase spectra of a real signal, decibels, maximum, minimum and the index
// of the maximum. They keep no state; work buffers are freed before they return.
#pragma once
#include <cstdint>

// Transforms n complex values stored interleaved (re, im, re, ...) in place. The array is
// addressed from 1: pass the address one double before the first real part. sign +1 takes
// the positive exponent e^(+2 pi i jk / n). n must be a power of two. Always returns 0.
int32_t fft_inplace(double* data, uint32_t n, int32_t sign);

// X[k] = (1/n) sum_j (inRe[j] + i inIm[j]) e^(+2 pi i jk / n). Refuses (with a message, and
// without touching the outputs) a missing array, n < 1, n not a power of two, or a work
// buffer that cannot be allocated; returns whether it computed.
bool fft_1d(int32_t n, const double* inRe, const double* inIm, double* outRe, double* outIm);

// values[k] := n |X[k]|, the modulus of the unnormalised transform of the real signal.
void fft_magnitude(float* values, int32_t n);
// magnitude holds the real signal on entry; magnitude[k] := n |X[k]|, phase[k] := the phase of
// X[k] in degrees (0 for a value of magnitude below 1e-18, +-180 on the negative real axis).
void fft_magnitude_phase(float* magnitude, float* phase, int32_t n);

// values[i] := 20 log10(values[i]): 0 gives -infinity, a negative value NaN. Nothing for null.
void array_to_db(float* values, int32_t count);

// All three read values[0] first: count must be at least 1. array_max and array_min take an
// entry unless the running result is strictly greater (smaller), so a NaN entry is taken and
// the next entry replaces it; array_argmax keeps the first index of equal maxima and never
// picks a NaN.
float array_max(const float* values, int32_t count);
float array_min(const float* values, int32_t count);
int32_t array_argmax(const float* values, int32_t count);

// The largest power of two not above n (n >= 1), at most limit (a power of two).
int32_t LargestPowerOfTwo(int32_t n, int32_t limit);
