// The localisation table: reading table text, choosing the language, falling back to English and
// to the key, and the shipped tables themselves.

#include "foundation/QvLocalisation.h"
#include "foundation/QvString.h"
#include "platform/ResourcePaths.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

namespace {

using mavrel::test::ScopedEnv;
using mavrel::test::ScopedTempDir;
using mavrel::test::WriteFile;

// Splits on '\n' and drops the separators; a final newline adds no empty line and empty text gives
// none, while "a\n\nb" gives "a", "" and "b".
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

TEST(LocalisationParse, EntriesCommentsEscapesAndSkippedLines)
{
    const std::string text = "\xEF\xBB\xBF" // 1: byte-order mark, then an entry
                             "kDay\tDay\n"
                             "# a comment\n"                        // 2
                             "\n"                                   // 3
                             "   \t \n"                             // 4: blank
                             "kWindows\tCRLF line\r\n"              // 5
                             "kEscapes\tOne\\nTwo\\tTab \\\\ end\n" // 6
                             "kNoTab Day\n"                         // 7: malformed
                             "\tNo key\n"                           // 8: malformed
                             "k Space\tText\n"                      // 9: malformed key
                             "kBadEscape\tA \\x B\n"                // 10: malformed
                             "kLoneBackslash\tEnds \\\n"            // 11: malformed
                             "kEmpty\t\n"                           // 12: malformed
                             "kLatin1\tGr\xFC\xDF"
                             "e\n"                // 13: not UTF-8
                             "kDay\tSecond day\n" // 14: duplicate, first kept
                             "kRawTab\tA\tB\n"    // 15: raw tab in text
                             "kUmlaut\tGrüße %s"; // 16: no final newline

    const QvLocalisationTable::ParseResult result = QvLocalisationTable::parse(text, "/res/de.tsv");

    const std::map<std::string, std::string, std::less<>> expected{
        {"kDay", "Day"},
        {"kWindows", "CRLF line"},
        {"kEscapes", "One\nTwo\tTab \\ end"},
        {"kUmlaut", "Grüße %s"},
    };
    EXPECT_EQ(result.entries, expected);
    // Comments and blank lines (2 to 4) are not reported; a repeated key (14), a raw tab in the
    // text (15) and text that is not UTF-8 (13) are.
    EXPECT_EQ(result.malformedLines, (std::vector<size_t>{7, 8, 9, 10, 11, 12, 13, 14, 15}));
    ASSERT_EQ(result.messages.size(), result.malformedLines.size());
    for (size_t i = 0; i < result.messages.size(); ++i)
        EXPECT_EQ(result.messages[i].rfind("/res/de.tsv:" + std::to_string(result.malformedLines[i]) + ": ", 0), 0u)
            << result.messages[i];
}

// The first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set and not empty decides, and no
// later variable is tried after it; its part up to '_', '.', '@' or ':' is the language, while the
// cases show that "C", "DE" and a path all give "en".
TEST(LocalisationLanguage, FirstSetVariableUpToItsSeparator)
{
    const struct
    {
        const char* language;
        const char* all;
        const char* messages;
        const char* lang;
        const char* expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, "en"},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", "de"},
        {nullptr, nullptr, "fr_FR", "de_DE.UTF-8", "fr"},
        {nullptr, "C.UTF-8", "fr_FR", "de_DE", "en"}, // "C" is no language
        {"it:de", "fr_FR.UTF-8", nullptr, nullptr, "it"},
        {"", "", "", "pt_BR", "pt"}, // empty counts as unset
        {nullptr, nullptr, nullptr, "sr@latin", "sr"},
        {nullptr, nullptr, nullptr, "ast_ES", "ast"},
        {nullptr, nullptr, nullptr, "../../etc/passwd", "en"}, // never part of a path
        {nullptr, nullptr, nullptr, "DE_de", "en"},
    };
    for (const auto& c : cases) {
        ScopedEnv language("LANGUAGE", c.language);
        ScopedEnv all("LC_ALL", c.all);
        ScopedEnv messages("LC_MESSAGES", c.messages);
        ScopedEnv lang("LANG", c.lang);
        // The failure message names only LANG and LC_ALL of each case.
        EXPECT_EQ(QvLocalisationTable::languageFromEnvironment(), c.expected)
            << (c.lang ? c.lang : "") << " / " << (c.all ? c.all : "");
    }
}

