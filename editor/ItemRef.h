// CItemRef: the editor's handle on a component or module of the design. It carries one pointer
// and owns nothing; every operation tests the pointer (and, where it needs a module, whether the
// component is one) and gives a neutral answer otherwise, so an empty reference is always safe.
//
// Connector indices are combined: 0 .. inputs-1 are the inputs, then the outputs follow.
#pragma once
#include <vector>
#include "engine/ValueTypes.h"
#include "platform/gdiplus/gdiplus.h"

class CLinkRef;
class CWnd;

class CItemRef {
public:
    CItemRef() = default;
    explicit CItemRef(CInstBase* comp) : m_p(comp) {}
    CItemRef& Set(CInstBase* comp) {
        m_p = comp;
        return *this;
    }
    CInstBase* Get() const { return m_p; }
    CInstCustom* GetModule() const;  // the component when it is a module, else null
    bool IsEmpty() const { return m_p == nullptr; }
    bool operator==(const CItemRef& o) const { return m_p == o.m_p; }
    bool operator!=(const CItemRef& o) const { return m_p != o.m_p; }

    // ---- identity and module state ----
    bool IsModule() const;
    CItemRef GetParentModule() const;
    CSynth* GetSynth() const;
    bool HasPropertiesPanel() const;
    bool HasPanelComponent() const;
    bool IsPanelShown() const;
    void TogglePanelShown() const;
    bool IsPanelLocked(int edge) const;
    bool IsPropertiesPanelLocked() const;
    void TogglePropertiesPanelLock() const;
    bool HasFrontPanel() const;
    bool IsPropertiesPanelCurrent() const;
    bool CanToggleFrontWiring() const;
    void ToggleFrontWiring() const;
    bool CanTogglePropertiesWiring() const;
    void TogglePropertiesWiring() const;
    CItemRef GetFrontWiringGui() const;
    CItemRef GetPropertiesWiringGui() const;
    bool IsAllHighLevel() const;
    bool HasOnlyMonoOrMidiPins() const;
    bool IsPanelInput4Unlinked() const;
    void AnimateOpen() const;
    void AnimateClose() const;
    bool GetModuleFlag() const;
    void SetModuleFlag(bool on) const;
    bool CanOpenPanelView() const;
    float GetZoom() const;
    void SetZoom(float zoom) const;
    void GetViewOrigin(float* x, float* y) const;
    void SetViewOrigin(float x, float y) const;
    bool HasSyncId() const;
    bool IsSyncedWith(const CItemRef& other) const;
    void ToggleAutoSync() const;
    int CheckModuleId() const;
    CItemRef FindSyncedContainer() const;

    // ---- generic forwarders ----
    bool HasProperties() const;
    bool IsModuleRef() const;
    bool HasEditArea() const;
    void BeginEdit() const;
    void AfterLoadQuiet() const;
    void UpdateParentBox() const;

    // ---- geometry (z: pixels per grid square) ----
    void GetBounds(int* x, int* y, int* w, int* h) const;  // grid squares
    Gdiplus::RectF GetRect(float z) const;
    Gdiplus::RectF GetPanelRect(float z) const;
    void SetPanelRect(float x, float y, float w, float h, float z) const;
    Gdiplus::PointF GetPanelOffset(float z) const;
    Gdiplus::RectF GetConnectorBox(int i, float z) const;
    Gdiplus::PointF GetConnectorCentre(int i, float z) const;
    Gdiplus::RectF GetLinkSourceBox(int i, float z) const;
    int ConnectorAt(int x, int y, float z) const;
    bool PropertiesButtonHit(float x, float y, float z) const;
    bool PanelButtonHit(float x, float y, float z) const;
    Gdiplus::RectF GetLabelRect(CWnd* wnd, float z) const;
    bool LabelHit(CWnd* wnd, float x, float y, float z) const;
    bool EditAreaHit(float x, float y, float z) const;
    bool PanelHit(float x, float y, float z) const;
    int GetPanelCursor(int x, int y) const;
    static bool LessByPosition(const CItemRef& a, const CItemRef& b);
    void DrawOffset(Gdiplus::Graphics* g, float zoom, float dx, float dy) const;

    // ---- size and position ----
    void MoveBy(int dx, int dy, int flag) const;
    void ResizeBy(float dw, float dh) const;
    void SetSizeAtLeast2(int w, int h) const;

