// The alert table's own texts, as the window and the headless driver show them when the caller gives
// no prompt of its own: every title and prompt has words from the localisation table, and none shows
// a placeholder meant to be filled by a caller.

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

} // namespace
} // namespace mavrel::test
