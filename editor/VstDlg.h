// CVSTDlg: the export dialog of "Create VST": the plug-in's name, folder, unique ID, kind (effect
// or instrument), vendor and version. Empty fields are filled from the settings when it opens; OK
// keeps the values in the settings (in memory) for the next export.
#pragma once
#include "engine/module/ModuleExport.h"
#include "platform/widgets/controls.h"

enum : UINT {
    IDD_VSTDLG = 109,
    IDC_VST_NAME = 1000,
    IDC_VST_VENDOR = 1001,
    IDC_VST_VERSION = 1002,
    IDC_VST_FOLDER = 1037,
    IDC_VST_BROWSE = 1038,
    IDC_VST_NEWID = 1039,
    IDC_VST_ID = 1047,
    IDC_VST_EFFECT = 1049,
    IDC_VST_INSTRUMENT = 1050,
};

class CVSTDlg : public CDialog {
public:
    explicit CVSTDlg(CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wp, LPARAM lp) override;

    CString m_name, m_folder, m_uniqueId, m_vendor, m_version;
    int m_kind = 0;
    BYTE m_confirmed = 0;

private:
    void ReadFields();
    void ShowFields();
    void CheckFolder();
    CWnd* Item(UINT id) { return GetDlgItem(int(id)); }

    CEdit m_nameEdit, m_folderEdit, m_idEdit, m_vendorEdit, m_versionEdit;
    CButton m_browse, m_newId, m_effect, m_instrument, m_ok, m_cancel;
    CStatic m_labels[6];
    CString m_lastFolder;
};

// The export dialog the editor gives the engine.
class CVstExportDialog : public CExportDialog {
public:
    bool Run(CExportValues& values) override;
};