    // ---- mouse forwarding: each answers the record's handled byte ----
    BYTE SendLeftDown(int x, int y, float z, Gdiplus::Graphics* g) const { return Send(0, x, y, z, g); }
    BYTE SendLeftUp(int x, int y, float z, Gdiplus::Graphics* g) const { return Send(1, x, y, z, g); }
    BYTE SendCaptureEnd(int x, int y, float z, Gdiplus::Graphics* g) const { return Send(2, x, y, z, g); }
    BYTE SendHover(int x, int y, float z, Gdiplus::Graphics* g) const { return Send(3, x, y, z, g); }
    BYTE SendCapturedMove(int x, int y, float z, Gdiplus::Graphics* g) const { return Send(4, x, y, z, g); }
    BYTE SendRightDown(int x, int y, float z, Gdiplus::Graphics* g) const { return Send(5, x, y, z, g); }
    BYTE SendRightUp(int x, int y, float z, Gdiplus::Graphics* g) const { return Send(6, x, y, z, g); }
    BYTE SendLeftDouble(int x, int y, float z, Gdiplus::Graphics* g) const { return Send(7, x, y, z, g); }
    BYTE SendRightDouble(int x, int y, float z, Gdiplus::Graphics* g) const { return Send(8, x, y, z, g); }

    // ---- connectors ----
    int GetInputCount() const;
    int GetOutputCount() const;
    int GetConnectorCount() const { return GetInputCount() + GetOutputCount(); }
    bool IsInputIndex(int i) const;
    bool IsOutputIndex(int i) const;
    bool InputHasLinks(int i) const;
    bool HasLinks(int i) const;
    int GetConnectorType(int i) const;
    void SetConnectorType(int i, int code) const;
    bool IsType20(int i) const;
    bool IsStream(int i) const;
    bool HasSeveralType20() const;
    bool HasOneMarkedConnector() const;
    Gdiplus::ARGB GetOutputColour(int i) const;
    CString GetConnectorName(int i) const;

    // ---- links through the component ----
    CLink* CreateLink(int i, const CItemRef& target, int j, bool notify, int outOrder, int inOrder) const;
    bool RelinkInput(int a, const CItemRef& target, int b) const;
    bool ReorderInputLink(int i, int from, int to) const;
    CLink* DetachLastInputLink(int i) const;
    CLinkRef GetLastInputLink(int i) const;
    static bool Reattach(CLink* link);
    CLink* FindInputLink(int i, const CItemRef& source, int k) const;
    int FindInputLinkIndex(int i, const CItemRef& source, int k) const;
    CLink* DetachInputLink(int i, const CItemRef& source, int k) const;

    // ---- structure ----
    void RemoveFromModule() const;
    void InsertIntoModule() const;
    CItemRef CopyInto(const CItemRef& module) const;
    CItemRef CopyInPlace() const { return CopyInto(GetParentModule()); }
    bool EnterModule(CWnd* context, int a, int b, float c) const;
    CItemRef RemapTo(const CItemRef& sourceRoot, const CItemRef& targetRoot) const;

    // ---- texts ----
    CString GetCaption() const;
    CString GetDescription() const;
    CString GetEditText() const;
    void SetEditText(const CString& text) const;
    CString GetTooltipText() const;

    // ---- sets ----
    typedef std::vector<CItemRef> Set_t;
    static std::vector<CLinkRef> CollectLinks(const Set_t& set, bool inputs, bool outputs);
    static std::vector<CLinkRef> InternalLinks(const Set_t& set);
    static std::vector<CLinkRef> BoundaryLinks(const Set_t& set);
    static int IndexOf(const Set_t& set, const CItemRef& item);
    static void BothEndsIn(const CLinkRef& link, const Set_t& set, bool* sourceIn, bool* targetIn);
    static Set_t CopyWithLinks(const Set_t& set, const CItemRef& module);

private:
    BYTE Send(int code, int x, int y, float z, Gdiplus::Graphics* g) const;
    CConnIn* InputAt(int i) const;
    CConnOut* OutputAt(int i) const;
    CInstBase* m_p = nullptr;
};

typedef std::vector<CItemRef> CItemSet;

// The combined index of a connector on its owner: an input's index, or the owner's input count
// plus an output's index; -1 for a connector its owner does not hold.
int InputIndexOf(const CConnIn* in);
int OutputIndexOf(const CConnOut* out);

// Measures the labels' font and its printable letters at zoom z ahead, so that the first hit test
// on a label does not load them under the engine lock.
void PrepareLabelMeasures(float z);
