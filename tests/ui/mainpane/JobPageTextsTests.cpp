// Every text the job page shows of the job template has an English translation: the sections, the
// rows' names, their descriptions and their choices, as the back end hands the template over.

#include "MainPaneRig.h"

#include "foundation/QvLocalisation.h"
#include "shell/AppDelegate.h"
#include "shell/core/Interface.h"
#include "support/qt/JobPageReading.h"
#include "ui/mainpane/JobVC.h"
#include "ui/toolkit/QvPopUpButton.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

using namespace mavrel::test;

namespace {

// Keys of the table are names beginning with "k"; a choice such as "MD5" or "PDF" is shown as it is.
bool IsKey(const std::string& text)
{
    return text.size() > 1 && text[0] == 'k' && std::isupper(static_cast<unsigned char>(text[1]));
}

class JobPageTexts : public MainPaneRig
{
};

TEST_F(JobPageTexts, EveryKeyOfTheJobTemplateHasAnEnglishText)
{
    QvError error = 0;
    const QvPlistValue jobTemplate = bridge().getNewJobTemplate(&error);
    ASSERT_EQ(error, 0);
    std::set<std::string> untranslated;
    auto check = [&untranslated](const std::string& key) {
        if (IsKey(key) && !QvLocalisationTable::shared().contains(key))
            untranslated.insert(key);
    };
    for (const auto& [frame, payloads] : *jobTemplate.dictionary()) {
        check(frame);
        for (size_t index = 0; index < payloads.array()->size(); ++index) {
            const QvPlistDictionary* payload = payloads.array()->at(index).dictionary();
            // Path rows show the path, not their key.
            if (payload->get("DataType").int64() != 9)
                check(*payload->get("Key").string());
            // A folder row keeps its folder in its description.
            if (payload->get("Description").isString() && payload->get("DataType").int64() != 13)
                check(*payload->get("Description").string());
            const QvPlistValue list = payload->get("List");
            for (size_t choice = 0; list.isArray() && choice < list.array()->size(); ++choice)
                check(*list.array()->at(choice).string());
        }
    }
    EXPECT_EQ(untranslated, std::set<std::string>{});

    // And the page shows texts, never keys.
    JobVC* page = shownJobPage();
    for (InfoStack* stack : {FormStackOf(page, "kJobFrameType"), FormStackOf(page, "kChecksumsAndReportsFrameType")}) {
        const QLabel* title = stack->findChild<QLabel*>(QStringLiteral("fLabel"));
        ASSERT_NE(title, nullptr);
        EXPECT_FALSE(title->text().startsWith(QLatin1Char('k'))) << title->text().toStdString();
        for (int index = 0; index < stack->infoSet()->numberOfRows(); ++index) {
            InfoItem* item = stack->infoSet()->existingRowView(index);
            EXPECT_NE(item->nameLabel()->text().toStdString(), item->rawName().value_or(""));
            for (int choice = 0;
                 item->choices() != nullptr && item->choices()->isVisible() && choice < item->choices()->count();
                 ++choice) {
                EXPECT_FALSE(IsKey(item->choices()->itemText(choice).toStdString()))
                    << item->choices()->itemText(choice).toStdString();
            }
        }
    }
}

} // namespace