// Lookup goes to the language's table, then English, then the key itself; contains stays false for
// a key that no table has, even though lookup answers it.
TEST(LocalisationLoad, LanguageThenEnglishThenKey)
{
    ScopedTempDir folder;
    WriteFile(folder / "en.tsv", "kDay\tDay\nkDaysPlural\tDays\nkOnlyEnglish\tEnglish only\n");
    WriteFile(folder / "de.tsv", "kDay\tTag\nkDaysPlural\tTage\n");

    const QvLocalisationTable german = QvLocalisationTable::load(folder.path(), "de");
    EXPECT_EQ(german.lookup("kDay"), "Tag");
    EXPECT_EQ(german.lookup("kDaysPlural"), "Tage");
    // The English table is loaded alongside the German one, not only when German is missing.
    EXPECT_EQ(german.lookup("kOnlyEnglish"), "English only");
    EXPECT_EQ(german.lookup("kUnknownKey"), "kUnknownKey");
    EXPECT_FALSE(german.contains("kUnknownKey"));

    // A language without a table of its own reads English, silently.
    testing::internal::CaptureStderr();
    const QvLocalisationTable french = QvLocalisationTable::load(folder.path(), "fr");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(french.lookup("kDay"), "Day");
}

// With en.tsv absent or a folder, load writes exactly one stderr line naming the path, and the
// table is empty, so every lookup gives the key back.
TEST(LocalisationLoad, MissingOrUnreadableTableGivesKeysAndOneLine)
{
    ScopedTempDir empty;
    ScopedTempDir folderInTheWay;
    std::filesystem::create_directory(folderInTheWay / "en.tsv"); // exists, but cannot be read as a file

    for (const std::string& folder : {empty.path(), folderInTheWay.path()}) {
        testing::internal::CaptureStderr();
        const QvLocalisationTable table = QvLocalisationTable::load(folder, "en");
        const std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStderr());
        ASSERT_EQ(lines.size(), 1u) << folder;
        EXPECT_NE(lines[0].find(folder + "/en.tsv"), std::string::npos) << lines[0];
        EXPECT_EQ(table.size(), 0u);
        EXPECT_EQ(table.lookup("kDay"), "kDay");
    }
}

// A malformed line is reported once, with its path and line number (here 2), and the lines around
// it still load.
TEST(LocalisationLoad, MalformedLineIsNamedAndSkipped)
{
    ScopedTempDir folder;
    WriteFile(folder / "en.tsv", "kDay\tDay\nkBroken Days\nkDaysPlural\tDays\n");

    testing::internal::CaptureStderr();
    const QvLocalisationTable table = QvLocalisationTable::load(folder.path(), "en");
    const std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 1u);
    // The expected prefix is the path followed by ":2: ".
    EXPECT_EQ(lines[0].rfind(folder / "en.tsv:2: ", 0), 0u) << lines[0];
    EXPECT_EQ(table.lookup("kDay"), "Day");
    EXPECT_EQ(table.lookup("kDaysPlural"), "Days");
}

// The texts the process-wide table must give: those of the resources table in the language of
// the environment (English under the tests' C.UTF-8, unless the machine sets LANGUAGE).
std::string expectedText(const char* key)
{
    // Loaded once on first use, from the same folder and language as the process-wide table; the
    // static local is initialised only once even when threads race to it.
    static const QvLocalisationTable table = QvLocalisationTable::load(QvPlatformResourcesFolder() + "/localisation",
                                                                       QvLocalisationTable::languageFromEnvironment());
    return table.lookup(key);
}

