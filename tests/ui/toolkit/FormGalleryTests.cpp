// Pictures of the forms for a person to look at: every row kind, a collapsed section, a red preset
// path and an open suggestion list, in the light and the dark appearance; the dark one is darker and
// every text fits its control.

#include "FormTestPage.h"

#include "shell/style/QvWindowAppearance.h"
#include "support/qt/PictureChecks.h"
#include "support/qt/Screenshots.h"
#include "support/qt/WidgetNamed.h"
#include "ui/toolkit/QvPopUpButton.h"
#include "ui/toolkit/QvSwitch.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/tagtext/QvTagTextView.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace mavrel::test;

namespace {

TEST(FormGallery, EveryRowKindInLightAndDark)
{
    ScopedTempDir root;
    const std::string card = root.path() + "/A001_CARD";
    mkdir(card.c_str(), 0755);
    WriteFile(root.path() + "/A001C001.mov", "x");
    std::shared_ptr<QvMountTableProvider> old = PinMountTable();
    // The page follows the appearance as the program's windows do.
    std::unique_ptr<QObject> follower(QvFollowAppearanceInWindows());
    FormPage page;
    page.resize(720, 980);
    const QvPlistValue tags = Strings({"<JOB ID>", "<YEAR>", "<MONTH>", "<DAY>"});
    InfoStack* form = page.addStack(
        "kGalleryFrameType",
        Array({Payload("kJobIDKey", 2, Text("Day 12"), {{"Description", Text("kJobIDKey")}}),
               Payload("kTetheredKey", 3, QvPlistValue(), {{"TetheredID", Text("T")}, {"Description", Text("")}}),
               Payload("kArchiveMaximumKey", 4, Integer(12)), Payload("kEjectKey", 5, Boolean(true)),
               Payload("kChecksumKey", 6, Integer(1),
                       {{"Description", Text("kChecksumKey")}, {"List", Strings({"xxHash", "MD5", "SHA-1"})}}),
               Payload("kReportsKey", 13, Boolean(true), {{"Description", Text(root.path())}}),
               Payload("kOffloadFolderNameKey", 15, Text("Card_<JOB ID>_<YEAR>"), {{"List", tags}})}));
    ASSERT_NE(form, nullptr);
    InfoStack* sources = page.addStack(kSourcesFrameType,
                                       Array({Payload(kDefaultFileSystemKey, 9, Text(card)),
                                              Payload(kDefaultFileSystemKey, 9, Text(root.path() + "/A001C001.mov"))}));
    ASSERT_NE(sources, nullptr);
    InfoStack* presets = page.addStack(kPresetDestinationFrameType,
                                       Array({Payload(kDefaultFileSystemKey, 14, Text(root.path() + "/Shuttle"))}));
    ASSERT_NE(presets, nullptr);
    InfoStack* collapsed = page.addStack(kDestinationFrameType, Array({Payload(kDefaultFileSystemKey, 9, Text(card))}));
    ASSERT_NE(collapsed, nullptr);
    collapsed->collapseButton()->click();
    page.show();
    QApplication::processEvents();
    // The suggestion list open under the tag row.
    QvTagTextView* view = WidgetNamed<QvTagTextView>(FormPage::row(form, 6), kInfoItemTokenFieldID);
    QvTagTextField* last = view->sortedSubviews().back();
    last->setFocus();
    QTest::keyClicks(last, "%");
    ASSERT_TRUE(view->isSuggestionListShown());

    const std::vector<std::string> files = SaveScreenshots(&page, "toolkit", "forms-gallery");
    ExpectReadablePictures(&page, files);
    // The edits made before the pictures are still there after both appearances.
    EXPECT_TRUE(view->isSuggestionListShown());
    QvMountTableProviderInstall(old);
}

} // namespace
