// The alert table's own texts, as the window and the headless driver show them when the caller gives
// no prompt of its own: every title and prompt has words from the localisation table, and none shows
// a placeholder meant to be filled by a caller.

#include "shell/core/QvAlertTable.h"

#include "foundation/QvString.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace mavrel::test {
namespace {

TEST(AlertTable, EveryTypeWithoutACallersPromptShowsWordsWithoutPlaceholders)
{
    // printf's conversions and the "%@" of object formats.
    const std::regex placeholder("%(@|[-+ #0-9.]*[a-zA-Z])");
    for (const QvAlertType type : QvAlertTableTypes()) {
        SCOPED_TRACE("type " + std::to_string(type));
        const std::optional<QvAlertRow> row = QvAlertRowFor(type);
        ASSERT_TRUE(row.has_value());
        const QvAlertTexts texts = QvAlertTextsFor(type, std::nullopt);
        for (const auto& [key, text] : {std::pair{row->fTitleKey, texts.fTitle}, {row->fPromptKey, texts.fPrompt}}) {
            EXPECT_FALSE(text.empty()) << key;
            EXPECT_NE(text, key) << "no words in the localisation table";
            EXPECT_FALSE(std::regex_search(text, placeholder)) << key << ": " << text;
        }
    }
}

} // namespace
} // namespace mavrel::test