// Overrides stack: the innermost scope that hides or replaces a key answers for it, and when a
// scope ends the answers of the one outside come back.
TEST(LocalisationShared, AScopedOverrideHidesAndReplacesKeysUntilItEnds)
{
    const std::string day = QvStringGetLocalizeNSString("kDay");
    const std::string days = QvStringGetLocalizeNSString("kDaysPlural");
    // If the table gave back the key, hiding it would not be observable, so the test stops here.
    ASSERT_NE(day, "kDay");
    {
        QvScopedLocalisationOverride outer;
        outer.hide("kDay");
        outer.replace("kDaysPlural", "Tage");
        // A hidden key answers as a key no table has: itself.
        EXPECT_EQ(QvStringGetLocalizeNSString("kDay"), "kDay");
        EXPECT_EQ(QvStringGetLocalizeNSString("kDaysPlural"), "Tage");
        // The Copy form follows the override too and returns a malloc'd text that the caller
        // frees.
        char* copied = QvStringCopyLocalizeString("kDay");
        ASSERT_NE(copied, nullptr);
        EXPECT_STREQ(copied, "kDay");
        free(copied);
        {
            QvScopedLocalisationOverride inner;
            inner.replace("kDay", "Tag");
            inner.hide("kDaysPlural");
            EXPECT_EQ(QvStringGetLocalizeNSString("kDay"), "Tag");
            EXPECT_EQ(QvStringGetLocalizeNSString("kDaysPlural"), "kDaysPlural");
        }
        // The outer scope's answers come back.
        EXPECT_EQ(QvStringGetLocalizeNSString("kDay"), "kDay");
        EXPECT_EQ(QvStringGetLocalizeNSString("kDaysPlural"), "Tage");
    }
    // After both scopes the answers are those read before any override.
    EXPECT_EQ(QvStringGetLocalizeNSString("kDay"), day);
    EXPECT_EQ(QvStringGetLocalizeNSString("kDaysPlural"), days);
}

TEST(LocalisationShared, LooksUpTheResourcesTable)
{
    // The exact text is known only under English; in other languages the check is against the same
    // table alone.
    if (QvLocalisationTable::languageFromEnvironment() == "en") {
        EXPECT_EQ(expectedText("kDay"), "Day");
    }
    EXPECT_EQ(QvStringGetLocalizeNSString("kDay"), expectedText("kDay"));
    EXPECT_EQ(QvStringGetLocalizeNSString("kDaysPlural"), expectedText("kDaysPlural"));
    EXPECT_NE(expectedText("kDaysPlural"), "kDaysPlural");
    EXPECT_EQ(QvStringGetLocalizeNSString("kNoSuchKey"), "kNoSuchKey");
    // A null key gives an empty string from the Get form but a null pointer from the Copy form
    // (563).
    EXPECT_EQ(QvStringGetLocalizeNSString(nullptr), "");

    char* days = QvStringCopyLocalizeString("kDaysPlural");
    ASSERT_NE(days, nullptr);
    EXPECT_EQ(days, expectedText("kDaysPlural"));
    free(days);
    char* unknown = QvStringCopyLocalizeString("kNoSuchKey");
    ASSERT_NE(unknown, nullptr);
    EXPECT_STREQ(unknown, "kNoSuchKey");
    free(unknown);
    EXPECT_EQ(QvStringCopyLocalizeString(nullptr), nullptr);
}

// The printf conversions of a text ("%s", "%lld", ...), by argument position; flags, width and
// precision do not change what a caller must pass and are left out.
std::vector<std::string> conversionsOf(const std::string& text)
{
    // Keyed by position, so "%2$s in %1$llu" comes out in argument order, "llu" then "s", because
    // the map sorts its keys.
    std::map<int, std::string> byPosition;
    // Conversions without n$ take the next number; the counter advances even when an explicit
    // position replaces it.
    int next = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        size_t j = i + 1;
        // "%%" is a literal percent sign and takes no argument.
        if (j < text.size() && text[j] == '%') {
            i = j;
            continue;
        }
        int position = next++;
        const size_t digitsEnd = text.find_first_not_of("0123456789", j);
        // Digits right after % are a position only when '$' follows them; otherwise they are left
        // for the width step.
        if (digitsEnd != std::string::npos && digitsEnd > j && text[digitsEnd] == '$') {
            position = std::stoi(text.substr(j, digitsEnd - j));
            j = digitsEnd + 1;
        }
        // Flags, then width digits or '*', then an optional precision, are each skipped; min keeps
        // j at text.size() when nothing follows.
        j = std::min(text.find_first_not_of("-+ #0'", j), text.size());
        j = std::min(text.find_first_not_of("0123456789*", j), text.size());
        if (j < text.size() && text[j] == '.')
            j = std::min(text.find_first_not_of("0123456789*", j + 1), text.size());
        // The conversion is the length modifiers plus the one letter after them: in "%-10.3lld", j
        // stops at the first 'l' and lengthEnd at 'd', giving "lld".
        const size_t lengthEnd = std::min(text.find_first_not_of("hlLqjzt", j), text.size());
        byPosition[position] = text.substr(j, lengthEnd + 1 - j);
        // The loop's ++i then steps past the conversion letter.
        i = lengthEnd;
    }
    std::vector<std::string> conversions;
    for (const auto& [position, conversion] : byPosition)
        conversions.push_back(conversion);
    return conversions;
}

