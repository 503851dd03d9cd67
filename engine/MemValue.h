// The value of Mem, MemMono and MemStereo links: a block of bytes and its size. It belongs to
// the component that provides it and stays valid until that component replaces or deletes it;
// a stereo block holds interleaved f32 pairs (left, right), a mono block plain f32 samples.
#pragma once
#include "engine/ValueTypes.h"

class CMemValue {
public:
    float* m_pData = nullptr;
    int m_size = 0;  // bytes
};
typedef CMemValue CMemBuffer;

// The value of MemArray links: the producer's list of buffers, which it owns.
class CMemArray : public std::vector<CMemValue*> {};
