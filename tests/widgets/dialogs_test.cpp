// The dialogs: the scripted provider through the MFC-shaped classes, the guard of the window
// system's provider, and the dialog windows themselves driven on the headless back end.
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include "platform/widgets/dialogs.h"
#include "platform/x11/windowing.h"
#include "tests/widgets/fixture.h"

namespace {

using kv::wnd::ScriptedDialogs;

// Looks for a part of the text in any message kept so far, so an earlier message can satisfy a
// later check unless the sink is cleared between them.
bool SinkHas(const std::string& part) {
    for (const std::string& m : kv::MessageSink::Messages())
        if (m.find(part) != std::string::npos) return true;
    return false;
}

// A folder of its own with a few files, gone with the test.
class Folder {
public:
    Folder() {
        // mkdtemp writes the generated name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/kvdlgXXXXXX";
        path = mkdtemp(pattern);
        // The names are chosen for the listing tests: one that fails the *.wav filter, one with
        // its extension in capitals, and one that starts with a dot.
        for (const char* f : {"a.txt", "b.wav", "C.WAV", ".hidden"}) std::ofstream(path + "/" + f) << "x";
        mkdir((path + "/sub").c_str(), 0700);
        std::ofstream(path + "/sub/inner.wav") << "x";
    }
    ~Folder() { system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

class DialogTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        host.ShowWindow(SW_HIDE);  // a borderless window lies above the dialogs' frames
        kv::wnd::SetDialogProvider(&script);
    }
    // Takes the provider away before the fixture is destroyed, since the window layer was given
    // the address of the script member.
    void TearDown() override {
        kv::wnd::SetDialogProvider(nullptr);
        WidgetTest::TearDown();
    }
    ScriptedDialogs script;
};

TEST_F(DialogTest, TheFileDialogAsksTheProviderWithTheCallersRequest) {
    CFileDialog dlg(TRUE, nullptr, "filename", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "All files (*.*)|*.*||");
    dlg.m_ofn.lpstrTitle = "Choose File";
    script.AnswerFile("/data/one.wav");
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPathName(), "/data/one.wav");
    EXPECT_EQ(dlg.GetFileName(), "one.wav");
    EXPECT_EQ(dlg.GetFileExt(), "wav");
    EXPECT_EQ(dlg.GetFileTitle(), "one");
    EXPECT_EQ(dlg.GetFolderPath(), "/data");
    ASSERT_EQ(script.asked.size(), 1u);
    // Refers into the script's record of requests, so it is used only before the next DoModal can
    // add to that record.
    const kv::wnd::FileRequest& r = script.asked[0].file;
    EXPECT_TRUE(r.open);
    EXPECT_EQ(r.title, "Choose File");
    EXPECT_EQ(r.filter, "All files (*.*)|*.*||");
    EXPECT_EQ(r.fileName, "filename");
    // OFN_HIDEREADONLY is 4 and OFN_OVERWRITEPROMPT is 2, so 6 means the caller's flags arrive
    // with nothing added or lost.
    EXPECT_EQ(r.flags, DWORD(6));
    // Cancelled: the path stays as it was; with nothing scripted the user cancels too.
    script.AnswerCancel();
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.GetPathName(), "/data/one.wav");
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(DialogTest, SavingOverAFileThatExistsAsksFirst) {
    Folder folder;
    std::string existing = folder.path + "/a.txt", fresh = folder.path + "/new.txt";
    // Yes keeps the first path. No brings the file dialog back, and it then takes the second
    // scripted path.
    struct Case {
        int answer;
        const char* expect;  // which path comes back
    } cases[] = {{IDYES, "existing"}, {IDNO, "fresh"}};
    for (const Case& c : cases) {
        // A new script for each case, because a Yes leaves the answer with the fresh path unused
        // and it would otherwise go to the next case.
        script = ScriptedDialogs();
        CFileDialog dlg(FALSE, nullptr, nullptr, OFN_OVERWRITEPROMPT, nullptr);
        script.AnswerFile(existing.c_str());
        script.AnswerQuestion(c.answer);
        script.AnswerFile(fresh.c_str());
        ASSERT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.GetPathName(), std::string(c.expect) == "existing" ? existing : fresh);
        // Yes gives two requests, the file and the question; No gives three, as the file is asked
        // for again. In both, the question is at index 1.
        ASSERT_GE(script.asked.size(), 2u);
        EXPECT_EQ(script.asked[1].kind, ScriptedDialogs::Asked::Question);
        EXPECT_EQ(script.asked[1].text, "a.txt already exists.\nDo you want to replace it?");
        // The low four bits hold the button set; the mask drops icon and default button flags.
        EXPECT_EQ(script.asked[1].type & 0xF, UINT(MB_YESNO));
    }
    // Without the flag, or for opening, nobody is asked.
    script = ScriptedDialogs();
    CFileDialog quiet(FALSE, nullptr, nullptr, 0, nullptr);
    script.AnswerFile(existing.c_str());
    EXPECT_EQ(quiet.DoModal(), IDOK);
    // The file exists here as well, so the single request shows that the missing flag alone keeps
    // the question away.
    EXPECT_EQ(script.asked.size(), 1u);
}

