// Two controls clicked on their own box in the schematic, which can also show on their
// module's properties panel through a built-in control module: the Index Selector (the index
// of one of a list of options) and the Trigger Button.
#pragma once
#include "components/gui/PartsCommon.h"
#include "engine/SelectorBase.h"
#include "engine/module/PanelButtonBase.h"

class CEmbeddedModule;

// "Index Selector": options from a comma-separated text (input 0), sorted in byte order when
// input 1 is true; its output is the index of the selected one. Clicking the selected option
// keeps it: the selection only moves to another option.
class CInstIndexSelector : public CGuiPart<CInstSelectorBase> {
public:
    CInstIndexSelector(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstIndexSelector() override;

    // Built-in control 188, bound to this component.
    CEmbeddedModule* CreateEmbeddedModule();

    void RefreshItems() override;
    void ActivateItem(int n) override;
    void DeactivateItem(int) override {}
    int GetHeightInGrid() override;

    int R2L_GetInt(int id, int out) override;
    // Index 3, while the built-in panel is open: the options joined with ",".
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    void SetValueStrings(CStringArray& values) override;
    void DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) override;
    // The selector's record, then u8 open, u8 has-module and the module's record.
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    bool HasEmbeddedModule() override { return true; }
    void OnEmbeddedChanged(int id, int tag) override;
    bool IsEmbeddedOpen() override { return m_bEmbeddedOpen != 0; }
    CInstCustom* GetEmbeddedModule() override;
    void UpdateEmbedded() override;

    BYTE m_bEmbeddedOpen = 0;
    CEmbeddedModule* m_pEmbedded = nullptr;  // owned

private:
    // The open panel hears that the options (input 3) and the index (input 0) changed.
    void TellPanel(int idOptions, int idIndex);
};

// "Trigger Button": a click on its button (1 <= x <= 3, 2 <= y <= 4 squares of its box)
// fires its output; so does the button of built-in control 186 on a properties panel.
class CInstTriggerButton : public CGuiPart<CInstPanelButtonBase> {
public:
    using CGuiPart<CInstPanelButtonBase>::CGuiPart;
    CEmbeddedModule* CreateEmbeddedModule() override;
    bool HitTestEditArea(float x, float y) override;
    void OnMouse(CMouseEvent* event) override;
    void OnEmbeddedChanged(int id, int tag) override;
    // The panel-button base's record from version 59; nothing before.
    void LoadData(CArchive& ar, short version) override;
};
