// CSchematicWnd: the window in which a design is shown and edited. It draws the current module
// of one engine at the current zoom and view origin, with its components, links and front
// panels, and turns mouse and keyboard input into edits, front-panel input and navigation. The
// same class serves the design environment and an exported plug-in; with editing off (the
// plug-in) it shows and operates the front panel only.
//
// Painting is double-buffered: the finished view in m_viewBuffer, the schematic without the
// overlays of the gesture in progress in m_staticBuffer; while a gesture runs, WM_PAINT draws
// nothing and the engine's redraw requests are refused, because the gesture itself draws.
//
// Parts of the class live in several files: SchematicWnd.cpp (window, painting, redraws),
// SchematicWndMouse.cpp, SchematicWndKeys.cpp, SchematicWndCommands.cpp, AutoLink.cpp and
// LinkEditing.cpp.
#pragma once
#include <functional>
#include <memory>
#include <vector>
#include "editor/AsideDrawer.h"
#include "editor/LabelEdit.h"
#include "editor/PanelEditor.h"
#include "editor/SchematicModifier.h"
#include "editor/ToolTip.h"
#include "editor/UndoActions.h"
#include "engine/EditorWindow.h"
#include "engine/Synth.h"
#include "platform/x11/windowing.h"
#include "platform/x11/wnd.h"

class CToolboxItemWnd;
class CDragImage;

// Menu, command and control ids of the editor window.
enum : UINT {
    IDR_SCHEMATIC_MENU = 172,
    ID_MOVE_INTO_MODULE = 32797,
    ID_MOVE_TO_PARENT = 32798,
    ID_DELETE_LINK = 32843,
    ID_DELETE_POINT = 32844,
    ID_STRAIGHTEN_LINK = 32845,
    ID_ADD_POINT = 32846,
    ID_BRING_TO_FRONT = 32880,
    ID_SEND_TO_BACK = 32881,
    ID_BRING_FORWARD = 32882,
    ID_SEND_BACKWARD = 32883,
    kPopupCommandBase = 64000,
    kRenameBoxId = 2,
    kChooserId = 199,
    kValueEditNotify = 100,
    kCodeEditNotify = 101,
};

// Cursor resources of the editor window (0 is the system arrow; kCursorSizeNWSE stands for the
// system's diagonal sizing cursor).
enum : int {
    kCursorArrow = 0,
    kCursorSizeNWSE = -1,
};

// The text-change record a component sends with WM_NOTIFY (ids 100 and 101, code 1) when one of
// its texts was edited; the first three fields form the notification header.
struct TextChangeNotify {
    NMHDR hdr;
    CInstBase* component;
    CString oldText;
    CString newText;
    BYTE next;
    BYTE clickedOutside;
};

class CBackBuffer {
public:
    void Resize(int width, int height);
    void Release();
    void DropCache();
    void Create();
    bool BlitCached(Gdiplus::Graphics* target);
    void BlitRegion(Gdiplus::Graphics* target, const RECT* rect);
    Gdiplus::Graphics* GetGraphics() const { return m_pGraphics.get(); }
    Gdiplus::Bitmap* GetBitmap() const { return m_pBitmap.get(); }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

private:
    std::unique_ptr<Gdiplus::Bitmap> m_pBitmap;
    std::unique_ptr<Gdiplus::CachedBitmap> m_pCached;
    std::unique_ptr<Gdiplus::Graphics> m_pGraphics;
    int m_width = 0, m_height = 0;
};

class CConnHighlight {
public:
    explicit CConnHighlight(CWnd* owner) : m_pOwner(owner) {}
    void Show(bool show, const Gdiplus::RectF& rect, bool invalidate);
    void Hide(bool invalidate);
    bool IsActive() const { return m_bActive; }
    const Gdiplus::RectF& GetRect() const { return m_rect; }

private:
    CWnd* m_pOwner;
    bool m_bActive = false;
    bool m_bOwnsCapture = false;
    Gdiplus::RectF m_rect;
};

class CSchematicWnd : public CWnd, public CEditorWindow, public CTextChangeListener {
public:
    typedef void (*PopupCallback)(void* data, int index);

    CSchematicWnd();
    ~CSchematicWnd() override;