TEST_F(DialogTest, TheColourDialogStartsFromTheGivenColour) {
    CColorDialog dlg(RGB(1, 2, 3));
    script.AnswerColour(RGB(255, 0, 0));
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetColor(), RGB(255, 0, 0));
    EXPECT_EQ(script.asked[0].colour.initial, RGB(1, 2, 3));
    script.AnswerCancel();
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // Cancelling keeps the colour chosen before; it goes back neither to the initial one nor to
    // black.
    EXPECT_EQ(dlg.GetColor(), RGB(255, 0, 0));
}

TEST_F(DialogTest, NoDialogOpensOffTheWindowThread) {
    script.AnswerFile("/x");
    script.AnswerColour(RGB(9, 9, 9));
    // Starts at 0, which is not IDCANCEL, so the checks below can pass only if the calls really
    // returned a cancel.
    INT_PTR file = 0, colour = 0;
    int asked = 0;
    std::thread audio([&] {
        CFileDialog f(TRUE);
        file = f.DoModal();
        CColorDialog c;
        colour = c.DoModal();
        asked = kv::wnd::AskUser("Replace it?", "Save", MB_OKCANCEL);
    });
    // The join makes the thread's results and the script's state settled before they are read
    // here.
    audio.join();
    EXPECT_EQ(file, IDCANCEL);
    EXPECT_EQ(colour, IDCANCEL);
    EXPECT_EQ(asked, IDCANCEL);
    EXPECT_TRUE(script.asked.empty());  // the provider was never asked
    // Both scripted answers are still waiting, so the refusal came before the provider could use
    // one.
    EXPECT_EQ(script.Left(), 2u);
    EXPECT_TRUE(SinkHas("The file dialog is shown only by the window thread"));
    EXPECT_TRUE(SinkHas("Replace it?"));
    // Before the window layer starts there is no window thread at all.
    kv::wnd::Shutdown();
    // Without this, the same message from the thread above would satisfy the check that follows.
    kv::MessageSink::Clear();
    CFileDialog early(TRUE);
    EXPECT_EQ(early.DoModal(), IDCANCEL);
    EXPECT_TRUE(SinkHas("The file dialog is shown only by the window thread"));
    EXPECT_EQ(script.Left(), 2u);
}

