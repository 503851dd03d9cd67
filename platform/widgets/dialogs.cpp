// The dialog provider, its guard, the scripted provider and the MFC-shaped dialog classes.
#include "platform/widgets/dialogs.h"
#include <sys/stat.h>
#include <cstring>
#include "platform/win/msgpresenter.h"
#include "platform/x11/windowing.h"

namespace kv {
namespace wnd {
namespace {

// A modal dialog opens on the window thread only.
bool MayOpen(const char* what) {
    if (IsWindowThread()) return true;
    std::string text = std::string("The ") + what + " is shown only by the window thread; it was cancelled.";
    MessageSink::Show(text.c_str(), nullptr, MB_ICONWARNING);
    return false;
}

class WindowSystemDialogs : public DialogProvider {
public:
    int ChooseFile(const FileRequest& request, CString* path) override {
        if (!Showable("file dialog")) return IDCANCEL;
        return RunFileDialog(request, path);
    }
    int ChooseColour(const ColourRequest& request, COLORREF* colour) override {
        if (!Showable("colour dialog")) return IDCANCEL;
        return RunColourDialog(request, colour);
    }
    int Ask(const char* text, const char* caption, UINT type, HWND owner) override {
        if (!HasDisplay()) return RefusedAnswer(type);  // its text is in the message sink already
        return RunMessageBox(text, caption, type, owner);
    }

private:
    static bool Showable(const char* what) {
        if (HasDisplay()) return true;
        std::string text = std::string("The ") + what + " cannot be shown without a display; it was cancelled.";
        MessageSink::Show(text.c_str(), nullptr, MB_ICONWARNING);
        return false;
    }
};

DialogProvider* g_provider = nullptr;

// The boxes a thread may have up at once, one over the other: a fault that is met again in every
// round of a box's loop (a window that fails each paint) must not nest boxes until the stack runs
// out. A box beyond them stays in the sink only.
const int kMostBoxesUp = 8;

// Message boxes on the screen: on the window thread with a display open, a modal box of our own
// whose answer is the user's. A box raised while another is up on the thread (a Timer's, now that
// the box's loop runs the thread's timers and windows) shows over it and waits for its answer;
// the one below goes on after it.
int PresentOnScreen(const char* text, const char* caption, unsigned type, int answer) {
    thread_local int up = 0;
    if (up >= kMostBoxesUp || !IsWindowThread() || !HasDisplay()) return answer;
    struct Up {
        Up() { ++up; }
        ~Up() { --up; }
    } showing;
    CWnd* main = AfxGetMainWnd();
    return RunMessageBox(text, caption, type, main ? main->GetSafeHwnd() : nullptr);
}

struct RegisterPresenter {
    RegisterPresenter() { SetMessagePresenter(PresentOnScreen); }
} g_registerPresenter;

}  // namespace

MessagePresenter ScreenMessagePresenter() { return PresentOnScreen; }

int RefusedAnswer(UINT type) {
    switch (type & 0xF) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    default: return IDCANCEL;
    }
}

DialogProvider& WindowDialogs() {
    static WindowSystemDialogs provider;  // goes with the library
    return provider;
}

void SetDialogProvider(DialogProvider* provider) { g_provider = provider; }

DialogProvider& Dialogs() { return g_provider ? *g_provider : WindowDialogs(); }

int AskUser(const char* text, const char* caption, UINT type, HWND owner) {
    MessageSink::Show(text, caption, type);
    if (!MayOpen("message box")) return RefusedAnswer(type);
    return Dialogs().Ask(text ? text : "", caption ? caption : "", type, owner);
}

bool ConfirmOverwrite(const FileRequest& request, const CString& path) {
    if (request.open || !(request.flags & OFN_OVERWRITEPROMPT)) return true;
    struct stat st;
    if (stat(path.GetString(), &st) != 0 || S_ISDIR(st.st_mode)) return true;
    std::string name = path.str();
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    CString shown = Utf8ToAnsi(name.c_str(), int(name.size()));
    std::string text = std::string(shown.GetString()) + " already exists.\nDo you want to replace it?";
    const char* caption = request.title.IsEmpty() ? "Save As" : request.title.GetString();
    return AskUser(text.c_str(), caption, MB_YESNO | MB_ICONWARNING, request.owner) == IDYES;
}

// --- The scripted provider ------------------------------------------------------------------------

void ScriptedDialogs::AnswerFile(const char* path) {
    m_answers.push_back(Answer{Asked::File, false, path ? path : "", 0, 0});
}
void ScriptedDialogs::AnswerColour(COLORREF colour) { m_answers.push_back(Answer{Asked::Colour, false, "", colour, 0}); }
void ScriptedDialogs::AnswerQuestion(int id) { m_answers.push_back(Answer{Asked::Question, false, "", 0, id}); }
void ScriptedDialogs::AnswerCancel() { m_answers.push_back(Answer{Asked::File, true, "", 0, 0}); }

bool ScriptedDialogs::Next(Asked::Kind kind, Answer* answer) {
    if (m_answers.empty()) return false;
    *answer = m_answers.front();
    m_answers.pop_front();
    return !answer->cancel && answer->kind == kind;
}

int ScriptedDialogs::ChooseFile(const FileRequest& request, CString* path) {
    Asked a{Asked::File, request, ColourRequest(), "", "", 0};
    asked.push_back(a);
    Answer answer;
    while (Next(Asked::File, &answer)) {
        CString chosen(answer.path);
        if (!ConfirmOverwrite(request, chosen)) continue;  // as the user, the script tries again
        *path = chosen;
        return IDOK;
    }
    return IDCANCEL;
}

int ScriptedDialogs::ChooseColour(const ColourRequest& request, COLORREF* colour) {
    asked.push_back(Asked{Asked::Colour, FileRequest(), request, "", "", 0});
    Answer answer;
    if (!Next(Asked::Colour, &answer)) return IDCANCEL;
    *colour = answer.colour & 0xFFFFFF;
    return IDOK;
}

int ScriptedDialogs::Ask(const char* text, const char* caption, UINT type, HWND) {
    asked.push_back(Asked{Asked::Question, FileRequest(), ColourRequest(), text ? text : "", caption ? caption : "", type});
    Answer answer;
    if (!Next(Asked::Question, &answer)) return RefusedAnswer(type);
    return answer.id;
}

}  // namespace wnd
}  // namespace kv

