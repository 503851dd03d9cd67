// Helpers shared by the wireless transmitter, receiver and forwarding files.
#pragma once
#include <algorithm>
#include <cstring>
#include <vector>
#include "engine/Synth.h"
#include "engine/Wireless.h"

namespace kvwireless {
const int kTemplateCode = 20;
const int kViewCode = 7;
const int kStreamCode = 39;
const int kPinTableSize = 100;

// The fixed stream codes: Poly, Mono and Mono4.
inline bool IsStreamCode(int code) { return code == 5 || code == 6 || code == 28; }

// Captions compare byte for byte: case-sensitive, and an empty caption is a channel of its own.
inline bool SameCaption(const CString& a, const CString& b) { return std::strcmp(a, b) == 0; }

inline CString* Put(CString* result, const char* text) {
    *result = text;
    return result;
}

template <class T>
void Erase(std::vector<T*>& v, T* item) {
    v.erase(std::remove(v.begin(), v.end(), item), v.end());
}

// A stored pin type code must index the pin-symbol table.
inline int CheckedCode(int code) {
    if (code < 0 || code >= kPinTableSize) AfxThrowArchiveException(CArchiveException::badIndex);
    return code;
}

// Raises the engine's load depth (redraw requests are ignored meanwhile) while it lives.
class LoadDepth {
public:
    explicit LoadDepth(CSynth* synth) : m_pSynth(synth) {
        if (m_pSynth) m_pSynth->m_loadDepth++;
    }
    ~LoadDepth() {
        if (m_pSynth) m_pSynth->m_loadDepth--;
    }
    LoadDepth(const LoadDepth&) = delete;
    LoadDepth& operator=(const LoadDepth&) = delete;

private:
    CSynth* m_pSynth;
};

// The component at the other end of an input's or an output's first link is a "Module
// Properties GUI": its wireless link takes the name "Properties".
bool FirstLinkIsPropertiesPanel(CConnIn* in);
bool FirstLinkIsPropertiesPanel(CConnOut* out);
}  // namespace kvwireless
