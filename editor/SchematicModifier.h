// CSchematicModifier: the editing object inside the editor window. It holds the engine whose
// current module is shown, the selection and the path of modules down to the one shown, and
// answers every geometric question of the editor: view state and zoom, hit tests, bounds,
// placement, the schematic operations, the command bar and module navigation, and the painters
// of the schematic and of the selection.
//
// Coordinates: grid squares; schematic pixels (grid times the current zoom z); client pixels
// (schematic pixels minus the current module's view origin).
#pragma once
#include <vector>
#include "editor/ItemRef.h"
#include "editor/LinkRef.h"
#include "platform/x11/winuser.h"

class CSchematicWnd;
class CNavigatorWnd;
class CZoomSlider;
class CSchematicAction;
class CObArray;

// 1 when the rectangles overlap with a positive area (strict comparisons), else 0.
int RectsOverlap(const Gdiplus::RectF& a, const Gdiplus::RectF& b);
Gdiplus::RectF RectToRectF(const RECT& r);
Gdiplus::PointF RectCentre(const Gdiplus::RectF& r);
POINT RoundPoint(const Gdiplus::PointF& p);
// Adding 0.5 and truncating toward zero.
int RoundHalf(float v);
Gdiplus::RectF UnionRect(const Gdiplus::RectF& a, const Gdiplus::RectF& b);
// Window rectangles: the common part (all zeros when empty), the smallest rectangle holding both
// (an empty one counts for nothing), and left <= right, top <= bottom.
CRect IntersectRects(const RECT& a, const RECT& b);
CRect UnionRects(const RECT& a, const RECT& b);
CRect NormalizedRect(const RECT& r);

// What a creation by template is given: a catalogue symbol, a toolbox entry holding a prototype
// (never made by this system), or a component whose type is meant.
struct CComponentTemplate {
    CSymbol* symbol = nullptr;
    void* sourceEntry = nullptr;
    CInstBase* component = nullptr;
    int GetTypeId() const;
};

class CSchematicModifier {
public:
    explicit CSchematicModifier(CSchematicWnd* wnd);
    virtual ~CSchematicModifier();
    CSchematicModifier(const CSchematicModifier&) = delete;
    CSchematicModifier& operator=(const CSchematicModifier&) = delete;

    // ---- view access ----
    CItemRef GetModule() const;
    float GetZoom() const;
    void SetZoom(float zoom);
    void GetViewOrigin(float* x, float* y) const;
    void SetViewOrigin(float x, float y);
    CSynth* GetSynth() const { return m_pSynth; }
    CSchematicWnd* GetWnd() const { return m_pWnd; }

    // ---- conversions ----
    Gdiplus::RectF PlaneToClientRect(const Gdiplus::RectF& r) const;
    Gdiplus::PointF PlaneToClient(const Gdiplus::PointF& p) const;
    Gdiplus::PointF ClientToPlane(const Gdiplus::PointF& p) const;
    Gdiplus::PointF ClientPixelToPlane(int x, int y) const;
    Gdiplus::RectF ClientRectToPlane(const RECT& r) const;
    Gdiplus::RectF GetVisibleArea() const;

    // ---- zoom and scroll ----
    void ResetZoom();
    void SetZoomLevel(float zoom, bool updateSlider);
    void ZoomAt(float ox, float oy, float zoom);
    void ScrollBy(float dx, float dy);
    void RefreshNavigator(bool keepPosition);
    void RepaintViews(CWnd* except);
    void SetZoomSlider(CZoomSlider* slider);
    CZoomSlider* GetZoomSlider() const { return m_pZoomSlider; }

    // ---- painters (clip rectangles in client pixels) ----
    void DrawBase(Gdiplus::Graphics* g, const Gdiplus::RectF& clip, bool drawAll);
    void DrawWhole(Gdiplus::Graphics* g, bool includeSelection);
    void DrawComponentRegion(Gdiplus::Graphics* g, const Gdiplus::RectF& clip, CInstBase* comp);
    void DrawHighlightRegion(Gdiplus::Graphics* g, const Gdiplus::RectF& clip, bool noDrag);
    void DrawGrid(Gdiplus::Graphics* g, const Gdiplus::RectF& clip, float ox, float oy);

    // ---- engine pass-throughs ----
    void OnPcKeyDown(int key, int repeat, int flags);
    void OnPcKeyUp(int key, int repeat, int flags);
    void SetModified(bool modified);
    bool HasMidiInput() const;
    void ResetMidiInputs();
    bool IsPluginMode() const;

    // ---- selection ----
    const CItemSet& GetSelection() const { return m_selection; }
    bool HasSelection() const { return !m_selection.empty(); }
    bool IsSelected(const CItemRef& item) const;
    void SelectItem(const CItemRef& item, bool select);
    void ToggleItem(const CItemRef& item);
    void ClearSelection(bool autoClose);
    void SelectItems(const CItemSet& set, bool add);
    // The selection cleared (auto-close on) and replaced by the list.
    void SetSelection(const CItemSet& set);
    bool SelectAt(int x, int y, bool add);
    CItemSet ItemsInRect(const Gdiplus::RectF& r, bool enclose) const;
    void MarqueeSelectEnclosed(const RECT& r, bool add);
    void MarqueeSelectTouching(const RECT& r, bool add);
    void CopySelectionTo(CObArray& out) const;
    bool IsClearingSelection() const { return m_bClearingSelection; }