    // ---- what the engine asks of its editor window ----
    CWnd* GetWindow() override { return this; }
    bool IsVisible() override;
    bool OnItsThread() override;
    void AskForQueuedRedraws() override { m_queuedRedraws.Ask(); }
    bool IsWhiteBackground() override { return m_bWhiteBackground; }
    void RedrawComponent(CInstBase* comp) override;
    // The engine's form: a rectangle of the view, within the current module's area.
    void RedrawLinkArea(const int* rect) override;
    void RepaintAll() override;
    void RefreshNavigator(bool keepPosition) override { m_modifier.RefreshNavigator(keepPosition); }
    void HighlightComponent(CInstBase* comp, bool wide) override;
    void CaptureMouse() override { SetCapture(); }
    void GetRegionBounds(Gdiplus::Region* region, Gdiplus::RectF* bounds) override;
    // A module's animated panel switch: the selection's rectangle, the client area, a repaint.
    bool SelectionRect(int* rect) override {
        const CRect r = GetSelectionRect(false);
        rect[0] = r.left, rect[1] = r.top, rect[2] = r.right, rect[3] = r.bottom;
        return r.right > r.left && r.bottom > r.top;
    }
    void ClientRect(int* rect) override {
        CRect r(0, 0, 0, 0);
        if (GetSafeHwnd()) GetClientRect(&r);
        rect[0] = r.left, rect[1] = r.top, rect[2] = r.right, rect[3] = r.bottom;
    }
    void RepaintClientRect(const int* rect) override { RepaintRect(RECT{rect[0], rect[1], rect[2], rect[3]}); }
    void OnTextChange(const CTextChangeNotify& change) override;

