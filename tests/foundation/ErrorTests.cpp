// Texts of result codes.

#include "foundation/QvError.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

bool IsDecimal(const std::string& text)
{
    const size_t digits = text.starts_with("-") ? 1 : 0;
    return text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
}

// "constexpr QvError kName = <number or kOther>;" at the start of a line: the name and the value.
bool ParseCodeDeclaration(const std::string& line, std::string& name, std::string& value)
{
    const std::string head = "constexpr QvError k";
    const size_t equals = line.find(" = ");
    const size_t end = line.find(';');
    if (!line.starts_with(head) || equals == std::string::npos || end == std::string::npos || end < equals)
        return false;
    name = line.substr(head.size() - 1, equals - head.size() + 1);
    value = line.substr(equals + 3, end - equals - 3);
    return IsDecimal(value) || value.starts_with("k");
}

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

// Every code the job center, the foundation, the platform layer, the back end's controller and the
// program's start define (a namespace-level "constexpr QvError kName = value;" in their sources,
// aliases followed) has words in the localisation table, so no log line, alert, report or driver
// line, and no start-up failure's dialog, shows a bare number.
TEST(ErrorDescription, EveryCodeOfTheCodeTablesHasItsText)
{
    std::map<std::string, std::string> values; // name -> number or another name
    std::map<std::string, std::string> places; // name -> file
    const std::filesystem::path sources = std::filesystem::path(mavrel::test::TestsSourceDir()) / ".." / "src";
    for (const char* folder : {"jobcenter", "foundation", "platform", "shell/core", "app"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(sources / folder)) {
            const std::string extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;
            std::ifstream file(entry.path());
            for (std::string line; std::getline(file, line);) {
                std::string name, value;
                if (ParseCodeDeclaration(line, name, value)) {
                    values[name] = value;
                    places[name] = entry.path().filename();
                }
            }
        }
    }
    for (const char* name : {"kQvTaskDestinationWriteFailed", "kQvJobCannotRun", "kQvPathNullOrEmpty",
                             "kQvTopMavrelNoDataFolder", "kQvSingleInstanceLockNotTaken"})
        ASSERT_EQ(values.count(name), 1u) << name << " not found: the walk misses a table";

    for (const auto& [name, value] : values) {
        std::string number = value;
        for (int hops = 0; hops < 8 && values.count(number) == 1; ++hops)
            number = values[number];
        ASSERT_TRUE(IsDecimal(number)) << name << " = " << value;
        const QvError code = std::stoi(number);
        if (code == kQvNoError)
            continue;
        EXPECT_STRNE(QvErrorGetDescription(code), "")
            << name << " = " << code << " (" << places[name] << ") has no " << QvErrorDescriptionKey(code);
    }
}

} // namespace
