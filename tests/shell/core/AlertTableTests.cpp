// The alert table's own texts, as the window and the headless driver show them when the caller gives
// no prompt of its own: every title and prompt has words from the localisation table, and none shows
// a placeholder meant to be filled by a caller; a job's failed closing step shows the caller's words.

#include "shell/core/QvAlertTable.h"

#include "foundation/QvString.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace mavrel::test {
namespace {

// A printf conversion ("%s", "%d", "%-5.2f", ...) or the "%@" of object formats.
bool HoldsPlaceholder(const std::string& text)
{
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
        size_t next = at + 1;
        while (next < text.size() && std::string_view("-+0123456789.").find(text[next]) != std::string_view::npos)
            ++next;
        if (next < text.size() && (text[next] == '@' || std::isalpha(static_cast<unsigned char>(text[next]))))
            return true;
    }
    return false;
}

TEST(AlertTable, EveryTypeWithoutACallersPromptShowsWordsWithoutPlaceholders)
{
    for (const QvAlertType type : QvAlertTableTypes()) {
        SCOPED_TRACE("type " + std::to_string(type));
        const std::optional<QvAlertRow> row = QvAlertRowFor(type);
        ASSERT_TRUE(row.has_value());
        const QvAlertTexts texts = QvAlertTextsFor(type, std::nullopt);
        for (const auto& [key, text] : {std::pair{row->fTitleKey, texts.fTitle}, {row->fPromptKey, texts.fPrompt}}) {
            EXPECT_FALSE(text.empty()) << key;
            EXPECT_NE(text, key) << "no words in the localisation table";
            EXPECT_FALSE(HoldsPlaceholder(text)) << key << ": " << text;
        }
    }
}

// A job's closing step that failed is told in the caller's words (which drive lacks which reports,
// and why); without them the row's own prompt stands. A row that ignores a caller's words still does.
TEST(AlertTable, AClosingStepsFailureShowsTheCallersWords)
{
    const std::string words =
        "Passed, but SHUTTLE did not receive its MHL file: Read-only file system (/media/SHUTTLE).";
    EXPECT_EQ(QvAlertTextsFor(10, words).fPrompt, words);
    EXPECT_EQ(QvAlertTextsFor(10, std::nullopt).fPrompt,
              QvStringGetLocalizeNSString("kQvAlertTypeWarningCleanUpPrompt"));
    EXPECT_EQ(QvAlertTextsFor(5, words).fPrompt, QvStringGetLocalizeNSString("kCouldNotCreateReportPrompt"));
}

} // namespace
} // namespace mavrel::test
