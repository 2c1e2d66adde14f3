// The set-up every test main runs before the tests.

#include "support/PerTestSetUp.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>

namespace mavrel::test {
namespace {

class DataHomePerTest : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override { fHome = std::make_unique<ScopedDataHome>(); }
    void OnTestEnd(const ::testing::TestInfo&) override { fHome.reset(); }

    std::unique_ptr<ScopedDataHome> fHome;
};

} // namespace

void PrepareTestProcess(int* argc, char** argv)
{
    // Same rule as the program: the user's locale, but numbers always in the C form.
    setlocale(LC_ALL, "");
    setlocale(LC_NUMERIC, "C");

    ::testing::InitGoogleTest(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new DataHomePerTest);
}

} // namespace mavrel::test