// Built on WidgetTest and not DialogTest, so no scripted provider is set and the calls reach the
// window system's own.
TEST_F(WidgetTest, WithoutADisplayTheWindowSystemsDialogsAreCancelledAndSaySo) {
    ASSERT_FALSE(kv::wnd::HasDisplay());
    CFileDialog file(TRUE);
    EXPECT_EQ(file.DoModal(), IDCANCEL);
    EXPECT_TRUE(SinkHas("The file dialog cannot be shown without a display; it was cancelled."));
    CColorDialog colour;
    EXPECT_EQ(colour.DoModal(), IDCANCEL);
    EXPECT_TRUE(SinkHas("The colour dialog cannot be shown without a display"));
    // With nobody to ask, a box answers with its refusing button: No for Yes/No, and Cancel where
    // there is one. MB_OK has only OK to give.
    struct Case {
        UINT type;
        int answer;
    } cases[] = {{MB_OK, IDOK}, {MB_OKCANCEL, IDCANCEL}, {MB_YESNO, IDNO}, {MB_YESNOCANCEL, IDCANCEL}};
    for (const Case& c : cases) EXPECT_EQ(kv::wnd::AskUser("Question?", "Title", c.type), c.answer);
    EXPECT_TRUE(SinkHas("Question?"));
}

// --- The dialog windows, driven by the headless script --------------------------------------------

// The controls of the file dialog, by their ids.
enum { kFolderEdit = 10, kUp, kList, kName, kTypes };

// Drives the real file window through RunFileDialog, while the inherited script still answers the
// message boxes that window raises. Scripts run while the dialog is open, so they mostly gather
// results, and the checks come after it closes.
class FileWindowTest : public DialogTest {
protected:
    // Finds the dialog as the parent of the focused control, so it works only while one of the
    // dialog's direct children has the focus.
    CDialog* Dlg() { return dynamic_cast<CDialog*>(CWnd::GetFocus()->GetParent()); }
    CListBox* List() { return dynamic_cast<CListBox*>(Dlg()->GetDlgItem(kList)); }
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        CListBox* l = List();
        for (int i = 0; i < l->GetCount(); ++i) {
            CString t;
            l->GetText(i, t);
            rows.push_back(t.str());
        }
        return rows;
    }
    // Gives the row's index, or LB_ERR if the text is not listed. Folders are listed with a slash
    // at the end, so pass "sub/" and not "sub".
    int Row(const char* text) { return List()->FindStringExact(-1, text); }
    // The clock moves before the pair and not between the clicks, so these two form a double click
    // and neither joins an earlier click. The top index is subtracted because y counts from the
    // first visible row.
    void DoubleClickRow(int row) {
        CListBox* l = List();
        int y = (row - l->GetTopIndex()) * l->GetItemHeight() + 4;
        Headless::Advance(1000);
        Headless::Click(l->m_hWnd, 0, 20, y);
        Headless::Click(l->m_hWnd, 0, 20, y);
    }
    // Puts the focus in the name field as well, so that a Return pressed next acts on the new
    // name. Setting the text replaces what was there.
    void SetName(const char* text) {
        CWnd* name = Dlg()->GetDlgItem(kName);
        name->SetFocus();
        name->SetWindowText(text);
    }
    Folder folder;
};

TEST_F(FileWindowTest, BrowsesFoldersByFilterAndChoosesAFile) {
    kv::wnd::FileRequest r;
    // Each filter is a description and a pattern divided by bars, and an empty part ends the list.
    // The first pair is in force when the dialog opens.
    r.filter = "Sounds (*.wav)|*.wav|All files (*.*)|*.*||";
    r.initialDir = folder.path.c_str();
    std::vector<std::string> sounds, all, inner;
    std::string typed;
    Headless::Script([&] {
        sounds = Rows();
        CComboBox* types = dynamic_cast<CComboBox*>(Dlg()->GetDlgItem(kTypes));
        types->SetFocus();
        // On a closed drop list, Down picks the next type at once, and the rows are expected to
        // follow without any other step.
        Press(VK_DOWN);  // "All files"
        all = Rows();
        DoubleClickRow(Row("sub/"));
        inner = Rows();
        Dlg()->GetDlgItem(kUp)->SendMessage(BM_CLICK);
        Headless::Advance(1000);
        // A single click, which must put the name in the edit field without closing the dialog.
        // The y is not corrected for scrolling, so it relies on the short list standing at its
        // top.
        Headless::Click(List()->m_hWnd, 0, 20, Row("a.txt") * List()->GetItemHeight() + 4);
        CString t;
        Dlg()->GetDlgItem(kName)->GetWindowText(t);
        typed = t.str();
        Dlg()->GetDlgItem(kName)->SetFocus();
        Press(VK_RETURN, "", "\r");
    });
    CString path;
    ASSERT_EQ(kv::wnd::RunFileDialog(r, &path), IDOK);
    // The pattern ignores case, so C.WAV is listed, while a.txt is filtered out. Folders are shown
    // whatever the filter and come before the files.
    EXPECT_EQ(sounds, (std::vector<std::string>{"sub/", "b.wav", "C.WAV"}));  // no hidden files
    EXPECT_EQ(all, (std::vector<std::string>{"sub/", "a.txt", "b.wav", "C.WAV"}));
    EXPECT_EQ(inner, (std::vector<std::string>{"inner.wav"}));
    EXPECT_EQ(typed, "a.txt");
    EXPECT_EQ(path, (folder.path + "/a.txt").c_str());
}

