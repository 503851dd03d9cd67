// The common dialogs (open file, save file, choose colour) and questions with OK and Cancel,
// behind a provider: the window system's dialogs drawn with our own controls, or a scripted
// provider for tests.
//
// A modal dialog opens only on the window thread (the thread that started the window layer: none
// before it starts), and the window system's provider only with a display. Otherwise the dialog
// is not shown: its answer is IDCANCEL and a message saying so goes to the message sink.
// Questions always reach the sink as well, whoever answers them.
#pragma once
#include <deque>
#include <string>
#include <vector>
#include "platform/widgets/controls.h"
#include "platform/win/msgpresenter.h"

enum : DWORD {
    OFN_READONLY = 0x00000001, OFN_OVERWRITEPROMPT = 0x00000002, OFN_HIDEREADONLY = 0x00000004,
    OFN_NOCHANGEDIR = 0x00000008, OFN_PATHMUSTEXIST = 0x00000800, OFN_FILEMUSTEXIST = 0x00001000
};

struct OPENFILENAME {
    DWORD lStructSize;
    HWND hwndOwner;
    LPCTSTR lpstrFilter;  // "description\0pattern\0...\0\0"
    DWORD nFilterIndex;   // from 1
    LPTSTR lpstrFile;
    DWORD nMaxFile;
    LPCTSTR lpstrInitialDir;
    LPCTSTR lpstrTitle;
    DWORD Flags;
    LPCTSTR lpstrDefExt;
};

enum : DWORD { CC_RGBINIT = 0x00000001, CC_FULLOPEN = 0x00000002 };

struct CHOOSECOLOR {
    DWORD lStructSize;
    HWND hwndOwner;
    COLORREF rgbResult;
    DWORD Flags;
};

namespace kv {
namespace wnd {

struct FileRequest {
    bool open = true;
    CString title;           // empty: "Open" or "Save As"
    CString filter;          // "description|pattern;pattern|...||"; empty shows every file
    int filterIndex = 1;     // from 1
    CString fileName;        // the name (or path) the dialog starts with
    CString initialDir;      // empty: the working folder
    CString defaultExt;      // added to a name without an extension
    DWORD flags = 0;         // OFN_*
    HWND owner = nullptr;
};

struct ColourRequest {
    COLORREF initial = 0;
    DWORD flags = 0;
    HWND owner = nullptr;
};

// What answers the dialogs. Each call answers IDOK with its result, or IDCANCEL.
class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    // A path in the file system's own bytes.
    virtual int ChooseFile(const FileRequest& request, CString* path) = 0;
    virtual int ChooseColour(const ColourRequest& request, COLORREF* colour) = 0;
    // MB_OK, MB_OKCANCEL, MB_YESNO or MB_YESNOCANCEL: IDOK, IDCANCEL, IDYES or IDNO.
    virtual int Ask(const char* text, const char* caption, UINT type, HWND owner) = 0;
};

// The provider in use; null puts back the window system's.
void SetDialogProvider(DialogProvider* provider);
DialogProvider& Dialogs();
// The window system's provider.
DialogProvider& WindowDialogs();

// A question for the user: recorded by the message sink, answered by the provider (the refusal
// below when no dialog may open).
int AskUser(const char* text, const char* caption, UINT type, HWND owner = nullptr);
// The presenter that shows message boxes on the screen (registered as the process's presenter
// when this layer is linked in; see platform/win/msgpresenter.h).
MessagePresenter ScreenMessagePresenter();
// The answer of a question that nobody saw: IDOK for MB_OK, IDNO for MB_YESNO, else IDCANCEL.
int RefusedAnswer(UINT type);

// The dialogs of the window system's provider, run whatever the back end is (the headless one's
// script plays the user in tests).
int RunFileDialog(const FileRequest& request, CString* path);
int RunColourDialog(const ColourRequest& request, COLORREF* colour);
int RunMessageBox(const char* text, const char* caption, UINT type, HWND owner);

// Before a save dialog answers with a file that exists, and the request asks for it
// (OFN_OVERWRITEPROMPT), the user confirms the overwrite; false when not.
bool ConfirmOverwrite(const FileRequest& request, const CString& path);

// The provider for tests: answers come from a script, in order; a request with no answer left
// is cancelled. It records what it was asked.
class ScriptedDialogs : public DialogProvider {
public:
    struct Asked {
        enum Kind { File, Colour, Question } kind;
        FileRequest file;
        ColourRequest colour;
        std::string text, caption;
        UINT type;
    };
    void AnswerFile(const char* path);  // a save dialog confirms an overwrite through Ask
    void AnswerColour(COLORREF colour);
    void AnswerQuestion(int id);
    void AnswerCancel();
    int ChooseFile(const FileRequest& request, CString* path) override;
    int ChooseColour(const ColourRequest& request, COLORREF* colour) override;
    int Ask(const char* text, const char* caption, UINT type, HWND owner) override;
    std::vector<Asked> asked;
    size_t Left() const { return m_answers.size(); }

private:
    struct Answer {
        Asked::Kind kind;
        bool cancel;
        std::string path;
        COLORREF colour;
        int id;
    };
    bool Next(Asked::Kind kind, Answer* answer);
    std::deque<Answer> m_answers;
};

}  // namespace wnd
}  // namespace kv

// The file dialog. The filter is "description|pattern;pattern|...||"; after DoModal answers
// IDOK the chosen path is there.
class CFileDialog : public CCmdTarget {
public:
    CFileDialog(BOOL openFileDialog, LPCTSTR defaultExt = nullptr, LPCTSTR fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR filter = nullptr, CWnd* parent = nullptr);
    virtual INT_PTR DoModal();
    CString GetPathName() const { return m_path; }
    CString GetFileName() const;
    CString GetFileExt() const;
    CString GetFileTitle() const;
    CString GetFolderPath() const;
    OPENFILENAME m_ofn;

private:
    BOOL m_open;
    CString m_defaultExt, m_fileName, m_filter, m_path;
    CWnd* m_parent;
};

class CColorDialog : public CCmdTarget {
public:
    explicit CColorDialog(COLORREF initial = 0, DWORD flags = 0, CWnd* parent = nullptr);
    virtual INT_PTR DoModal();
    COLORREF GetColor() const { return m_cc.rgbResult; }
    void SetCurrentColor(COLORREF colour) { m_cc.rgbResult = colour; }
    CHOOSECOLOR m_cc;

private:
    CWnd* m_parent;
};
