// What the device lists share: their pins, made with their pin symbol and kept in step with a
// driver's channel count (ASIO Out's inputs, ASIO In's outputs), and the refusal of an item
// that names no device.
#pragma once
#include <vector>
#include "catalogue/PinSymbol.h"
#include "engine/SelectorBase.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"

// Item n of a device list that names no device (a stored index of a design made elsewhere):
// said, and true, so that nothing is opened. Lists without an engine or in a plug-in list no
// devices and refuse nothing.
inline bool RefuseUnknownDevice(CInstSelectorBase* list, const char* listName, int n) {
    if (!list->m_pSynth || g_bPluginMode || n < list->GetItemCount()) return false;
    CString text;
    text.Format("%s: device %d is not installed; nothing is opened", listName, n);
    AfxMessageBox(text, MB_ICONWARNING);
    return true;
}

// Whether the component's module is the one its engine shows.
inline bool IsModuleShown(CInstBase* comp) {
    return comp->m_pSynth && comp->m_pParent && comp->m_pSynth->m_pCurrentModule == comp->m_pParent;
}

inline CConnIn* NewInputPin(CInstBase* owner, int x, int y, int code) {
    auto* pin = new CConnIn(owner, x, y, code);
    pin->m_pPin = g_inPinSymbols[code];
    return pin;
}

inline CConnOut* NewOutputPin(CInstBase* owner, int x, int y, int code) {
    auto* pin = new CConnOut(owner, x, y, code);
    pin->m_pPin = g_outPinSymbols[code];
    return pin;
}

inline void SetPinCode(CConnIn* pin, int code) {
    pin->m_code = code;
    pin->m_pPin = g_inPinSymbols[code];
}

inline void SetPinCode(CConnOut* pin, int code) {
    pin->m_code = code;
    pin->m_pPin = g_outPinSymbols[code];
}

// Brings the pins (CConnIn* or CConnOut* in an owner's array) to `channels`: surplus pins go
// to the spare list from the end, stopping at one that has links; missing ones come back from
// the spares (a spare with links, and every spare put away after it, first) or are made by
// make(index). Then pins 0..channels-1 are Mono and the rest, kept for their links, Template;
// label(k) names pin k.
template <class Pin, class Make, class Label>
void FollowChannels(CObArray& pins, std::vector<Pin*>& spares, int channels, Make make, Label label) {
    auto count = [&] { return int(pins.GetSize()); };
    auto at = [&](int k) { return static_cast<Pin*>(pins.GetAt(k)); };
    while (count() > channels && at(count() - 1)->GetLinkCount() == 0) {
        spares.push_back(at(count() - 1));
        pins.RemoveAt(count() - 1);
    }
    size_t keep = spares.size();
    for (size_t i = 0; i < spares.size(); i++)
        if (spares[i]->GetLinkCount() > 0) {
            keep = i;
            break;
        }
    while (spares.size() > keep || (count() < channels && !spares.empty())) {
        pins.Add(spares.back());
        spares.pop_back();
    }
    while (count() < channels) pins.Add(make(count()));
    for (int k = 0; k < count(); k++) {
        Pin* pin = at(k);
        pin->m_index = BYTE(k);
        SetPinCode(pin, k < channels ? int(PinCode::Mono) : int(PinCode::Template));
        pin->m_sName = k < channels ? label(k) : CString("*not applicable");
    }
}
