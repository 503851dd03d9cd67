// The dialog components: the file and colour dialogs through a scripted provider, the custom
// dialog as a window with a panel inside it, and the tool-tip help.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include "components/gui/Controls.h"
#include "components/gui/Dialogs.h"
#include "platform/widgets/dialogs.h"
#include "tests/guicontrols/gui_fixture.h"

using namespace gt;
using kv::wnd::ScriptedDialogs;

namespace {

void Trigger(CInstBase* c, int in, int id = -1) { c->L2R_TriggerId(id < 0 ? c->NextId() : id, in); }

// An editor window that also records value changes for undo, and applies them when asked.
class RecordingEditor : public EditorWnd {
public:
    void RecordStringChange(CInstBase* c, const CString& oldText, const CString& newText, int value) override {
        log.push_back(oldText.str() + ">" + newText.str());
        EditorWnd::RecordStringChange(c, oldText, newText, value);
    }
    void RecordValueChange(CInstBase*, DWORD oldValue, DWORD newValue, BYTE) override {
        log.push_back(std::to_string(oldValue) + ">" + std::to_string(newValue));
    }
    std::vector<std::string> log;
};

}  // namespace

class DialogTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        kv::wnd::SetDialogProvider(&script);
    }
    void TearDown() override {
        kv::wnd::SetDialogProvider(nullptr);
        GuiTest::TearDown();
    }
    ScriptedDialogs script;
};

