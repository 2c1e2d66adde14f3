// The main of the tests on a Wayland compositor: each test process starts its own X server and
// window manager (PrivateDisplay) and on that display its own weston, whose X11 back end makes one
// window of the display its screen and the display's keyboard its seat's; the program's application
// object is then made on weston. xdotool types into weston's window as a keyboard types, and weston
// decides which of the program's surfaces gets the keys, as on a Wayland desktop. Where no compositor
// can start, the application is made offscreen and every test skips, saying why. Listing the tests
// starts nothing.

#include "display/DisplayRig.h"

#include "shell/QvApplication.h"
#include "support/PerTestSetUp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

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
        if (StartedDisplay()->started())
            StartedDisplay()->startCompositor("kiosk-shell.so");
    }
    const bool onCompositor = StartedDisplay() != nullptr && StartedDisplay()->compositorStarted();
    setenv("QT_QPA_PLATFORM", onCompositor ? "wayland" : "offscreen", 1);
    auto* application = new QvApplication(argc, argv);
    const int result = RUN_ALL_TESTS();
    delete application;
    StartedDisplay().reset();
    return result;
}
