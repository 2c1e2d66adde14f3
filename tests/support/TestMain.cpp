// The main of every test executable: the program's locale rule, and a private data folder per test.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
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
    // Same rule as the program: the user's locale, but numbers always in the C form.
    setlocale(LC_ALL, "");
    setlocale(LC_NUMERIC, "C");

    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new DataHomePerTest);
    return RUN_ALL_TESTS();
}