// Every .tsv file must parse without a message, and each non-English key must exist in en.tsv with
// the same conversions in the same argument order, so a translation cannot ask for other
// arguments.
TEST(LocalisationTables, ShippedTablesAreWellFormedAndMatchEnglish)
{
    const std::filesystem::path folder = QvPlatformResourcesFolder() + "/localisation";
    ASSERT_TRUE(std::filesystem::is_regular_file(folder / "en.tsv")) << folder;

    std::map<std::string, QvLocalisationTable::ParseResult> tables;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".tsv")
            continue;
        const QvLocalisationTable::ParseResult parsed =
            QvLocalisationTable::parse(mavrel::test::ReadFile(entry.path()), entry.path());
        for (const std::string& message : parsed.messages) // malformed lines and repeated keys
            ADD_FAILURE() << message;
        // The stem names the language: "de.tsv" is stored under "de".
        tables[entry.path().stem()] = parsed;
    }

    // at throws if there is no English table, which the assertion above has already ruled out.
    const auto& english = tables.at("en").entries;
    for (const auto& [language, table] : tables) {
        if (language == "en")
            continue;
        for (const auto& [key, text] : table.entries) {
            const auto englishEntry = english.find(key);
            if (englishEntry == english.end()) {
                ADD_FAILURE() << language << ".tsv: " << key << " has no English entry";
                continue;
            }
            // Compared by position, "%2$s %1$d" gives d then s and so matches an English "%d %s",
            // while a plain "%s %d" does not.
            EXPECT_EQ(conversionsOf(text), conversionsOf(englishEntry->second)) << language << ".tsv: " << key;
        }
    }
}

TEST(LocalisationTables, ConversionsOfAText)
{
    EXPECT_EQ(conversionsOf("%d %s, %s"), (std::vector<std::string>{"d", "s", "s"}));
    // The literal "%%" is skipped and the flag, width and precision of "%-10.3lld" drop out.
    EXPECT_EQ(conversionsOf("100%% of %-10.3lld"), (std::vector<std::string>{"lld"}));
    EXPECT_EQ(conversionsOf("%2$s in %1$llu"), (std::vector<std::string>{"llu", "s"}));
    EXPECT_EQ(conversionsOf("%'.2f %s"), (std::vector<std::string>{"f", "s"}));
    EXPECT_TRUE(conversionsOf("no conversions, 100%%").empty());
}

// Eight threads are released together so that their first lookups may overlap with the table's
// loading; each must still get the loaded text.
TEST(LocalisationConcurrency, FirstLookupsFromManyThreads)
{
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<std::string> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Start together, so that the first lookups overlap with the table's loading.
            ready.fetch_add(1);
            // The busy wait keeps any thread from looking up before all of them have arrived.
            while (ready.load() < kThreads)
                std::this_thread::yield();
            results[t] = QvStringGetLocalizeNSString(t % 2 == 0 ? "kDay" : "kDaysPlural");
        });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(results[t], expectedText(t % 2 == 0 ? "kDay" : "kDaysPlural"));
    // Shows the table was really loaded rather than every thread falling back to the key.
    EXPECT_NE(results[0], "kDay");
}

} // namespace