TEST_F(FileWindowTest, SavingAddsTheExtensionAndAsksBeforeReplacing) {
    kv::wnd::FileRequest r;
    r.open = false;
    r.initialDir = folder.path.c_str();
    r.defaultExt = "wav";
    r.flags = OFN_OVERWRITEPROMPT;
    // The replace question goes through the dialog provider and not a window of its own, so it is
    // answered from here and leaves its text in the record.
    script.AnswerQuestion(IDNO);  // "b.wav already exists": no
    bool stayed = false;
    Headless::Script([&] {
        // With the default extension "b" becomes b.wav, which exists, so Return raises the
        // question. The No must leave the dialog open for another name.
        SetName("b");
        Press(VK_RETURN, "", "\r");
        stayed = Dlg() != nullptr;
        SetName("fresh");
        Press(VK_RETURN, "", "\r");
    });
    CString path;
    ASSERT_EQ(kv::wnd::RunFileDialog(r, &path), IDOK);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(path, (folder.path + "/fresh.wav").c_str());
    // Only b.wav was asked about; fresh.wav does not exist and is accepted at once.
    ASSERT_EQ(script.asked.size(), 1u);
    EXPECT_EQ(script.asked[0].text, "b.wav already exists.\nDo you want to replace it?");
}

TEST_F(FileWindowTest, AFileThatMustExistIsCheckedAndAFolderNameIsEntered) {
    kv::wnd::FileRequest r;
    r.initialDir = folder.path.c_str();
    r.flags = OFN_FILEMUSTEXIST;
    std::string folderAfter;
    Headless::Script([&] {
        SetName("missing.txt");
        // The file is missing, so the user is told and the dialog stays open instead of returning
        // the path.
        Press(VK_RETURN, "", "\r");
        SetName("sub");
        // "sub" names a folder, so Return goes into it and does not choose it. Escape must then
        // end the dialog, which is still open.
        Press(VK_RETURN, "", "\r");
        CString f;
        Dlg()->GetDlgItem(kFolderEdit)->GetWindowText(f);
        folderAfter = f.str();
        Press(VK_ESCAPE);
    });
    CString path;
    EXPECT_EQ(kv::wnd::RunFileDialog(r, &path), IDCANCEL);
    ASSERT_EQ(script.asked.size(), 1u);
    EXPECT_NE(script.asked[0].text.find("missing.txt\nThe file was not found."), std::string::npos);
    EXPECT_EQ(folderAfter, folder.path + "/sub");
}

