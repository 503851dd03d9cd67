// The plug-in header at the start of the design entry ("mod.vst"), followed by the
// design's module record.
#pragma once
#include "platform/mfc/afx.h"

struct CPluginHeader {
    WORD numPrograms = 0;
    WORD numParams = 0;
    CString uniqueId;  // four characters
    BYTE instrument = 0;
    float zoom = 1.0f;
    CString effectName;
    CString vendor;
    int vendorVersion = 0;
    BYTE reserved = 0;  // ignored on reading
    WORD day = 0, month = 0, year = 0;

    void Read(CArchive& ar);  // fields 1 to 12; raises the archive's errors on short data
    void Write(CArchive& ar) const;
};

// The VST unique ID from the first four characters of the text, each taken as a
// signed 8-bit value: ((((c0 << 8) | c1) << 8 | c2) << 8) | c3.
int UniqueIdFromText(const CString& text);
