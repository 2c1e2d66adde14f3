// Pictures of the settings pop-over, the preset editor, the preset list and the job archive list
// with a row's pop-over, light and dark, for people to look at (build/dev/artifacts/screenshots/
// sidebar/), each checked as a person would: darker in dark, no text wider than its control. Also: a page whose texts have no translation keeps its texts and is still live.

#include "SidebarPagesRig.h"

#include "foundation/QvLocalisation.h"
#include "support/qt/PictureChecks.h"
#include "support/qt/Screenshots.h"
#include "ui/sidebar/ArchiveCell.h"
#include "ui/sidebar/ArchivePopOverVC.h"
#include "ui/sidebar/PresetList.h"
#include "ui/sidebar/PresetVC.h"
#include "ui/sidebar/QvJobArchiveVC.h"
#include "ui/sidebar/SettingsVC.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/sidebar/SidebarButton.h"
#include "ui/toolkit/QvPopover.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace mavrel::test;

namespace {

FixtureJob Archived(const std::string& jobID, const std::string& uuid, int32_t status, double endDate)
{
    FixtureJob job;
    job.jobID = jobID;
    job.uuid = uuid;
    job.status = status;
    job.endDate = endDate;
    job.startDate = endDate - 3600;
    job.creationDate = endDate - 3700;
    job.tasks = FixturePlainTasks(1, 1000);
    job.writeFiles = false;
    return job;
}

class SidebarPagesPictures : public SidebarPagesRig
{
protected:
    void SetUp() override
    {
        fArchivesBeforeStart = {
            Archived("A001 Day 1", "5A1E0C4D-0000-4000-8000-0000000000A1", 1, 1767229272),
            Archived("B002 Day 1", "5A1E0C4D-0000-4000-8000-0000000000A2", 2, 1767200000),
        };
        SidebarPagesRig::SetUp();
    }
    static void expectPictures(QWidget* widget, const std::string& name)
    {
        ASSERT_NE(widget, nullptr) << name;
        const std::vector<std::string> files = SaveScreenshots(widget, "sidebar", name);
        SCOPED_TRACE(name);
        ExpectReadablePictures(widget, files);
    }
};

// Each page opens, its dark picture is darker than its light one and every text fits its control.
// What the pages show is tested by their own suites (settings page, preset editor and list, archive
// views).
TEST_F(SidebarPagesPictures, WritesPicturesOfSettingsPresetsAndArchive)
{
    makePreset("Shuttle drives", {fWork / "SHUTTLE1", fWork / "SHUTTLE2"});
    const std::string raid = makePreset("RAID", {fWork / "RAID"});
    switchPreset(raid);
    presetList().updatePresetList();
    expectPictures(&presetList(), "PresetList");

    sidebar().findChild<SidebarButton*>(QStringLiteral("fSettingsButton"))->click();
    ASSERT_NE(settingsPopover(), nullptr);
    expectPictures(settingsPopover()->contentViewController(), "SettingsPopover");
    sidebar().findChild<SidebarButton*>(QStringLiteral("fSettingsButton"))->click();

    sidebar().findChild<SidebarButton*>(QStringLiteral("fCreatePresetButton"))->click();
    ASSERT_NE(presetPopover(), nullptr);
    expectPictures(presetPopover()->contentViewController(), "PresetEditor");
    sidebar().findChild<SidebarButton*>(QStringLiteral("fCreatePresetButton"))->click();

    sidebar().findChild<SidebarButton*>(QStringLiteral("fJobArchiveButton"))->click();
    ASSERT_NE(archivePopover(), nullptr);
    auto* archive = dynamic_cast<QvJobArchiveVC*>(archivePopover()->contentViewController());
    ASSERT_NE(archive, nullptr);
    expectPictures(archive, "ArchiveList");
    auto* cell =
        dynamic_cast<ArchiveCell*>(archive->findChild<QvTableView*>(QStringLiteral("fArchiveListView"))->rowView(0));
    ASSERT_NE(cell, nullptr);
    click(cell);
    ASSERT_TRUE(cell->popover() != nullptr && cell->popover()->isShown());
    expectPictures(cell->popover()->contentViewController(), "ArchivePopOver");
}

TEST_F(SidebarPagesPictures, UntranslatedTitlesKeepTheirTextAndThePagesAreStillLive)
{
    QvScopedLocalisationOverride missing;
    for (const char* key : {"kSettingsSplitViewTitle", "kPresetsTitleString", "kJobArchiveTitle"})
        missing.hide(key);

    sidebar().findChild<SidebarButton*>(QStringLiteral("fSettingsButton"))->click();
    auto* settings = dynamic_cast<SettingsVC*>(settingsPopover()->contentViewController());
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->pageTitle()->text().isEmpty());
    EXPECT_EQ(settings->setHeader(), 2098);
    EXPECT_TRUE(SettingsVC::fLive());
    sidebar().findChild<SidebarButton*>(QStringLiteral("fSettingsButton"))->click();

    sidebar().findChild<SidebarButton*>(QStringLiteral("fCreatePresetButton"))->click();
    auto* preset = dynamic_cast<PresetVC*>(presetPopover()->contentViewController());
    ASSERT_NE(preset, nullptr);
    EXPECT_TRUE(preset->pageTitle()->text().isEmpty());
    EXPECT_TRUE(preset->isLive());
    sidebar().findChild<SidebarButton*>(QStringLiteral("fCreatePresetButton"))->click();

    // The archive list's failed set-up is the one shown: alert 8 with the code.
    sidebar().findChild<SidebarButton*>(QStringLiteral("fJobArchiveButton"))->click();
    auto* archive = dynamic_cast<QvJobArchiveVC*>(archivePopover()->contentViewController());
    ASSERT_NE(archive, nullptr);
    EXPECT_TRUE(archive->pageTitle()->text().isEmpty());
    EXPECT_TRUE(QvJobArchiveVC::fLive());
    ASSERT_EQ(dialogTypes(), std::vector<int>{8});
    EXPECT_EQ(fPresenter.dialogs().back().request.fCode, 2098);
}

} // namespace