// --- CFileDialog, CColorDialog ---------------------------------------------------------------------

CFileDialog::CFileDialog(BOOL openFileDialog, LPCTSTR defaultExt, LPCTSTR fileName, DWORD flags, LPCTSTR filter,
                         CWnd* parent)
    : m_ofn{}, m_open(openFileDialog), m_defaultExt(defaultExt), m_fileName(fileName), m_filter(filter),
      m_parent(parent) {
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.Flags = flags;
    m_ofn.nFilterIndex = 1;
}

INT_PTR CFileDialog::DoModal() {
    if (!kv::wnd::MayOpen("file dialog")) return IDCANCEL;
    kv::wnd::FileRequest r;
    r.open = m_open != FALSE;
    r.title = m_ofn.lpstrTitle ? m_ofn.lpstrTitle : "";
    r.filter = m_filter;
    r.filterIndex = int(m_ofn.nFilterIndex ? m_ofn.nFilterIndex : 1);
    r.fileName = m_ofn.lpstrFile && *m_ofn.lpstrFile ? CString(m_ofn.lpstrFile) : m_fileName;
    r.initialDir = m_ofn.lpstrInitialDir ? m_ofn.lpstrInitialDir : "";
    r.defaultExt = m_ofn.lpstrDefExt ? CString(m_ofn.lpstrDefExt) : m_defaultExt;
    r.flags = m_ofn.Flags;
    r.owner = m_ofn.hwndOwner ? m_ofn.hwndOwner : m_parent ? m_parent->m_hWnd : nullptr;
    CString path;
    int answer = kv::wnd::Dialogs().ChooseFile(r, &path);
    if (answer != IDOK) return IDCANCEL;
    m_path = path;
    if (m_ofn.lpstrFile && m_ofn.nMaxFile > 0) {
        size_t n = std::min<size_t>(size_t(path.GetLength()), m_ofn.nMaxFile - 1);
        memcpy(m_ofn.lpstrFile, path.GetString(), n);
        m_ofn.lpstrFile[n] = 0;
    }
    return IDOK;
}

CString CFileDialog::GetFileName() const {
    int slash = m_path.ReverseFind('/');
    return m_path.Mid(slash + 1);
}

CString CFileDialog::GetFileExt() const {
    CString name = GetFileName();
    int dot = name.ReverseFind('.');
    return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString CFileDialog::GetFileTitle() const {
    CString name = GetFileName();
    int dot = name.ReverseFind('.');
    return dot < 0 ? name : name.Left(dot);
}

CString CFileDialog::GetFolderPath() const {
    int slash = m_path.ReverseFind('/');
    return slash <= 0 ? CString(slash == 0 ? "/" : "") : m_path.Left(slash);
}

CColorDialog::CColorDialog(COLORREF initial, DWORD flags, CWnd* parent) : m_cc{}, m_parent(parent) {
    m_cc.lStructSize = sizeof m_cc;
    m_cc.rgbResult = initial & 0xFFFFFF;
    m_cc.Flags = flags;
}

INT_PTR CColorDialog::DoModal() {
    if (!kv::wnd::MayOpen("colour dialog")) return IDCANCEL;
    kv::wnd::ColourRequest r;
    r.initial = m_cc.rgbResult;
    r.flags = m_cc.Flags;
    r.owner = m_cc.hwndOwner ? m_cc.hwndOwner : m_parent ? m_parent->m_hWnd : nullptr;
    COLORREF chosen = 0;
    if (kv::wnd::Dialogs().ChooseColour(r, &chosen) != IDOK) return IDCANCEL;
    m_cc.rgbResult = chosen & 0xFFFFFF;
    return IDOK;
}
