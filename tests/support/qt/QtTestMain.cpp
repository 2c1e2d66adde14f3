// The main of the test executables that need widgets: the shared per-test set-up, then the
// program's application object, made offscreen before any test runs.

#include "shell/QvApplication.h"
#include "support/PerTestSetUp.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    mavrel::test::PrepareTestProcess(&argc, argv);
    // No display is needed, whatever the environment offers.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Made after the set-up's locale calls: Qt takes the environment's locale again here, and the
    // application object itself must put numbers back in the C form.
    auto* application = new QvApplication(argc, argv);
    const int result = RUN_ALL_TESTS();
    delete application;
    return result;
}
