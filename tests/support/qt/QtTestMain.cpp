// The main of the test executables that need widgets: the program's application object, made
// offscreen before any test runs, then the same per-test set-up as every other test executable.

#include "shell/QvApplication.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <memory>

namespace {

class DataHomePerTest : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override { fHome = std::make_unique<mavrel::test::ScopedDataHome>(); }
    void OnTestEnd(const ::testing::TestInfo&) override { fHome.reset(); }

    std::unique_ptr<mavrel::test::ScopedDataHome> fHome;
};

} // namespace

int main(int argc, char** argv)
{
    setlocale(LC_ALL, "");
    setlocale(LC_NUMERIC, "C");
    // No display is needed, whatever the environment offers.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The application object re-asserts the numeric locale itself after Qt reads the environment's.
    auto* application = new QvApplication(argc, argv);

    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new DataHomePerTest);
    const int result = RUN_ALL_TESTS();
    delete application;
    return result;
}
