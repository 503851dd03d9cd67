// The editor's handles on the items of a front panel being edited: CPanelItemRef names one item
// (a Module GUI of a sub-module whose panel appears in the panel, or a GUI Object placed on it),
// CWirelessPairRef a wireless receiver with the transmitter that feeds it, whose place in the
// transmitter's receiver list is the stacking order of what the receiver drives. Both carry plain
// pointers and own nothing; an empty or incomplete reference answers neutrally and changes
// nothing.
//
// Areas are in grid squares of the panel; rectangles at zoom z in panel pixels (grid times z).
#pragma once
#include "editor/ItemRef.h"

class CInstGUIObject;
class CInstWirelessInput;
class CInstWirelessOutput;

class CPanelItemRef {
public:
    CPanelItemRef() = default;
    // Any component: one that is no panel item gives an empty reference.
    explicit CPanelItemRef(CInstBase* item);
    CInstBase* Get() const;
    bool IsEmpty() const { return m_p == nullptr; }
    bool operator==(const CPanelItemRef& o) const { return m_p == o.m_p; }
    bool operator!=(const CPanelItemRef& o) const { return m_p != o.m_p; }

    Gdiplus::RectF GetArea() const;
    Gdiplus::RectF GetRect(float z) const;
    // Pixel deltas at zoom z.
    void MoveBy(float dx, float dy, float z) const;
    // Pixels at zoom z; sizes below one grid square are ignored, and so is an item that cannot be
    // resized (only a Module GUI can).
    void Resize(float w, float h, float z) const;
    bool CanResize() const;
    CString GetOwnerCaption() const;
    void DrawFrame(Gdiplus::Graphics* g, float z, bool selected, bool handle) const;
    // The same item in a synchronised copy of a module tree.
    CPanelItemRef RemapTo(const CItemRef& sourceRoot, const CItemRef& targetRoot) const;

private:
    CInstGUIObject* m_p = nullptr;
};

typedef std::vector<CPanelItemRef> CPanelItemSet;

// What an item stores of its place and size (and, for a module's panel, of its view on the module
// body): taken before an edit and put back by its undo, so that the design reads as before.
class CPanelItemState {
public:
    void Take(const CPanelItemRef& item);
    void Restore() const;

private:
    CInstGUIObject* m_p = nullptr;
    float m_posX = 0, m_posY = 0;
    int m_moduleWidth = 0, m_moduleHeight = 0;
    float m_viewX = 0, m_viewY = 0, m_viewWidth = 0, m_viewHeight = 0;
    BYTE m_edgeFlags = 0;
};

class CWirelessPairRef {
public:
    CWirelessPairRef() = default;
    CWirelessPairRef(CInstWirelessInput* receiver, CInstWirelessOutput* transmitter)
        : m_pReceiver(receiver), m_pTransmitter(transmitter) {}
    CInstWirelessInput* GetReceiver() const { return m_pReceiver; }
    CInstWirelessOutput* GetTransmitter() const { return m_pTransmitter; }
    bool IsComplete() const { return m_pReceiver && m_pTransmitter; }
    bool IsEmpty() const { return !m_pReceiver && !m_pTransmitter; }
    bool operator==(const CWirelessPairRef& o) const {
        return m_pReceiver == o.m_pReceiver && m_pTransmitter == o.m_pTransmitter;
    }

    // The receiver's place in the transmitter's receiver list; 0xFFFF when the pair is incomplete
    // or the receiver is not in the list.
    WORD GetOrder() const;
    // The number of the transmitter's receivers less 1 (-1 for none); 0 when incomplete.
    int GetLastOrder() const;
    void SetOrder(int position) const;
    bool IsFirst() const;
    bool IsLast() const;
    // The receiver drives the panel item (its View output reaches it).
    bool IsFedBy(const CPanelItemRef& item) const;
    // The rectangle round the items the receiver drives, at zoom z.
    Gdiplus::RectF GetTransmittersRect(float z) const;
    bool HasSeveralTransmitters() const;
    bool TransmitterHit(float px, float py, float z) const;
    void DrawTransmitters(Gdiplus::Graphics* g, float z) const;
    CWirelessPairRef RemapTo(const CItemRef& sourceRoot, const CItemRef& targetRoot) const;

private:
    CInstWirelessInput* m_pReceiver = nullptr;
    CInstWirelessOutput* m_pTransmitter = nullptr;
};