TEST_F(WidgetTest, TheColourWindowTakesASwatchOrTypedValues) {
    host.ShowWindow(SW_HIDE);
    kv::wnd::ColourRequest r;
    r.initial = RGB(10, 20, 30);
    std::string shown;
    Headless::Script([&] {
        CDialog* dlg = dynamic_cast<CDialog*>(CWnd::GetFocus()->GetParent());
        CString red;
        // Control 32 is the field for red and 34 the one for blue. Red should open showing 10,
        // from the initial RGB(10, 20, 30).
        dlg->GetDlgItem(32)->GetWindowText(red);
        shown = red.str();
        // The last swatch of the first row, then a typed blue.
        CWnd* swatches = dlg->GetDlgItem(30);
        // The x is a margin of 3, seven swatches at 30 pixels each and 5 more to land inside the
        // eighth: 3 + 210 + 5 = 218.
        Headless::Click(swatches->m_hWnd, 0, 3 + 7 * 30 + 5, 3 + 5);
        CWnd* blue = dlg->GetDlgItem(34);
        blue->SetFocus();
        // Selects the whole field, so the typed 7 replaces the swatch's blue value and is not
        // added to its digits.
        blue->SendMessage(EM_SETSEL, 0, -1);
        Headless::Type("7");
        Press(VK_RETURN, "", "\r");
    });
    COLORREF chosen = 0;
    ASSERT_EQ(kv::wnd::RunColourDialog(r, &chosen), IDOK);
    EXPECT_EQ(shown, "10");
    COLORREF swatch = chosen;
    EXPECT_EQ(GetBValue(swatch), 7);
    EXPECT_NE(GetRValue(swatch) | GetGValue(swatch), 0);
    Headless::Script([] { Press(VK_ESCAPE); });
    EXPECT_EQ(kv::wnd::RunColourDialog(r, &chosen), IDCANCEL);
}

TEST_F(WidgetTest, MessageBoxesAnswerWithTheirButtons) {
    host.ShowWindow(SW_HIDE);
    // Each case pairs a button set with the user's keys and the button expected to answer. Return
    // presses the focused button, so one Tab moves from Yes to No. Escape on a box with only OK
    // answers IDOK.
    struct Case {
        UINT type;
        std::function<void()> user;
        int answer;
    } cases[] = {
        {MB_OKCANCEL, [] { Press(VK_RETURN, "", "\r"); }, IDOK},
        {MB_OKCANCEL, [] { Press(VK_ESCAPE); }, IDCANCEL},
        {MB_YESNO, [] { Press(VK_TAB), Press(VK_RETURN, "", "\r"); }, IDNO},
        {MB_YESNO, [] { Press(VK_ESCAPE); }, IDNO},  // Esc does nothing; the script ends it as refused
        {MB_OK, [] { Press(VK_ESCAPE); }, IDOK},
    };
    for (const Case& c : cases) {
        Headless::Script(c.user);
        EXPECT_EQ(kv::wnd::RunMessageBox("A question\nof two lines?", "Title", c.type, nullptr), c.answer);
    }
    // A click on a button answers too; a long text makes the box wider and taller.
    CRect small, large;
    // The box exists only while RunMessageBox is running, so its size has to be read from inside
    // the script. The focused control is the first button, OK, which the click presses.
    Headless::Script([&] {
        CWnd::GetFocus()->GetParent()->GetClientRect(small);
        Headless::Click(CWnd::GetFocus()->m_hWnd, 0, 5, 5);
    });
    EXPECT_EQ(kv::wnd::RunMessageBox("Short.", "", MB_OKCANCEL, nullptr), IDOK);
    Headless::Script([&] {
        CWnd::GetFocus()->GetParent()->GetClientRect(large);
        Press(VK_ESCAPE);
    });
    std::string text(600, 'x');
    // Puts a space at 5, 14, 23 and so on, which leaves words of eight letters, so the text has
    // places to wrap.
    for (size_t i = 5; i < text.size(); i += 9) text[i] = ' ';
    kv::wnd::RunMessageBox(text.c_str(), "", MB_OKCANCEL, nullptr);
    EXPECT_GT(large.Width(), small.Width());
    // The margin of 40 pixels asks for growth by more than a trifle, so the long text must really
    // take up several lines.
    EXPECT_GT(large.Height(), small.Height() + 40);
}

}  // namespace
