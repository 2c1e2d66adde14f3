// The command-line arguments: look-ups, whole numbers in the C locale, argument files and threads.

#include "foundation/QvArguments.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace mavrel::test;

namespace {

// Sets a list for one test; the next test sets its own.
class Arguments : public ::testing::Test
{
protected:
    // The list includes an empty entry at index 4 so that empty-string lookups have something to
    // match.
    void SetUp() override
    {
        SetArguments({"/usr/bin/mavrel", "--enableMicroSecondLogging", "--name", "A7_Card", "", "--last"});
    }
};

} // namespace

TEST_F(Arguments, ContainAndIndexMatchExactly)
{
    // Matching is by whole string and is case-sensitive, so a wrong case or a mere prefix does not
    // match.
    EXPECT_TRUE(ArgumentsContain("--enableMicroSecondLogging"));
    EXPECT_FALSE(ArgumentsContain("--enablemicrosecondlogging"));
    EXPECT_FALSE(ArgumentsContain("--ENABLEMICROSECONDLOGGING"));
    EXPECT_FALSE(ArgumentsContain("--enableMicroSecond"));
    // Matches the empty argument at index 4.
    EXPECT_TRUE(ArgumentsContain(""));

    // Index 0 is the program path itself, and a miss gives -1.
    EXPECT_EQ(IndexOfArgument("/usr/bin/mavrel"), 0);
    EXPECT_EQ(IndexOfArgument("A7_Card"), 3);
    EXPECT_EQ(IndexOfArgument("a7_card"), -1);
    EXPECT_EQ(GetArguments().size(), 6u);
}

TEST_F(Arguments, StringAtIndexGivesTheWholeArgumentOrEmpty)
{
    // 5000 characters shows that the argument comes back whole, not cut to some fixed buffer.
    const std::string longArgument(5000, 'p');
    SetArguments({"/usr/bin/mavrel", "--path", longArgument});
    EXPECT_EQ(std::string(StringArgumentAtIndex(2)), longArgument);
    EXPECT_STREQ(StringArgumentAtIndex(1), "--path");
    // The program slot at index 0 and any index out of range, negative or extreme, give an empty
    // string.
    for (int index : {0, -1, 3, INT_MAX, INT_MIN})
        EXPECT_STREQ(StringArgumentAtIndex(index), "") << index;
}

TEST_F(Arguments, NumbersAreReadWholeInTheCLocale)
{
    // Expected results of the double, int and long long readers for one text. A false flag means
    // the output must keep its -99 sentinel.
    struct Case
    {
        const char* text;
        bool isNumber;
        double number;
        bool isInt;
        int integer;
        bool isLongLong;
        long long longLong;
    };
    // "1" followed by 400 zeros is 10^400, beyond the largest double, so all three readers refuse
    // it.
    const std::string huge = "1" + std::string(400, '0');
    // The integer readers truncate toward zero: "1.5" gives 1 and "-0.75" gives 0. A comma,
    // exponent, hex prefix, spaces, inf or nan fail the whole text. 2147483648 is INT_MAX+1, so
    // only int refuses it; 9223372036854775808 is LLONG_MAX+1, so long long refuses it too.
    const Case cases[] = {
        {"42", true, 42, true, 42, true, 42},
        {"-17", true, -17, true, -17, true, -17},
        {"+5", true, 5, true, 5, true, 5},
        {"1.5", true, 1.5, true, 1, true, 1},
        {"-0.75", true, -0.75, true, 0, true, 0},
        {".5", true, 0.5, true, 0, true, 0},
        {"12.", true, 12, true, 12, true, 12},
        {"1,5", false, 0, false, 0, false, 0},
        {"12abc", false, 0, false, 0, false, 0},
        {"1e3", false, 0, false, 0, false, 0},
        {" 7", false, 0, false, 0, false, 0},
        {"7 ", false, 0, false, 0, false, 0},
        {"0x10", false, 0, false, 0, false, 0},
        {"inf", false, 0, false, 0, false, 0},
        {"nan", false, 0, false, 0, false, 0},
        {"", false, 0, false, 0, false, 0},
        {"-", false, 0, false, 0, false, 0},
        {".", false, 0, false, 0, false, 0},
        {"2147483648", true, 2147483648.0, false, 0, true, 2147483648LL},
        {"-2147483648", true, -2147483648.0, true, INT_MIN, true, -2147483648LL},
        // Exactly, not through a double.
        {"9223372036854775807", true, 9223372036854775807.0, false, 0, true, LLONG_MAX},
        {"9223372036854775808", true, 9223372036854775808.0, false, 0, false, 0},
        {huge.c_str(), false, 0, false, 0, false, 0}, // beyond a double
    };
    for (const Case& c : cases) {
        SetArguments({"/usr/bin/mavrel", c.text});
        // The -99 sentinels show that a failed read leaves its output untouched.
        double number = -99;
        int integer = -99;
        long long longLong = -99;
        EXPECT_EQ(NumberArgumentAtIndex(&number, 1), c.isNumber) << c.text;
        EXPECT_EQ(number, c.isNumber ? c.number : -99) << c.text;
        EXPECT_EQ(IntegerArgumentAtIndex(&integer, 1), c.isInt) << c.text;
        EXPECT_EQ(integer, c.isInt ? c.integer : -99) << c.text;
        EXPECT_EQ(LongLongArgumentAtIndex(&longLong, 1), c.isLongLong) << c.text;
        EXPECT_EQ(longLong, c.isLongLong ? c.longLong : -99) << c.text;
    }

    SetArguments({"7", "8"});
    double number = 0;
    int integer = 0;
    long long longLong = 0;
    // Index 0 is the program itself; past the end there is nothing.
    EXPECT_FALSE(NumberArgumentAtIndex(&number, 0));
    EXPECT_FALSE(IntegerArgumentAtIndex(&integer, 2));
    EXPECT_FALSE(LongLongArgumentAtIndex(&longLong, -1));
    // A null output pointer makes each reader return false.
    EXPECT_FALSE(NumberArgumentAtIndex(nullptr, 1));
    EXPECT_FALSE(IntegerArgumentAtIndex(nullptr, 1));
    EXPECT_FALSE(LongLongArgumentAtIndex(nullptr, 1));
}