    // ---- redraws and painting ----
    void RedrawLinkArea(CInstBase* comp, const RECT& rect);
    void RepaintRect(const RECT& rect);
    void RebuildBackBuffer() override;
    // Under the engine lock, by whoever closes the design while the window stays for a while (it
    // goes in the window thread's turn): painting reads nothing of the design any more.
    void ForgetDesign() { m_bDesignGone = true; }
    void RepaintSelection();
    CRect GetSelectionRect(bool inflate);
    void DrawView(Gdiplus::Graphics* g, const RECT* clip);
    // Drawing aside (a plug-in's editor): the recordings of the redraws and repaints are drawn
    // into the buffers on a thread of the window's own, and the window thread puts each finished
    // drawing on the screen (PresentAside), so that no call of the host's waits for a drawing.
    // The window thread touches the buffers only when the drawer has nothing left to draw: it
    // waits for it first where it must (a resize, a repaint of everything), never with the engine
    // lock held, which the editor's redraws never need, as they are taken only when the drawer is
    // done (AsideBusy). A window destroyed drops the drawings the drawer has not begun.
    void SetDrawAside(bool aside);
    // Ends the drawer's thread from any thread (the editor's end, on the thread that closes the
    // instance): the window itself may go later, in its own thread's turn, perhaps after the
    // library's end has begun.
    void StopDrawer() {
        if (m_pAside) m_pAside->Stop();
    }
    bool AsideBusy();
    // Puts what the drawer finished on the screen, waiting `wait` at most for it to finish; false
    // while it still draws.
    bool PresentAside(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // How many drawings the window put on the screen.
    long AsidePresented() const { return m_asidePresented; }
    // Whether a finished drawing waits to be put on the screen.
    bool AsideToScreen() const { return m_bAsideToScreen; }
    void ResetPanelEditor();
    void RecentreView(float oldZoom, float newZoom);
    void BeginPan(bool capture);
    void EndPan();
    void SetPopupMenuCallback(PopupCallback callback, void* data) override;
    // A pending receiver whose data goes away (a drop list deleted while its menu was due).
    void ForgetPopupMenuCallback(void* data) override;
    // Attaches the engine: the modifier shows its current module (the top module when none).
    void SetSynth(CSynth* synth);

    // ---- recording ----
    void DoAction(CSchematicAction* action);
    void RecordStringChange(CInstBase* comp, const CString& oldText, const CString& newText, int value) override;
    void RecordValueChange(CInstBase* comp, DWORD oldValue, DWORD newValue, BYTE flag) override;
    void RecordConnTypeChange(CInstBase* comp, int index, int code);

    // ---- keyboard and navigation ----
    bool MoveToParent();
    void MoveIntoModule();
    void EnterSelectedModule();
    void ResetZoom();
    void DeleteSelection();
    void InsertComponentByKey(short typeId);
    void NudgeSelection(UINT key);

    // ---- commands, status, renaming ----
    bool DoSelectionCommand(int position);
    void UpdateCommandHover(UINT flags, int x, int y);
    void ShowContextMenu(UINT menuId, int position, int x, int y);
    void StartRename();
    void StartRenameSelected();
    void OnRenameEnd(const CString& text, bool next, bool clickedOutside);
    void RenameNext();
    void RenamePrevious();
    void UpdateCursor(UINT flags, int x, int y);
    void SetCursorLater(int id);
    void UpdateStatus();
    void SetStatusText(const CString& text);
    void SetStatusFromResource(UINT id);
    void UpdateHoverTip(int x, int y);

    // ---- mouse helpers ----
    void SnapToGrid(POINT* p);
    bool ClampDragPoint(POINT* p);
    bool IsPanelEditTarget(const CItemRef& item) const;

    // ---- auto-linking ----
    void StartAutoLinkTimer();
    void EraseCandidates();
    void RedrawCandidates();
    void DrawCandidates(Gdiplus::Graphics* g);
    void CommitAutoLinks();
    void ResetAutoLink();

    // ---- link editing ----
    void UpdateLinkHover(int x, int y);
    bool HitTestLink(int x, int y, CLinkRef* found);
    void RepaintHoveredLink();
    void DrawLinkHover(Gdiplus::Graphics* g);
    void StartLinkDrag(POINT start, POINT press);
    void LinkDragMove(POINT previous, POINT current);
    void EndLinkDrag();
    void LinkDrop(POINT press, POINT release);
    void StartBendDrag(POINT p);
    void BendDragMove(POINT p);
    void EndBendDrag();
    void DeleteHoveredLink();

    // ---- front-panel editing in place ----
    void PanelMouseDown(const CItemRef& module, UINT flags, CPoint p);
    void PanelMouseMove(UINT flags, CPoint p);
    void PanelMouseUp(UINT flags, CPoint p);
    bool PanelContextMenu(const CItemRef& module, UINT flags, CPoint p);
    void PanelDoubleClick(const CItemRef& module, UINT flags, CPoint p);
    void NudgePanelItems(UINT key);
    // The overlay's module is selected, open for editing, and items of its panel are selected.
    bool HasPanelSelection() const;

    // ---- attachments a host may make ----
    void AttachToolbox(CToolboxItemWnd* toolbox) { m_pToolbox = toolbox; }
    void AttachStatusPane(CWnd** pane) { m_ppStatusPane = pane; }
    // For the design environment's host window: runs the command of a context menu that is
    // tracked with the main window as owner (popups 0 to 3); false for a command it does not
    // carry out (Cut, Copy, Paste, Undo; Add to Toolbox without a toolbox) or while editing is off.
    bool DoHostCommand(UINT id);
    void RedrawToolbox();

    CSchematicModifier& GetModifier() { return m_modifier; }
    CUndoHistory& GetHistory() { return m_history; }
    CToolTipGlue& GetToolTip() { return m_toolTip; }

    // ---- state (the flags of the gestures, read by the tests and the parts of the class) ----
    PopupCallback m_pfnPopupCallback = nullptr;
    void* m_pPopupCallbackData = nullptr;
    bool m_bPanelPress = false;
    bool m_bPanelMarquee = false;
    bool m_bPanelKeyMove = false;
    bool m_bPanelFirstMove = true;
    bool m_bPanelItemHit = false;
    bool m_bPanelEdgeResize = false;
    bool m_bPanelSingleResize = false;
    CPanelEditor m_panelEditor;
    int m_panelEdge = -1;                  // the edge under the press of an edge resize
    CPoint m_panelResizeOrigin;            // client pixel of the resized item's corner at the press
    Gdiplus::RectF m_panelRectAtPress;     // the module's panel rectangle at the press (pixels)
    Gdiplus::RectF m_panelItemAreaAtPress; // the resized item's area at the press (grid squares)
    CPanelItemSet m_panelMarqueeStart;
    // What the items of the gesture stored at the press: a live change is taken back exactly
    // before the release records it.
    std::vector<CPanelItemState> m_panelPressStates;
    CSchematicModifier m_modifier;
    CUndoHistory m_history;
    CPoint m_pressPoint, m_currentPoint, m_previousPoint;
    bool m_bLButtonDown = false;
    bool m_bMarquee = false;
    bool m_bLinkDrag = false;
    bool m_bItemDrag = false;
    bool m_bGuiCapture = false;
    CItemRef m_guiItem;
    bool m_bHoverGui = false;
    CItemRef m_hoverItem;
    CItemSet m_marqueeStart;
    CRect m_marquee;
    CPoint m_linkDragStart;
    bool m_bLinkTargetOk = true;
    CConnHighlight m_sourceHighlight;
    CConnHighlight m_targetHighlight;
    Gdiplus::RectF m_commandHighlight;
    int m_hoverCommand = -1;
    CToolTipGlue m_toolTip;
    std::unique_ptr<Gdiplus::Bitmap> m_pPanSnapshot;
    CBackBuffer m_viewBuffer;
    CBackBuffer m_staticBuffer;
    bool m_bDropFromOutside = false;
    CDragImage* m_pDragImage = nullptr;
    CPoint m_pressOffset;
    CPoint m_dragApplied;  // the offset the dragged components stand at, from the press
    CItemSet m_dragItems;
    bool m_bSnapToGrid = true;
    bool m_bDragParked = false;
    CPoint m_parkedDelta;
    bool m_bResize = false;
    RECT m_resizeStart{0, 0, 0, 0};
    bool m_bPanSnapshot = false;
    bool m_bPanKey = false;
    float m_panStartX = 0, m_panStartY = 0;
    int m_cursorId = 0;
    int m_cursorToSet = 0;         // the cursor to set once the engine lock is let go
    bool m_bCursorPending = false;  // a set of m_cursorToSet is queued
    std::vector<CLinkEnds> m_confirmedPairs;
    std::vector<CLinkEnds> m_candidates;
    int m_timerId = 0;
    int m_blinkCount = 0;
    std::vector<CEditorAction*> m_pendingLinks;
    bool m_bHoldAutoLinks = true;
    bool m_bLinkHover = false;
    CLinkRef m_hoverLink;
    bool m_bBendDrag = false;
    int m_bendIndex = -1;
    std::vector<Gdiplus::PointF> m_bendPoints;
    bool m_bItemTipShown = false;
    CToolboxItemWnd* m_pToolbox = nullptr;
    CWnd** m_ppStatusPane = nullptr;
    CLabelEdit m_renameBox;
    CItemRef m_nameItem;
    bool m_bNameHover = false;
    bool m_bWhiteBackground = false;
    bool m_bEditable = true;
    bool m_bCommandArmed = true;
    bool m_bSkipDblClk = false;
    bool m_bSuppressRedraw = false;
    bool m_bForcePaint = false;
    bool m_bDeferredPanelToggle = false;
    bool m_bContextMenu = false;

    // True while a gesture that draws by itself runs (WM_PAINT then leaves the window alone).
    bool IsGestureFrozen() const;
    // True while the engine's redraws are refused.
    bool IsRedrawRefused() const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override;
    LRESULT HandleMessage(UINT message, WPARAM wp, LPARAM lp);
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnNotify(WPARAM wp, LPARAM lp, LRESULT* result) override;

    int OnCreate(LPCREATESTRUCT cs);
    void OnDestroy();
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return FALSE; }
    void OnSize(UINT type, int cx, int cy);
    void OnLButtonDown(UINT flags, CPoint p);
    void OnMouseMove(UINT flags, CPoint p);
    void OnLButtonUp(UINT flags, CPoint p);
    void OnRButtonDown(UINT flags, CPoint p);
    void OnRButtonUp(UINT flags, CPoint p);
    void OnLButtonDblClk(UINT flags, CPoint p);
    void OnRButtonDblClk(UINT flags, CPoint p);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint screen);
    void OnMButtonDown(UINT flags, CPoint p);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnKeyUp(UINT key, UINT repeat, UINT flags);
    void OnChangeEdit(UINT id);
    void OnSetFocus(CWnd* old);
    void OnKillFocus(CWnd* next);
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    void OnTimer(UINT_PTR id);
    void OnDeleteLink();
    void OnDeletePoint();
    void OnAddPoint();
    void OnStraightenLink();
    void OnBringToFront();
    void OnSendToBack();
    void OnBringForward();
    void OnSendBackward();
    DECLARE_MESSAGE_MAP()