TEST_F(DialogTest, TheFileDialogAsksWithItsInputsAndTellsTheAnswer) {
    struct Case {
        const char* what;
        bool linkType, linkTitle;
        int type;
        const char* filter;
        const char* answer;  // null: cancel
        bool open;
        const char* expectFilter;
        const char* expectTitle;
        std::vector<int> fired;
        const char* path;
    } cases[] = {
        {"defaults, cancelled", false, false, 0, "", nullptr, true, "All files (*.*)|*.*||", "Choose File", {2}, "old"},
        {"save with a filter and a title", true, true, 0, "Pictures|*.png||", "/tmp/a.png", false, "Pictures|*.png||",
         "Save it", {0, 1}, "/tmp/a.png"},
        {"open by type 1", true, false, 1, "", "/tmp/b.png", true, "All files (*.*)|*.*||", "Choose File", {0, 1},
         "/tmp/b.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInstBase* dlg = Add(design, 103);
        EXPECT_FALSE(dlg->TriggersOnLink(0));
        CStringArray old;
        old.Add("old");
        dlg->SetValueStrings(old);
        Tap* in = AddTap({PinCode::String, PinCode::Int, PinCode::String});
        Tap* out = AddTap({}, {PinCode::String, PinCode::Trigger, PinCode::Trigger});
        for (int k = 0; k < 3; ++k) Connect(design, dlg, k, out, k);
        Connect(design, in, 0, dlg, 1);
        if (c.linkType) Connect(design, in, 1, dlg, 2);
        if (c.linkTitle) Connect(design, in, 2, dlg, 3);
        in->s[0] = c.filter;
        in->i[1] = c.type;
        in->s[2] = "Save it";
        if (c.answer) script.AnswerFile(c.answer);
        else script.AnswerCancel();
        script.asked.clear();
        out->triggers.clear();
        Trigger(dlg, 0);
        ASSERT_EQ(script.asked.size(), 1u);
        const kv::wnd::FileRequest& r = script.asked[0].file;
        EXPECT_EQ(r.open, c.open);
        EXPECT_EQ(r.title.str(), c.expectTitle);
        EXPECT_EQ(r.filter.str(), c.expectFilter);
        EXPECT_EQ(r.fileName.str(), "filename");
        EXPECT_EQ(r.flags, DWORD(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT));
        EXPECT_EQ(out->Order(), c.fired);
        CString path;
        dlg->GetOutput(0)->R2L_GetString(&path, dlg->NextId(), nullptr);
        EXPECT_EQ(path.str(), c.path);
    }
}

TEST_F(DialogTest, AnEditorRecordsTheChosenPathForUndo) {
    RecordingEditor recording;
    ASSERT_TRUE(recording.Open());
    m_synth->m_pEditorWnd = &recording;
    CInstBase* dlg = Add(design, 103);
    script.AnswerFile("/x/one.txt");
    Trigger(dlg, 0);
    script.AnswerFile("/x/two.txt");
    Trigger(dlg, 0);
    EXPECT_EQ(recording.log, (std::vector<std::string>{">/x/one.txt", "/x/one.txt>/x/two.txt"}));
    CString path;
    dlg->GetOutput(0)->R2L_GetString(&path, dlg->NextId(), nullptr);
    EXPECT_EQ(path.str(), "/x/two.txt");
    m_synth->m_pEditorWnd = &editor;
    recording.DestroyWindow();
}

TEST_F(DialogTest, TheColourDialogKeepsItsColourAndAnswersItWithTheAlpha) {
    auto* dlg = static_cast<CInstColourDialog*>(Add(design, 171));
    Tap* in = AddTap({PinCode::Int, PinCode::Colour});
    Tap* out = AddTap({}, {PinCode::Colour, PinCode::Trigger, PinCode::Trigger});
    for (int k = 0; k < 3; ++k) Connect(design, dlg, k, out, k);
    Connect(design, in, 0, dlg, 1);
    in->i[0] = 128;
    script.AnswerColour(RGB(255, 0, 0));
    Trigger(dlg, 0, 321);
    EXPECT_EQ(out->Order(), (std::vector<int>{1}));
    EXPECT_EQ(out->triggers[0].first, 321) << "with the incoming id";
    EXPECT_EQ(*dlg->GetOutput(0)->R2L_GetColor(dlg->NextId()), 0x80FF0000u);
    // The dialog starts from the colour last answered or set; Cancel keeps the colour.
    script.AnswerCancel();
    script.asked.clear();
    out->triggers.clear();
    Trigger(dlg, 0, 322);
    ASSERT_EQ(script.asked.size(), 1u);
    EXPECT_EQ(script.asked[0].colour.initial, RGB(255, 0, 0));
    EXPECT_EQ(out->Order(), (std::vector<int>{2}));
    EXPECT_EQ(*dlg->GetOutput(0)->R2L_GetColor(dlg->NextId()), 0x80FF0000u);

    // The record: three bytes, red, green and blue.
    dlg->m_chosen = RGB(1, 2, 3);
    EXPECT_EQ(pt::SaveData(dlg), (Bytes{1, 2, 3}));
    ASSERT_TRUE(pt::LoadData(dlg, Bytes{9, 8, 7}, 77));
    EXPECT_EQ(dlg->m_chosen, RGB(9, 8, 7));
    EXPECT_FALSE(pt::LoadData(dlg, Bytes{9, 8}, 77));
    CStringArray undo;
    undo.Add("255");
    dlg->SetValueStrings(undo);
    EXPECT_EQ(dlg->m_chosen, RGB(255, 0, 0));
}

TEST_F(DialogTest, NoDialogOpensAwayFromTheWindowThread) {
    CInstBase* dlg = Add(design, 103);
    Tap* out = AddTap({}, {PinCode::String, PinCode::Trigger, PinCode::Trigger});
    for (int k = 0; k < 3; ++k) Connect(design, dlg, k, out, k);
    kv::wnd::SetDialogProvider(nullptr);
    kv::MessageSink::Clear();
    std::thread worker([&] { Trigger(dlg, 0); });
    worker.join();
    EXPECT_EQ(out->Order(), (std::vector<int>{2})) << "answered as cancelled";
    EXPECT_FALSE(kv::MessageSink::Messages().empty());
    // Nor does a custom dialog.
    auto* custom = static_cast<CInstCustomDialog*>(Add(design, 285));
    kv::MessageSink::Clear();
    std::thread other([&] { Trigger(custom, 3); });
    other.join();
    EXPECT_EQ(Headless::ScriptLeft(), 0u);
    EXPECT_EQ(m_synth->m_pCustomDlg, nullptr);
    EXPECT_NE(Messages().find("window thread"), std::string::npos);
}

class CustomDialogTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        editor.ShowWindow(SW_HIDE);  // a borderless window would lie above the dialog
        dlg = static_cast<CInstCustomDialog*>(Add(design, 285));
        sizes = AddTap({PinCode::Float, PinCode::Float});
        sizes->f[0] = 20;
        sizes->f[1] = 10;
        Connect(design, sizes, 0, dlg, 0);
        Connect(design, sizes, 1, dlg, 1);
        probe = AddProbe(design);
        probe->area = CAreaF{2, 2, 4, 3};
        probe->fill = 0xFF00A000;
        Connect(design, dlg, 0, probe, 0);
    }
    HWND Window() { return dlg->m_pDialog ? dlg->m_pDialog->m_hWnd : nullptr; }

    CInstCustomDialog* dlg = nullptr;
    Tap* sizes = nullptr;
    pt::Probe* probe = nullptr;
};

