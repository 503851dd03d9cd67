// The plug-in's editor: a window inside the host's window that shows the design's front
// panel, and the process-wide share of the drawing library.
#pragma once
#include <memory>

#include "plugin/VstPlugin.h"
#include "platform/gdiplus/gdiplus.h"

extern ULONG_PTR g_gdiplusToken;
extern int g_nGdiplusUsers;

// The front-panel window. On this platform it draws into an off-screen picture of its
// size; the host's window that it is a child of is kept as given.
class CPanelWindow {
public:
    CPanelWindow() = default;
    ~CPanelWindow() { DestroyWindow(); }
    CPanelWindow(const CPanelWindow&) = delete;
    CPanelWindow& operator=(const CPanelWindow&) = delete;

    // Creates the window: a visible child of `parent` at (0, 0) of the given size.
    bool CreateEx(void* parent, int width, int height);
    bool DestroyWindow();
    bool HasWindow() const { return m_bHasWindow; }
    void* GetParent() const { return m_pParent; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // Paints the panel of `design` into the window's picture.
    void Repaint(CPluginDesign* design);
    Gdiplus::Bitmap* GetPicture() const { return m_pPicture.get(); }
    int GetRepaintCount() const { return m_repaints; }

    BYTE m_bEditing = 1;  // 0: the window runs the front panel only

private:
    bool m_bHasWindow = false;
    void* m_pParent = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_repaints = 0;
    std::unique_ptr<Gdiplus::Bitmap> m_pPicture;
};

class CVstEditor : public AEffEditor {
public:
    CVstEditor(CVstPlugin* plugin, CSynth* synth, CInstCustom* module);
    ~CVstEditor() override;

    bool getRect(ERect** rect) override;
    bool open(void* parent) override;
    void close() override {}
    void update() override;

    // The plug-in is going: the editor no longer reaches its engine and module.
    void Detach();
    CPanelWindow* GetWindow() const { return m_pWindow; }
    int GetWindowCreateCount() const { return m_windowCreates; }

    // Forgets the rectangle kept by the first getRect of the process.
    static void ResetProcessRect();

private:
    CPanelWindow* m_pWindow = nullptr;  // owned, from the first open
    CInstCustom* m_pModule;
    CSynth* m_pSynth;
    CPluginDesign* m_pDesign;
    int m_windowCreates = 0;
};
