/*
 * Moves the plug-in header's twelve fields through an archive in one fixed order, which Read and
 * Write must share.
 */
#include "engine/PluginHeader.h"

void CPluginHeader::Read(CArchive& ar) {
    ar >> numPrograms >> numParams >> uniqueId >> instrument >> zoom >> effectName >> vendor >> vendorVersion >>
        reserved >> day >> month >> year;
}

void CPluginHeader::Write(CArchive& ar) const {
    ar << numPrograms << numParams << uniqueId << instrument << zoom << effectName << vendor << vendorVersion
       << reserved << day << month << year;
}

int UniqueIdFromText(const CString& text) {
    int id = 0;
    // "ABCD" gives 0x41424344; a negative character also sets all higher bits.
    for (int i = 0; i < 4; ++i) id = int(unsigned(id) << 8) | int(static_cast<signed char>(text.GetAt(i)));
    return id;
}