TEST_F(CustomDialogTest, ItShowsThePanelAndSendsItTheMouse) {
    bool ran = false;
    Headless::Script([&] {
        ran = true;
        ASSERT_NE(Window(), nullptr);
        EXPECT_EQ(m_synth->m_pCustomDlg, dlg->m_pDialog);
        CRect client;
        dlg->m_pDialog->GetClientRect(&client);
        EXPECT_EQ(client.Width(), 160);
        EXPECT_EQ(client.Height(), 80);
        kv::wnd::Pump();
        EXPECT_EQ(Headless::Pixel(Window(), 30, 30), 0xFF00A000u) << "the view drawn at 8 pixels a square";
        EXPECT_NE(Headless::Pixel(Window(), 100, 70), 0xFF00A000u);

        // Over empty space: press and release; over the probe: press, drag, release.
        Headless::MouseDown(Window(), 0, 100, 70);
        Headless::MouseUp(Window(), 0, 100, 70);
        Headless::MouseDown(Window(), 0, 20, 36);
        Headless::MouseMove(Window(), 60, 40);
        Headless::MouseMove(Window(), 200, 200);
        Headless::MouseUp(Window(), 0, 200, 200);
    });
    Trigger(dlg, 3);
    EXPECT_TRUE(ran);
    EXPECT_EQ(dlg->m_pDialog, nullptr);
    EXPECT_EQ(m_synth->m_pCustomDlg, nullptr);
    std::vector<int> codes;
    for (const auto& m : probe->mice)
        if (m.code != 3) codes.push_back(m.code);
    EXPECT_EQ(codes, (std::vector<int>{0, 1, 0, 4, 4, 2}));
    bool found = false;
    for (const auto& m : probe->mice)
        if (m.code == 0 && m.x == 2.5f && m.y == 4.5f) found = true;
    EXPECT_TRUE(found) << "a click at pixel (20, 36) is grid point (2.5, 4.5)";
}

TEST_F(CustomDialogTest, HideEndsItAndAnEditOpensInsideIt) {
    auto* edit = static_cast<CInstEditControl*>(Add(design, 193));
    Connect(design, probe, 0, edit, 0);
    Connect(design, Text(design, "1,6,8,2"), 0, edit, 1);
    Headless::Script([&] {
        ASSERT_NE(Window(), nullptr);
        Headless::Click(Window(), 0, 20, 55);
        CWnd* box = dlg->m_pDialog->GetDlgItem(4);
        ASSERT_NE(box, nullptr) << "the edit's parent is the dialog";
        EXPECT_EQ(ChildRect(*dlg->m_pDialog, 4), CRect(9, 49, 8 + 64 - 1, 48 + 16 - 1));
        Headless::Type("hi");
        Press(VK_RETURN, "\r");
        EXPECT_EQ(dlg->m_pDialog->GetDlgItem(4), nullptr);
        Trigger(dlg, 4);
    });
    Headless::Script([&] { ADD_FAILURE() << "Hide ended the dialog"; });
    Trigger(dlg, 3);
    EXPECT_EQ(edit->m_text.str(), "hi");
    EXPECT_EQ(Headless::ScriptLeft(), 1u);
}

// A redraw asked for on another thread while the dialog is up (a chain that the audio thread
// runs reaching the dialog's panel, or the engine's own request) touches no window on that
// thread: the dialog's loop makes it, and shows what changed.
TEST_F(CustomDialogTest, ARedrawAskedOnAnotherThreadIsMadeByTheDialogsLoop) {
    const BYTE mode = g_bPluginMode;
    g_bPluginMode = 1;  // the engine queues its editor's redraws, as in a plug-in
    struct Way {
        const char* name;
        Gdiplus::ARGB colour;
        std::function<void()> ask;
    };
    const std::vector<Way> ways = {
        {"a chain reaching the dialog's view", 0xFFC00000, [&] { dlg->R2L_Redraw(dlg->NextId(), 0); }},
        {"the engine's redraw request", 0xFF0000C0, [&] { m_synth->RequestRedraw(nullptr, 0, nullptr, 0); }},
    };
    size_t at = 0;
    std::chrono::steady_clock::time_point askedAt;
    bool asked = false;
    std::vector<std::string> shown;
    std::function<void()> step = [&] {
        if (at == ways.size()) return;  // the script runs out: the dialog is cancelled
        const Way& way = ways[at];
        if (!asked) {
            std::thread other([&] {
                SynthLock lock;
                probe->fill = way.colour;
                way.ask();
            });
            other.join();
            CRect dirty;
            EXPECT_FALSE(dlg->m_pDialog->GetUpdateRect(&dirty)) << way.name << ": the other thread invalidated the window";
            asked = true;
            askedAt = std::chrono::steady_clock::now();
        } else if (Headless::Pixel(Window(), 30, 30) == way.colour) {
            shown.push_back(way.name);
            at++;
            asked = false;
        } else if (std::chrono::steady_clock::now() - askedAt > std::chrono::seconds(60)) {
            at++;  // not shown within a minute: the next way
            asked = false;
        }
        Headless::Script(step);
    };
    Headless::Script(step);
    {
        SynthLock lock;  // as the window thread's click that opens it holds the lock
        Trigger(dlg, 3);
    }
    g_bPluginMode = mode;
    EXPECT_EQ(shown, (std::vector<std::string>{ways[0].name, ways[1].name})) << "the dialog did not show every redraw";
    EXPECT_EQ(m_synth->m_pCustomDlg, nullptr);
}