TEST(ArgumentsFile, ReadsNulSeparatedArguments)
{
    ScopedTempDir folder;
    struct Case
    {
        std::string content;
        std::vector<std::string> arguments;
    };
    // NUL separates the arguments. A final NUL ends the last argument without adding an empty one,
    // "\0\0" inside gives an empty argument, and text after the last NUL still counts. The lengths
    // 19 and 22 keep the embedded NULs.
    const Case cases[] = {
        {std::string("/bin/prog\0-a\0\0last\0", 19), {"/bin/prog", "-a", "", "last"}},
        {std::string("/bin/prog\0unterminated", 22), {"/bin/prog", "unterminated"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        WriteFile(folder / "cmdline", c.content);
        EXPECT_EQ(ReadArgumentsFromFile((folder / "cmdline").c_str()), c.arguments);
    }
    // A missing file, a folder or a null path each give an empty list.
    EXPECT_TRUE(ReadArgumentsFromFile((folder / "missing").c_str()).empty());
    EXPECT_TRUE(ReadArgumentsFromFile(folder.path().c_str()).empty()); // a folder cannot be read
    EXPECT_TRUE(ReadArgumentsFromFile(nullptr).empty());

    // The test process's own command line starts with the path of the test binary.
    const std::vector<std::string> own = ReadArgumentsFromFile("/proc/self/cmdline");
    ASSERT_FALSE(own.empty());
    EXPECT_NE(own.front().find("foundation_tests"), std::string::npos) << own.front();
}

TEST(ArgumentsConcurrency, EachThreadKeepsItsOwnStringArgument)
{
    // Eight arguments of over 2000 characters each, made distinct by their number and fill letter.
    std::vector<std::string> list = {"/usr/bin/mavrel"};
    for (int i = 1; i <= 8; ++i)
        list.push_back("argument-" + std::to_string(i) + std::string(2000, char('a' + i)));
    SetArguments(list);

    // Each slot is written only by its own thread, so the counters need no lock.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Each thread fetches its own index, yields so others can call in between, then compares.
        // If another thread's call overwrote the returned text, the comparison would fail.
        threads.emplace_back([&, t] {
            const int index = t + 1;
            for (int round = 0; round < 2000; ++round) {
                const char* text = StringArgumentAtIndex(index);
                // Another thread's call must not touch this thread's text.
                std::this_thread::yield();
                if (std::strcmp(text, list[size_t(index)].c_str()) != 0)
                    ++mismatches[size_t(t)];
            }
        });
    }
    // All threads must finish before their counters are read.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(mismatches[size_t(t)], 0) << "thread " << t;
}
