// The two dialogs of plug-in hosting: CDlgVstGui shows a hosted plug-in (its own editor in a
// child window when there is a display and the plug-in has one, its parameter list otherwise)
// and keeps a picture of it for the component's box; CDlgVstSelect lets the user pick a plug-in
// file. Their templates (130 and 173) are resources of this library.
#pragma once
#include <memory>
#include "platform/gdiplus/gdiplus.h"
#include "platform/widgets/controls.h"
#include "platform/x11/wnd.h"

class CVstHostedPlugin;

// What CDlgVstGui shows: the hosted plug-in of its owner (null while it has none).
class CHostedPluginView {
public:
    virtual CVstHostedPlugin* GetHostedPlugin() = 0;
    // The window took a new picture of the editor by itself (one that drew after it showed).
    virtual void OnPictureChanged() {}

protected:
    ~CHostedPluginView() = default;
};

class CDlgVstGui : public CDialog {
public:
    enum { IDD = 130 };
    // Parameter list: rows of this height under a margin, at most this many.
    static const int kRowHeight = 16;
    static const int kMargin = 4;
    static const int kMaxRows = 64;
    // After each capture the editor's picture is read again every kRefreshTicks idle calls, up to
    // kRefreshReads times, while it shows: an editor that draws on its idle calls, after the
    // window showed, is in the picture once it has drawn.
    static const int kRefreshTicks = 4;
    static const int kRefreshReads = 10;

    explicit CDlgVstGui(CHostedPluginView* owner);
    ~CDlgVstGui() override;

    // Makes the (hidden) window from template 130 and runs OnInitDialog; false when the
    // template or the window fails.
    BOOL Open(CWnd* parent);
    // Opens the plug-in's editor in the window when the plug-in has one and the window is a
    // real one: the window is sized to the editor's rectangle and centred on the screen. Without
    // an editor the window shows the parameter list.
    BOOL OnInitDialog() override;
    // A picture of what the window shows, after the pending messages were served and the editor
    // had an idle call: the editor as the screen shows it, else the parameter list. Without a
    // window (none shows the design yet), of the parameter list at the template's size. An editor
    // that cannot be read back (its window hidden or gone) leaves the picture as it was.
    void CaptureToBitmap();
    // The size of the template's window; false when the template is missing or damaged.
    static bool TemplateSize(int& width, int& height);
    // The lines of the parameter list: the effect's name, its current program ("Program: "
    // and its name), then "name: display label" for each parameter, at most kMaxRows of them.
    void GetParameterList(CStringArray& lines);
    // Draws the parameter list into width x height, as many lines as fit.
    void DrawParameterList(Gdiplus::Graphics* g, int width, int height);

    BOOL OnEraseBkgnd(CDC* dc);
    void OnPaint();
    void OnLButtonUp(UINT flags, CPoint point);
    void OnTimer(UINT_PTR id);
    // The window goes (also when another program destroyed it): the editor in it is closed.
    void OnDestroy();

    CHostedPluginView* m_pOwner;
    BYTE m_bEditorOpen = 0;
    int m_nEditorWidth = 0;  // of the captured picture
    int m_nEditorHeight = 0;
    std::unique_ptr<Gdiplus::Bitmap> m_pPicture;

    DECLARE_MESSAGE_MAP()

private:
    // Reads the editor's window back from the screen into a new picture; false, the picture as
    // it was, when it cannot be read. changed: whether the new picture differs from the old.
    bool ReadEditor(bool* changed);
    void MakeParameterPicture(int width, int height);

    int m_nRefreshLeft = 0;
    int m_nRefreshTick = 0;
};

class CDlgVstSelect : public CDialog {
public:
    enum { IDD = 173, IDC_PLUGIN_LIST = 1043 };

    explicit CDlgVstSelect(CWnd* parent = nullptr);
    // The list (control 1043) with the items, and the OK and Cancel buttons.
    BOOL OnInitDialog() override;

    // The files the list offers.
    void SetItems(const CStringArray& items);
    // A selection change in the list: the index and the item's text are kept; an index outside
    // the list clears both.
    void OnSelChange(int index);
    // LBN_SELCHANGE of control 1043.
    void OnListSelChange();

    CListBox m_list;
    CButton m_ok, m_cancel;
    CStringArray m_items;
    int m_nSelected = -1;
    CString m_sSelected;

    DECLARE_MESSAGE_MAP()
};