// The dialog opens, shows and closes again and again while another thread, as the audio thread
// does when its chains reach the dialog's panel, asks for redraws all the time: the dialog's
// windows are made and taken down meanwhile, and nothing but this thread touches them (the
// sanitizer and thread-checker runs hold this test to it). Each time it is up, the dialog's loop
// waits (with a bound) until the other thread has asked at least once since it opened, so that
// every opening has a request made while its windows are up, however the threads are scheduled
// (an opening that waited a minute in vain fails the test, and the later ones do not wait).
TEST_F(CustomDialogTest, ItOpensAndClosesWhileAnotherThreadAsksForRedraws) {
    const BYTE mode = g_bPluginMode;
    g_bPluginMode = 1;
    std::atomic<bool> stop{false};
    std::atomic<int> asked{0};
    std::thread audio([&] {
        while (!stop.load()) {
            {
                SynthLock lock;
                dlg->R2L_Redraw(dlg->NextId(), 0);
                m_synth->RequestRedraw(nullptr, 0, nullptr, 0);
            }
            asked++;
            std::this_thread::yield();
        }
    });
    const int kOpenings = 20;
    int shownOpen = 0, askedWhileUp = 0;
    bool waitedOut = false;  // once an opening waited a minute in vain, the others do not wait
    for (int k = 0; k < kOpenings; k++) {
        int atOpen = -1, rounds = 0;
        bool seen = false;
        const auto opened = std::chrono::steady_clock::now();
        std::function<void()> step = [&] {
            // The first step runs with the dialog up: the requests counted from here on were made
            // while it was. A few rounds more after one, so that its loop serves it.
            if (atOpen < 0) atOpen = asked.load();
            if (!seen && asked.load() > atOpen) {
                seen = true;
                askedWhileUp++;
            }
            if (!seen) {
                if (waitedOut || std::chrono::steady_clock::now() - opened > std::chrono::seconds(60)) {
                    waitedOut = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the loop lets the lock go
                Headless::Script(step);
            } else if (++rounds < 3) {
                Headless::Script(step);
            }
        };
        Headless::Script(step);
        const size_t draws = probe->draws.size();
        {
            SynthLock lock;  // as the window thread's click that opens it holds the lock
            Trigger(dlg, 3);
        }
        if (probe->draws.size() > draws) shownOpen++;
        EXPECT_EQ(m_synth->m_pCustomDlg, nullptr);
    }
    stop = true;
    audio.join();
    g_bPluginMode = mode;
    EXPECT_EQ(shownOpen, kOpenings) << "the dialog did not draw its panel each time it opened";
    EXPECT_EQ(askedWhileUp, kOpenings) << "the other thread got no redraw asked while the dialog was up (waited a "
                                          "minute each time): the dialog's loop held the engine lock";
}

TEST_F(GuiTest, TooltipHelpGivesTheModuleItsText) {
    CInstBase* help = Add(design, 170);
    EXPECT_FALSE(help->TriggersOnLink(0));
    Connect(design, Text(design, "Title\\nFirst paragraph.\\nSecond."), 0, help, 0);
    EXPECT_EQ(static_cast<CInstTooltipHelp*>(help)->GetHelpText().str(), "Title\\nFirst paragraph.\\nSecond.");
    EXPECT_EQ(design->GetTooltipText().str(), "Title\nFirst paragraph.\nSecond.");
}
