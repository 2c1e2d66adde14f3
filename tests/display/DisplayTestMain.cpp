// The main of the tests that need a real display: each test process starts its own X server and
// window manager (PrivateDisplay) before the program's application object is made on it. Where no
// X server can start, the application is made offscreen and every test skips, saying why. Listing
// the tests starts nothing.

#include "DisplayRig.h"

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
    if (!::testing::GTEST_FLAG(list_tests))
        StartedDisplay() = std::make_unique<mavrel::test::PrivateDisplay>();
    // The display's own: whatever the environment names (the developer's desktop, offscreen) is
    // not used.
    const bool onDisplay = StartedDisplay() != nullptr && StartedDisplay()->serverStarted();
    setenv("QT_QPA_PLATFORM", onDisplay ? "xcb" : "offscreen", 1);
    auto* application = new QvApplication(argc, argv);
    const int result = RUN_ALL_TESTS();
    delete application;
    StartedDisplay().reset();
    return result;
}
