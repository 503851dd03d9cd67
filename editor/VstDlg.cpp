// The export dialog.
#include "editor/VstDlg.h"
#include <cstdlib>
#include <sys/stat.h>
#include "engine/AppSettings.h"
#include "platform/widgets/dialogs.h"

namespace {
// Only existence is tested, so a plain file passes as well as a folder; an empty path counts as
// absent.
bool PathExists(const CString& path) {
    struct stat st;
    return !path.IsEmpty() && stat(path, &st) == 0;
}

// A directory comes back unchanged; otherwise the last component is cut, so "/home/a/x.so" gives
// "/home/a". A path without a slash comes back whole.
CString FolderOf(const CString& path) {
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return path;
    int slash = path.ReverseFind('/');
    return slash > 0 ? path.Left(slash) : path;
}
}  // namespace

CVSTDlg::CVSTDlg(CWnd* parent) : CDialog(IDD_VSTDLG, parent) { m_folder = GetAppSettings()->m_sPluginsFolder; }

BOOL CVSTDlg::OnInitDialog() {
    const CAppSettings* s = GetAppSettings();
    // A value set by the caller wins, then the one kept in the settings, then a fallback made
    // here, so the order of these tests matters.
    if (m_name.IsEmpty()) m_name = s->m_sLastPluginName;
    if (m_name.IsEmpty()) m_name = "KorvalumenVST";
    if (m_uniqueId.IsEmpty()) m_uniqueId = s->m_sLastPluginsId;
    if (m_uniqueId.IsEmpty()) m_uniqueId = NewUniqueId();
    if (m_vendor.IsEmpty()) m_vendor = s->m_sLastVendorName;
    if (m_version.IsEmpty()) m_version.Format("%d", s->m_nLastPluginVersion);
    // Gives CheckFolder something to return to before the user has entered another folder.
    m_lastFolder = m_folder;

    // clang-format off
    struct Row { CStatic* label; const char* text; int y; };
    // Each y is the top of its row's edit box; the label sits 3 lower, so "Folder:" spans 43 to 61
    // beside an edit box from 40 to 60.
    const Row rows[] = {
        {&m_labels[0], "Plug-in name:", 10}, {&m_labels[1], "Folder:", 40}, {&m_labels[2], "Unique ID:", 70},
        {&m_labels[3], "Kind:", 100}, {&m_labels[4], "Vendor:", 130}, {&m_labels[5], "Version:", 160},
    };
    // clang-format on
    for (const Row& r : rows) r.label->Create(r.text, WS_CHILD | WS_VISIBLE, CRect(10, r.y + 3, 120, r.y + 21), this);
    const DWORD edit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
    m_nameEdit.Create(edit, CRect(125, 10, 325, 30), this, IDC_VST_NAME);
    m_folderEdit.Create(edit, CRect(125, 40, 325, 60), this, IDC_VST_FOLDER);
    m_browse.Create("Browse...", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(330, 40, 390, 60), this, IDC_VST_BROWSE);
    m_idEdit.Create(edit, CRect(125, 70, 185, 90), this, IDC_VST_ID);
    m_newId.Create("New ID", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(190, 70, 260, 90), this, IDC_VST_NEWID);
    // BS_CHECKBOX does not flip by itself on a click: OnCommand sets m_kind and ShowFields draws
    // both boxes from it, which makes the pair exclusive.
    m_effect.Create("Effect", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_CHECKBOX, CRect(125, 100, 205, 120), this,
                    IDC_VST_EFFECT);
    m_instrument.Create("Instrument", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_CHECKBOX, CRect(210, 100, 310, 120),
                        this, IDC_VST_INSTRUMENT);
    m_vendorEdit.Create(edit, CRect(125, 130, 325, 150), this, IDC_VST_VENDOR);
    m_versionEdit.Create(edit, CRect(125, 160, 185, 180), this, IDC_VST_VERSION);
    m_ok.Create("OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, CRect(230, 196, 305, 222), this, IDOK);
    m_cancel.Create("Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(315, 196, 390, 222), this, IDCANCEL);
    ShowFields();
    m_nameEdit.SetFocus();
    // FALSE tells the dialog code that the focus is already set; TRUE would let it choose the
    // first control itself.
    return FALSE;
}

// Overwrites the edit boxes and check boxes from the members, so a caller must run ReadFields
// first or lose what the user has typed.
void CVSTDlg::ShowFields() {
    m_nameEdit.SetWindowText(m_name);
    m_folderEdit.SetWindowText(m_folder);
    m_idEdit.SetWindowText(m_uniqueId);
    m_vendorEdit.SetWindowText(m_vendor);
    m_versionEdit.SetWindowText(m_version);
    m_effect.SetCheck(m_kind == 0 ? BST_CHECKED : BST_UNCHECKED);
    m_instrument.SetCheck(m_kind == 1 ? BST_CHECKED : BST_UNCHECKED);
}

void CVSTDlg::ReadFields() {
    // Before the controls exist, the members keep their values instead of being blanked.
    if (!m_nameEdit.GetSafeHwnd()) return;
    m_nameEdit.GetWindowText(m_name);
    m_folderEdit.GetWindowText(m_folder);
    m_idEdit.GetWindowText(m_uniqueId);
    m_vendorEdit.GetWindowText(m_vendor);
    m_versionEdit.GetWindowText(m_version);
    m_kind = m_instrument.GetCheck() == BST_CHECKED ? 1 : 0;
}

// A folder that names nothing in the file system gives way to the one shown before.
void CVSTDlg::CheckFolder() {
    ReadFields();
    if (!PathExists(m_folder)) {
        m_folder = m_lastFolder;
        ShowFields();
    }
    m_lastFolder = m_folder;
}

BOOL CVSTDlg::OnCommand(WPARAM wp, LPARAM lp) {
    const UINT id = LOWORD(wp), code = HIWORD(wp);
    if (id == IDC_VST_FOLDER && code == EN_KILLFOCUS) {
        CheckFolder();
        return TRUE;
    }
    if (code == BN_CLICKED) {
        switch (id) {
        case IDC_VST_BROWSE: {
            ReadFields();
            kv::wnd::FileRequest request;
            request.title = "Please select a folder and press 'OK'.";
            request.initialDir = m_folder;
            CString path;
            // Cancelling the chooser leaves the typed folder in place.
            if (kv::wnd::Dialogs().ChooseFile(request, &path) == IDOK && !path.IsEmpty()) m_folder = FolderOf(path);
            ShowFields();
            return TRUE;
        }
        case IDC_VST_NEWID:
            ReadFields();
            m_uniqueId = NewUniqueId();
            ShowFields();
            return TRUE;
        case IDC_VST_EFFECT:
        case IDC_VST_INSTRUMENT:
            // The boxes still show the old kind here and ReadFields puts that in m_kind, so the
            // clicked kind has to be set after it.
            ReadFields();
            m_kind = id == IDC_VST_INSTRUMENT ? 1 : 0;
            ShowFields();
            return TRUE;
        default: break;
        }
    }
    return CDialog::OnCommand(wp, lp);
}

void CVSTDlg::OnOK() {
    // Enter can confirm while the folder box still has the focus, before any EN_KILLFOCUS, so the
    // folder is checked here too.
    CheckFolder();
    ReadFields();
    CAppSettings* s = GetAppSettings();
    s->m_sLastPluginName = m_name;
    s->m_sPluginsFolder = m_folder;
    s->m_sLastPluginsId = m_uniqueId;
    s->m_sLastVendorName = m_vendor;
    // atoi stops at the first character that is no digit: "1.5" is stored as 1 and "abc" as 0,
    // while Run hands back the text as typed.
    s->m_nLastPluginVersion = atoi(m_version);
    m_confirmed = 1;
    EndDialog(IDOK);
}

bool CVstExportDialog::Run(CExportValues& values) {
    CVSTDlg dlg;
    dlg.m_name = values.name;
    // An empty folder must not replace the one the constructor took from the settings, as
    // OnInitDialog has no fallback for it.
    if (!values.folder.IsEmpty()) dlg.m_folder = values.folder;
    dlg.m_uniqueId = values.uniqueId;
    dlg.m_kind = values.kind;
    dlg.m_vendor = values.vendor;
    dlg.m_version = values.version;
    // Leaving by Cancel changes neither values nor the settings, which OnOK alone writes here.
    if (dlg.DoModal() != IDOK) return false;
    values.name = dlg.m_name;
    values.folder = dlg.m_folder;
    values.uniqueId = dlg.m_uniqueId;
    values.kind = dlg.m_kind;
    values.vendor = dlg.m_vendor;
    values.version = dlg.m_version;
    return true;
}