    // ---- hit tests and bounds (schematic pixels) ----
    bool FindItemAt(int x, int y, CItemRef* found) const;
    bool CanLinkAt(POINT a, POINT b) const;
    Gdiplus::RectF GetBounds(const CItemSet& set, bool links, bool labels) const;
    Gdiplus::RectF GetSelectionBounds(bool labels) const;
    Gdiplus::RectF GetSelectionArea(bool outsideLinks) const;
    Gdiplus::RectF GetConnectorLabelRect(const CItemRef& item, int i) const;
    Gdiplus::RectF GetInputLabelsRect(const CItemRef& item) const;
    Gdiplus::RectF GetOutputLabelsRect(const CItemRef& item) const;

    // ---- editing sets ----
    void MoveItems(const CItemSet& set, float dx, float dy);
    void MoveSelectionBy(float dx, float dy, bool refreshNavigator);
    void ResizeItems(const CItemSet& set, float dx, float dy);
    void ResizeSelectionBy(float dx, float dy);
    void DuplicateSelection(int dx, int dy);
    void DeleteItems(const CItemSet& set);
    void InsertItems(const CItemSet& set);
    std::vector<CLinkRef> GetSelectionLinks() const;
    std::vector<CLinkRef> GetAllLinks() const;

    // ---- selection painting ----
    void DrawSelection(Gdiplus::Graphics* g, const Gdiplus::RectF& clip, bool noMarquee, bool modulePreview,
                       bool noDrag, bool marquee);
    void DrawItems(Gdiplus::Graphics* g, const CItemSet& set);
    void DrawConnectorLabels(Gdiplus::Graphics* g);

    // ---- placement ----
    int GetPlacementRule(short typeId) const;
    bool CanPlace(short typeId) const;
    CItemRef AddComponentOfType(const CItemRef& module, int x, int y, short typeId);
    CItemRef AddComponent(const CItemRef& module, int x, int y, const CComponentTemplate& tmpl);

    // ---- commands ----
    std::vector<short> BuildCommandList() const;
    int GetCommandCount() const { return int(BuildCommandList().size()); }
    int GetCommandCode(int position) const;
    static CString GetCommandName(int code);
    Gdiplus::RectF GetButtonRect(const Gdiplus::RectF& r, int n) const;
    Gdiplus::RectF GetSelectionButtonRect(int n) const;
    Gdiplus::RectF GetCommandBarRect(float x, float y) const;
    int CommandAt(float x, float y) const;
    void DrawCommandBar(Gdiplus::Graphics* g, const Gdiplus::RectF& s);
    void DrawCommandIcon(Gdiplus::Graphics* g, int code, const Gdiplus::RectF& b, Gdiplus::Pen* pen);

    // ---- schematic operations ----
    CItemRef MakeModule(const CItemSet& set);
    std::vector<CLinkEnds> LinkSelected() const;
    std::vector<CLinkEnds> GetAutoLinkCandidates(const CItemSet& set) const;
    void CollectSyncedActions(std::vector<CSchematicAction*>& out, CSchematicAction* action,
                              const CItemRef& module);
    void CreateVst();
    void EditNext(CInstBase* comp);
    void EditPrevious(CInstBase* comp);
    CItemRef NextComponent(const CItemRef& comp) const;
    CItemRef PrevComponent(const CItemRef& comp) const;
    void OnChangeEdit(UINT id);

    // ---- selection queries and toggles ----
    bool AnyModuleSelected() const;
    bool AllModulesSelected() const;
    bool AnyHasFrontPanel() const;
    bool AnyHasPanelComponent() const;
    bool AnyPanelShown() const;
    bool AnyShownInParent() const;
    bool SingleIsPropertiesPanelCurrent() const;
    void ToggleEditPanel();
    void ToggleShowInParent();
    void OpenSelectedPanels();
    void SetSelectedModuleFlag(bool flag);

    // ---- navigation ----
    void SetSynth(CSynth* synth);
    void GoToModule(const CItemRef& module);
    bool EnterModule(const CItemRef& module);
    bool GoToParent();
    void GoToPathIndex(int i);
    void GoToPathIndexClamped(int i);
    const CItemSet& GetModulePath() const { return m_modulePath; }
    void SetNavigator(CNavigatorWnd* navigator);
    CNavigatorWnd* GetNavigator() const { return m_pNavigator; }
    void NavigatorForward();
    void SuspendNavigator();
    void ResumeNavigator();

private:
    void RebuildPath();
    void DrawBackground(Gdiplus::Graphics* g, const Gdiplus::RectF& clip, bool white);
    void HighlightComponent(Gdiplus::Graphics* g, const CItemRef& item, const Gdiplus::RectF& clip,
                            bool squareBL, Gdiplus::Brush* brush);
    void DrawOutline(Gdiplus::Graphics* g, const CItemRef& item, bool squareBL, Gdiplus::Pen* pen);
    void DrawSyncBadge(Gdiplus::Graphics* g, const CItemRef& item);
    void DrawPanelFrames(Gdiplus::Graphics* g, const CItemRef& item);
    void DrawModuleInside(Gdiplus::Graphics* g, const CItemSet* drawOnly, const CItemSet* leaveOut,
                          bool selectedLinksOnly, bool frame, bool linksOnTop, bool noLinks);
    bool TryLink(const CItemRef& p, const CItemRef& q, std::vector<CLinkEnds>& out) const;
    void EditStep(CInstBase* comp, bool forward);

    CSchematicWnd* m_pWnd;
    CNavigatorWnd* m_pNavigator = nullptr;
    CZoomSlider* m_pZoomSlider = nullptr;
    CItemSet m_modulePath;
    CItemSet m_selection;
    CSynth* m_pSynth = nullptr;
    bool m_bClearingSelection = false;
};
