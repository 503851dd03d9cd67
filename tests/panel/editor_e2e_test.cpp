// End to end on a real X server (started by tests/wnd/xvfb.sh): kvhost opens the example
// plug-in's editor in a window of its own, with the design playing; clicks injected through
// XTest work its front-panel button, whose face changes colour on the screen, and every click
// reaches the host as the design's parameter 0. Closing the window ends kvhost cleanly.
//
//   editor_e2e_test KVHOST PLUGIN
#include "tests/panel/kvhost_session.h"

namespace {

// The button of the example design: squares (2, 2) to (12, 7) of the panel at 8 pixels per
// square, and the colours of its face.
const int kButtonX = 7 * 8, kButtonY = 4 * 8;
const unsigned kOff = 0x5A5A64, kOn = 0x3CC878;

class EditorEndToEnd : public KvhostSession {};

TEST_F(EditorEndToEnd, ClicksOnTheFrontPanelReachTheDesignAndTheScreen) {
    StartHost();
    Window w = 0;
    ASSERT_TRUE(WaitFor([&] { return (w = FindHostWindow()) != 0; })) << Output();
    // The panel: the button's face in its "off" colour, the body of the module around it.
    ASSERT_TRUE(WaitFor([&] { return PixelAt(w, kButtonX, kButtonY) == kOff; }))
        << std::hex << PixelAt(w, kButtonX, kButtonY) << "\n" << Output();
    const unsigned around = PixelAt(w, 150, 70);
    EXPECT_NE(around, kOff);
    EXPECT_NE(around, kOn);

    // A click lights the button; the next one puts it out.
    Click(w, kButtonX, kButtonY);
    EXPECT_TRUE(WaitFor([&] { return PixelAt(w, kButtonX, kButtonY) == kOn; }))
        << std::hex << PixelAt(w, kButtonX, kButtonY);
    EXPECT_EQ(PixelAt(w, 150, 70), around);
    Click(w, kButtonX, kButtonY);
    EXPECT_TRUE(WaitFor([&] { return PixelAt(w, kButtonX, kButtonY) == kOff; }));
    // A click beside the button changes nothing.
    Click(w, 150, 70);

    CloseWindow(w);
    int status = 0;
    ASSERT_TRUE(WaitFor([&] { return Exited(&status); })) << Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Output();
    const std::string out = Output();
    EXPECT_NE(out.find("editor: window"), std::string::npos) << out;
    EXPECT_NE(out.find("editor: closed"), std::string::npos) << out;
    EXPECT_NE(out.find("automation: 2 changes\n  parameter 0 = 1\n  parameter 0 = 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("played: "), std::string::npos) << out;
}

TEST_F(EditorEndToEnd, WithoutADisplayKvhostSaysSo) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, m_output.c_str(), O_WRONLY | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char* argv[] = {const_cast<char*>(Host().c_str()), const_cast<char*>("--editor"), const_cast<char*>("--play"),
                    const_cast<char*>("1"), const_cast<char*>(Plugin().c_str()), nullptr};
    std::vector<char*> env;
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
    env.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_TRUE(WaitFor([&] { return Exited(&status); })) << Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << Output();
    EXPECT_NE(Output().find("no X display"), std::string::npos) << Output();
}

}  // namespace

int main(int argc, char** argv) { return KvhostSession::Main(argc, argv); }
