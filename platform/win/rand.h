// The 15-bit generator of the Windows C runtime (values 0..32767), so results that
// depend on it match on every platform.
#pragma once

namespace kv {
const int KV_RAND_MAX = 32767;
void SRand(unsigned seed);
int Rand();
}  // namespace kv