private:
    friend class CSchematicWndTest;
    // Painting reads the design under the engine lock only to record what it draws (a display
    // list); the recordings are drawn into the buffers and onto the screen once this thread holds
    // the lock no more (DrawLater), so the audio thread never waits for drawing.
    struct CViewPaint {
        bool pan = false;
        float panX = 0, panY = 0;
        bool frozenBase = false;
        std::shared_ptr<Gdiplus::DisplayList> base;  // the whole base layer, for a static buffer made anew
        std::shared_ptr<Gdiplus::DisplayList> overlay;
    };
    CViewPaint RecordView(const RECT* clip);
    void ComposeView(Gdiplus::Graphics* g, const CViewPaint& paint, const RECT* clip);
    // The same without reaching the window: for the drawer, with the client area it was recorded for.
    void ComposeView(Gdiplus::Graphics* g, const CViewPaint& paint, const RECT* clip, const Gdiplus::RectF& client);
    void DrawOverlay(Gdiplus::Graphics* g, const Gdiplus::RectF& clip);
    void RepaintView(const RECT* clip, bool toScreen);
    // The same, with `first` drawn into the buffers before the view is composed.
    void RepaintView(const RECT* clip, bool toScreen, std::function<void()> first);
    void DrawLater(std::function<void()> draw);
    template <class Read>
    std::shared_ptr<Gdiplus::DisplayList> RecordUnderLock(Gdiplus::Graphics* like, Read read);
    static void RunPendingDraws(const SynthDeferredCall& call);
    std::vector<std::function<void()>> m_pendingDraws;
    // Drawing aside: the drawer, and what its jobs will have drawn for the screen (a rectangle, or
    // the whole view).
    // Waits for the drawer to be done, with the engine lock let go (SettleAside in the source).
    void SettleAside();
    void PresentLater(const RECT* area);
    std::unique_ptr<CAsideDrawer> m_pAside;
    bool m_bAsideToScreen = false;
    bool m_bAsideWhole = false;
    CRect m_asideArea;
    long m_asidePresented = 0;
    bool m_bDesignGone = false;  // under the engine lock
    void PaintLoop(Gdiplus::Graphics* target);
    void PaintOffscreen(const Gdiplus::RectF& clientRect, CInstBase* comp, bool toBuffers);
    void DrawNameBox(Gdiplus::Graphics* g, const CItemRef& item, bool editing);
    void PaintSelectionChange(const CRect& oldRect);
    Gdiplus::Graphics* ClientGraphics(std::unique_ptr<CClientDC>& dc);
    CPoint SchematicPoint(int x, int y) const;
    CItemRef HitItem(int x, int y) const;

    // mouse
    bool IsPanGesture(UINT flags) const;
    bool PressOnLink(UINT flags, CPoint p);
    void StartItemDrag(UINT flags);
    void ItemDragMove(CPoint previous, CPoint current);
    void ParkDrag(CPoint p);
    void EndItemDrag(int dx, int dy, bool cancel);
    void FinishItemDrag();
    void StartMarquee();
    void UpdateMarquee(UINT flags);
    void EndMarquee(UINT flags);
    void SelectByMarquee(UINT flags);
    void ResizeMove();
    void PanMove();
    void UpdateRingHover(UINT flags, int x, int y);
    void UpdateEditAreaHover(UINT flags, int x, int y);
    void UpdateNameHover(UINT flags, int x, int y);
    void PropertiesButtonPress(UINT flags, const CItemRef& item);
    bool IsOverToolbox(CPoint client) const;
    CToolboxItemWnd* ToolboxAt(CPoint client) const;
    // What SendToItem hands the item under (or holding) the mouse.
    enum class ItemMouse { LeftDown, LeftUp, CaptureEnd, Hover, CapturedMove, RightDown, RightUp, LeftDouble, RightDouble };
    void SendToItem(const CItemRef& item, ItemMouse what, int x, int y);
    void CommandRelease();
    void ClearCommandHighlight();

    // commands
    void RunSelectionCode(int code);
    void HandleEditEnd(UINT id, CInstBase* comp, const CString& oldText, const CString& newText, bool next,
                       bool clickedOutside);
    void ReplayClick(bool rebuildFirst, bool move);
    void RecordOrder(int command);
    Gdiplus::PointF ViewOrigin() const;
    // The panel's rectangle for the pointer at p during an edge resize.
    Gdiplus::RectF EdgeResizeRect(CPoint p);
    void RedrawPanelArea(const CRect& a, const CRect& b);
    void RestorePanelPressStates();
    // The window's overlay when it edits the module, else a scratch overlay loaded with it (for
    // hit tests on a panel not being edited yet).
    const CPanelEditor& PanelOverlayFor(const CItemRef& module) const;
    mutable CPanelEditor m_scratchOverlay;
    bool m_bPanelCommand = false;  // a drawing-order command of the overlay's module is recorded
    CRect CandidateArea(const CLinkEnds& pair) const;
    void RecordBendPoints(const std::vector<Gdiplus::PointF>& before);
    // The redraws another thread queued (design environment): taken and drawn on this thread.
    void DrawQueuedRedraws();
    // Last, so that it goes first: no asked redraw runs once the window is being destroyed.
    kv::wnd::WindowWork m_queuedRedraws{[this] { DrawQueuedRedraws(); }};
};
