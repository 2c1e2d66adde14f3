// The application object keeps numbers in the C form, whatever locale Qt takes from the
// environment when it is made.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>

using mavrel::test::RunShell;
using mavrel::test::ScopedTempDir;

namespace {

// Runs in every process of this executable; the test below runs it again in a process whose
// application object was made under a German locale.
TEST(ApplicationLocale, NumbersAreWrittenInTheCForm)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ(text, "1.5");
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    std::printf("LC_MESSAGES=%s\n", messages != nullptr ? messages : "");
}

TEST(ApplicationLocale, GermanEnvironmentStillWritesOnePointFive)
{
    ScopedTempDir locales;
    if (!RunShell("localedef -i de_DE -f UTF-8 '" + locales.path() + "/de_DE.UTF-8' >/dev/null 2>&1"))
        GTEST_SKIP() << "localedef cannot make a German locale here";
    const std::optional<std::string> output =
        RunShell("LOCPATH='" + locales.path() + "' LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 /proc/" +
                 std::to_string(::getpid()) + "/exe --gtest_filter=ApplicationLocale.NumbersAreWrittenInTheCForm 2>&1");
    ASSERT_TRUE(output.has_value()) << "the child run failed";
    EXPECT_NE(output->find("LC_MESSAGES=de_DE.UTF-8"), std::string::npos) << "the German locale was in force:\n"
                                                                          << *output;
    EXPECT_NE(output->find("[  PASSED  ] 1 test"), std::string::npos) << *output;
}

} // namespace
