// Texts of result codes.

#include "foundation/QvError.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace {

TEST(ErrorDescription, KnownAndUnknownCodes)
{
    const struct
    {
        QvError code;
        const char* text;
        const char* codeText;
    } cases[] = {
        {89, "checksum verification failed on a file", "89 (checksum verification failed on a file)"},
        {-9, "a record value is missing", "-9 (a record value is missing)"},
        {0, "", "0"},
        {12345, "", "12345"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(QvErrorGetDescription(c.code), c.text) << c.code;
        EXPECT_EQ(QvErrorCodeText(c.code), c.codeText) << c.code;
    }
}

TEST(ErrorDescription, TextOutlivesLaterCalls)
{
    const char* text = QvErrorGetDescription(89);
    QvErrorGetDescription(0);
    QvErrorGetDescription(281);
    EXPECT_STREQ(text, "checksum verification failed on a file");
}

// Every code the job center and the foundation define (a namespace-level "constexpr QvError kName =
// value;" in their sources, aliases followed) has words in the localisation table, so no log line,
// alert, report or driver line shows a bare number.
TEST(ErrorDescription, EveryCodeOfTheCodeTablesHasItsText)
{
    const std::regex declaration(R"(^constexpr QvError (k\w+) = (-?\d+|k\w+);)");
    std::map<std::string, std::string> values; // name -> number or another name
    std::map<std::string, std::string> places; // name -> file
    const std::filesystem::path sources = std::filesystem::path(mavrel::test::TestsSourceDir()) / ".." / "src";
    for (const char* folder : {"jobcenter", "foundation"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(sources / folder)) {
            const std::string extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;
            std::ifstream file(entry.path());
            std::smatch match;
            for (std::string line; std::getline(file, line);) {
                if (std::regex_search(line, match, declaration)) {
                    values[match[1]] = match[2];
                    places[match[1]] = entry.path().filename();
                }
            }
        }
    }
    for (const char* name : {"kQvTaskDestinationWriteFailed", "kQvJobCannotRun", "kQvPathNullOrEmpty"})
        ASSERT_EQ(values.count(name), 1u) << name << " not found: the walk misses a table";

    for (const auto& [name, value] : values) {
        std::string number = value;
        for (int hops = 0; hops < 8 && values.count(number) == 1; ++hops)
            number = values[number];
        ASSERT_TRUE(std::regex_match(number, std::regex(R"(-?\d+)"))) << name << " = " << value;
        const QvError code = std::stoi(number);
        if (code == kQvNoError)
            continue;
        EXPECT_STRNE(QvErrorGetDescription(code), "")
            << name << " = " << code << " (" << places[name] << ") has no " << QvErrorDescriptionKey(code);
    }
}

} // namespace
