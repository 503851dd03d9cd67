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
    ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return (w = FindHostWindow()) != 0; })) << Output();
    // The panel: the button's face in its "off" colour, the body of the module around it.
    ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return PixelAt(w, kButtonX, kButtonY) == kOff; }))
        << std::hex << PixelAt(w, kButtonX, kButtonY) << "\n" << Output();
    const unsigned around = PixelAt(w, 150, 70);
    EXPECT_NE(around, kOff);
    EXPECT_NE(around, kOn);

    // A click lights the button; the next one puts it out.
    Click(w, kButtonX, kButtonY);
    EXPECT_TRUE(kvtest::WaitUntil(60, [&] { return PixelAt(w, kButtonX, kButtonY) == kOn; }))
        << std::hex << PixelAt(w, kButtonX, kButtonY);
    EXPECT_EQ(PixelAt(w, 150, 70), around);
    Click(w, kButtonX, kButtonY);
    EXPECT_TRUE(kvtest::WaitUntil(60, [&] { return PixelAt(w, kButtonX, kButtonY) == kOff; }));
    // A click beside the button changes nothing.
    Click(w, 150, 70);

    CloseWindow(w);
    int status = 0;
    ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return Exited(&status); })) << Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Output();
    const std::string out = Output();
    EXPECT_NE(out.find("editor: window"), std::string::npos) << out;
    EXPECT_NE(out.find("editor: closed"), std::string::npos) << out;
    EXPECT_NE(out.find("automation: 2 changes\n  parameter 0 = 1\n  parameter 0 = 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("played: "), std::string::npos) << out;
}

TEST_F(EditorEndToEnd, WithoutADisplayKvhostSaysSo) {
    std::vector<char*> env = kvtest::EnvironmentWithout("DISPLAY");
    m_pid = kvtest::StartProgram({Host(), "--editor", "--play", "1", Plugin()}, m_output, env.data());
    ASSERT_GT(m_pid, 0);
    int status = 0;
    ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return Exited(&status); })) << Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << Output();
    EXPECT_NE(Output().find("no X display"), std::string::npos) << Output();
}

}  // namespace

int main(int argc, char** argv) { return KvhostSession::Main(argc, argv); }
