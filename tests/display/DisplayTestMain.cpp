// The main of the tests that need a real display: each test process starts its own X server and
// window manager (PrivateDisplay) before the program's application object is made on it. Where no
// X server can start, the application is made offscreen and every test skips, saying why. Listing
// the tests starts nothing.
// Built with MAVREL_TESTS_ON_WAYLAND (wayland_tests), it starts on that display its own weston, whose
// X11 back end makes one window of the display its screen and the display's keyboard its seat's, and
// makes the application on weston: xdotool types into weston's window as a keyboard types, and weston
// decides which of the program's surfaces gets the keys, as on a Wayland desktop. Where no compositor
// can start, the application is made offscreen and every test skips, saying why.

#include "DisplayRig.h"

#include "shell/QvApplication.h"
#include "support/PerTestSetUp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

#ifdef MAVREL_TESTS_ON_WAYLAND
constexpr bool kOnWayland = true;
#else
constexpr bool kOnWayland = false;
#endif

std::unique_ptr<mavrel::test::PrivateDisplay>& StartedDisplay()
{
    static std::unique_ptr<mavrel::test::PrivateDisplay> display;
    return display;
}

} // namespace

const mavrel::test::PrivateDisplay* mavrel::test::TestDisplay()
{
    return StartedDisplay().get();
}

int main(int argc, char** argv)
{
    mavrel::test::PrepareTestProcess(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests)) {
        StartedDisplay() = std::make_unique<mavrel::test::PrivateDisplay>();
        // The shell the program's own Wayland test runs it under: every window it maps takes the
        // keyboard, and a window that goes gives it to no one.
        if (kOnWayland && StartedDisplay()->started())
            StartedDisplay()->startCompositor("kiosk-shell.so");
    }
    // The display's own: whatever the environment names (the developer's desktop, offscreen) is
    // not used.
    const mavrel::test::PrivateDisplay* display = StartedDisplay().get();
    const bool onDisplay = display != nullptr && (kOnWayland ? display->compositorStarted() : display->serverStarted());
    setenv("QT_QPA_PLATFORM", !onDisplay ? "offscreen" : kOnWayland ? "wayland" : "xcb", 1);
    auto* application = new QvApplication(argc, argv);
    const int result = RUN_ALL_TESTS();
    delete application;
    StartedDisplay().reset();
    return result;
}
