// The sidebar in the program's main window: its pop-over buttons, their states drawn from what is
// open, its button looks, the titles, and a picture of it with rows in several states.

#include "foundation/QvLocalisation.h"
#include "foundation/QvString.h"
#include "shell/AppDelegate.h"
#include "shell/AppearanceProvider.h"
#include "shell/ShellRegistry.h"
#include "shell/core/Interface.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"
#include "shell/style/ColorPalette.h"
#include "support/qt/Screenshots.h"
#include "ui/sidebar/JobCell.h"
#include "ui/sidebar/JobList.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/sidebar/SidebarButton.h"
#include "ui/sidebar/SidebarRig.h"
#include "ui/toolkit/QvView.h"

#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

using namespace mavrel::test;

namespace {

void UnregisterPages()
{
    for (const char* page : {Sidebar::kSettingsPage, Sidebar::kJobArchivePage, Sidebar::kPresetPage})
        QvShellRegistry::shared().removeFactory(QString::fromLatin1(page));
}

QColor Colour(const std::optional<QvColor>& colour)
{
    return colour && colour->nsColor ? *colour->nsColor : QColor();
}

QColor Shown(const SidebarButton* button)
{
    return Colour(button->shownColor());
}

// The pages are the program's own (settings, archive, preset editor), as every start registers them.
class SidebarColumn : public DataHomeTest
{
};

TEST_F(SidebarColumn, TheArchiveNoticeOpensItsPopoverOnceAndAnOutsideClickClosesIt)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    Sidebar* sidebar = program.sidebar();
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(sidebar->findChild<JobList*>(QStringLiteral("fJobList")), program.list());
    ASSERT_FALSE(sidebar->findChild<SidebarButton*>(QStringLiteral("fJobArchiveButton"))->isChecked());

    QvNotificationCenter::defaultCenter().post(QvNotifications::Internal::Name::kOpenJobArchives);
    ASSERT_TRUE(sidebar->jobArchivePopover());
    QPointer<QvPopover> opened = sidebar->jobArchivePopover();
    EXPECT_TRUE(opened->isShown());
    EXPECT_TRUE(sidebar->findChild<SidebarButton*>(QStringLiteral("fJobArchiveButton"))->isChecked());
    EXPECT_EQ(Shown(sidebar->findChild<SidebarButton*>(QStringLiteral("fJobArchiveButton"))),
              Colour(ColorPalette::sidebarSelectedButton()));
    EXPECT_TRUE(QvShellStateShared().fJobArchiveLive);

    // Already open: nothing happens.
    QvNotificationCenter::defaultCenter().post(QvNotifications::Internal::Name::kOpenJobArchives);
    EXPECT_EQ(sidebar->jobArchivePopover(), opened.data());
    EXPECT_TRUE(opened->isShown());

    // A click elsewhere in the window closes it: the button lets go and the pop-over is forgotten.
    QTest::mouseClick(sidebar->view(), Qt::LeftButton, {}, QPoint(5, sidebar->view()->height() / 2));
    EXPECT_FALSE(sidebar->findChild<SidebarButton*>(QStringLiteral("fJobArchiveButton"))->isChecked());
    EXPECT_FALSE(sidebar->jobArchivePopover());
    EXPECT_FALSE(QvShellStateShared().fJobArchiveLive);

    // And it opens again.
    QTest::mouseClick(sidebar->findChild<SidebarButton*>(QStringLiteral("fJobArchiveButton")), Qt::LeftButton);
    ASSERT_TRUE(sidebar->jobArchivePopover());
    EXPECT_TRUE(sidebar->jobArchivePopover()->isShown());
    EXPECT_TRUE(sidebar->findChild<SidebarButton*>(QStringLiteral("fJobArchiveButton"))->isChecked());
    QTest::mouseClick(sidebar->findChild<SidebarButton*>(QStringLiteral("fJobArchiveButton")), Qt::LeftButton);
    EXPECT_FALSE(sidebar->jobArchivePopover());
    EXPECT_FALSE(sidebar->findChild<SidebarButton*>(QStringLiteral("fJobArchiveButton"))->isChecked());
}

// The archive's button sits at the top of the sidebar: beside it, the list rose over the window's
// title bar. It opens below its button, inside the window.
TEST_F(SidebarColumn, TheArchiveOpensBelowItsButtonInsideTheWindow)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    Sidebar* sidebar = program.sidebar();
    QWidget* window = sidebar->window();
    window->resize(1200, 720);
    window->show();
    QTest::mouseClick(sidebar->findChild<SidebarButton*>(QStringLiteral("fJobArchiveButton")), Qt::LeftButton);
    ASSERT_TRUE(sidebar->jobArchivePopover() && sidebar->jobArchivePopover()->isShown());
    const QRect popover = sidebar->jobArchivePopover()->geometry();
    SidebarButton* button = sidebar->findChild<SidebarButton*>(QStringLiteral("fJobArchiveButton"));
    const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
    EXPECT_EQ(sidebar->jobArchivePopover()->shownEdge(), 3);
    EXPECT_GT(popover.top(), anchor.bottom());
    EXPECT_TRUE(window->geometry().contains(popover.topLeft())) << "its top inside the window";
}

TEST_F(SidebarColumn, ButtonStatesFollowWhatIsOpen)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    Sidebar* sidebar = program.sidebar();
    QvShellState& state = QvShellStateShared();
    // The create-preset button's own editor, and another (a preset's, opened from the list).
    QTest::mouseClick(sidebar->findChild<SidebarButton*>(QStringLiteral("fCreatePresetButton")), Qt::LeftButton);
    ASSERT_TRUE(sidebar->presetPopover() && sidebar->presetPopover()->isShown());
    const QObject* ownEditor = sidebar->presetPopover()->contentViewController();
    QObject otherEditor;
    struct Case
    {
        bool ongoing, settings, preset, otherPreset, archive;
    };
    const Case cases[] = {
        {false, false, false, false, false}, {true, false, false, false, false}, {false, true, false, false, false},
        {false, false, true, false, false},  {false, false, false, true, false}, {false, false, false, false, true},
        {true, true, true, true, true},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(std::to_string(entry.ongoing) + std::to_string(entry.settings) + std::to_string(entry.preset) +
                     std::to_string(entry.otherPreset) + std::to_string(entry.archive));
        state.fDisplayOnGoingJob.set(entry.ongoing);
        state.fSettingsLive = entry.settings;
        state.setPresetPageLive(ownEditor, entry.preset);
        state.setPresetPageLive(&otherEditor, entry.otherPreset);
        state.fJobArchiveLive = entry.archive;
        ASSERT_EQ(sidebar->setColor(), 0);
        EXPECT_EQ(sidebar->findChild<SidebarButton*>(QStringLiteral("fNewJobButton"))->isChecked(), !entry.ongoing);
        EXPECT_EQ(sidebar->findChild<SidebarButton*>(QStringLiteral("fSettingsButton"))->isChecked(), entry.settings);
        // Only its own editor: another editor open beside it leaves it off (a click then opens one).
        EXPECT_EQ(sidebar->findChild<SidebarButton*>(QStringLiteral("fCreatePresetButton"))->isChecked(), entry.preset);
        EXPECT_EQ(sidebar->findChild<SidebarButton*>(QStringLiteral("fJobArchiveButton"))->isChecked(), entry.archive);
        const QColor selected = Colour(ColorPalette::sidebarSelectedButton());
        EXPECT_EQ(Shown(sidebar->findChild<SidebarButton*>(QStringLiteral("fNewJobButton"))),
                  entry.ongoing ? Colour(ColorPalette::sidebarOffset()) : selected);
        // Off, it sits on the same offset as the new-job button beside it.
        EXPECT_EQ(Shown(sidebar->findChild<SidebarButton*>(QStringLiteral("fJobArchiveButton"))),
                  entry.archive ? selected : Colour(ColorPalette::sidebarOffset()));
    }
    state.reset();
}

TEST_F(SidebarColumn, HoverKeepsASelectedButtonAndCountsOneEnter)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    Sidebar* sidebar = program.sidebar();
    SidebarButton* settings = sidebar->findChild<SidebarButton*>(QStringLiteral("fSettingsButton"));
    settings->unselect();
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QCoreApplication::sendEvent(settings, &enter);
    EXPECT_EQ(Shown(settings), Colour(ColorPalette::sidebarHover()));
    // A second enter without a leave changes nothing, a leave restores the button's own colour.
    // The unchecked button shows another colour first, so an enter that acted would show hover.
    settings->select();
    settings->setChecked(false);
    QCoreApplication::sendEvent(settings, &enter);
    EXPECT_EQ(Shown(settings), Colour(ColorPalette::sidebarSelectedButton()));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(settings, &leave);
    EXPECT_EQ(Shown(settings), Colour(ColorPalette::sidebarOffset()));

    // A selected button keeps its colour under the mouse.
    SidebarButton* newJob = sidebar->findChild<SidebarButton*>(QStringLiteral("fNewJobButton"));
    newJob->select();
    QCoreApplication::sendEvent(newJob, &enter);
    EXPECT_EQ(Shown(newJob), Colour(ColorPalette::sidebarSelectedButton()));
    QCoreApplication::sendEvent(newJob, &leave);
    EXPECT_EQ(Shown(newJob), Colour(ColorPalette::sidebarSelectedButton()));
}

// Until the pages are registered, a press ends in the standard alert with 2153; switching a button
// off without its pop-over is the standard alert with 2148.
TEST_F(SidebarColumn, APopoverThatCannotBeMadeOrClosedIsTheStandardAlert)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    UnregisterPages();
    Sidebar* sidebar = program.sidebar();
    QTest::mouseClick(sidebar->findChild<SidebarButton*>(QStringLiteral("fSettingsButton")), Qt::LeftButton);
    ASSERT_EQ(program.dialogs().count(), 1u);
    EXPECT_EQ(program.dialogs().dialogs()[0].request.fType, -1);
    EXPECT_EQ(program.dialogs().dialogs()[0].request.fCode, 2153);
    EXPECT_FALSE(sidebar->findChild<SidebarButton*>(QStringLiteral("fSettingsButton"))->isChecked())
        << "on only while its pop-over shows";
    EXPECT_FALSE(sidebar->settingsPopover());

    // The delegate's menu command flips the button before pressing it: off, with nothing to close.
    sidebar->findChild<SidebarButton*>(QStringLiteral("fCreatePresetButton"))->setChecked(false);
    sidebar->handleCreatePresetButton();
    ASSERT_EQ(program.dialogs().count(), 2u);
    EXPECT_EQ(program.dialogs().dialogs()[1].request.fType, -1);
    EXPECT_EQ(program.dialogs().dialogs()[1].request.fCode, 2148);
}

TEST_F(SidebarColumn, TheJobTitleIsTranslatedOrLeftUnset)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    Sidebar* sidebar = program.sidebar();
    EXPECT_EQ(sidebar->findChild<SidebarButton*>(QStringLiteral("fJobTitle"))->text().toStdString(),
              QvStringGetLocalizeNSString("kJobs"));
    EXPECT_NE(QvStringGetLocalizeNSString("kJobs"), "kJobs");
    EXPECT_EQ(sidebar->findChild<QLabel*>(QStringLiteral("fPresetTitle"))->text().toStdString(),
              QvStringGetLocalizeNSString("kOutputPresets"));

    sidebar->findChild<SidebarButton*>(QStringLiteral("fJobTitle"))->setText(QString());
    QvScopedLocalisationOverride missing;
    missing.hide("kJobs");
    EXPECT_EQ(sidebar->setTitles(), 2098);
    EXPECT_TRUE(sidebar->findChild<SidebarButton*>(QStringLiteral("fJobTitle"))->text().isEmpty());
}

int Lightness(QRgb pixel)
{
    return QColor(pixel).lightness();
}

// The job list's scroll bar and the archive button were drawn for a white window: a white slab on
// the blue, and a grey clock that hardly shows. Both must read on the sidebar in each appearance.
TEST_F(SidebarColumn, TheScrollBarAndTheArchiveButtonShowOnTheSidebar)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    Sidebar* sidebar = program.sidebar();
    sidebar->window()->resize(1000, 700);
    QScrollBar* bar = sidebar->findChild<JobList*>(QStringLiteral("fJobList"))->verticalScrollBar();
    QvAppearanceProvider& provider = QvAppearanceProvider::shared();
    using Appearance = QvAppearanceProvider::Appearance;
    for (const auto& [appearance, name] : {std::pair{Appearance::kAqua, "light"}, {Appearance::kDarkAqua, "dark"}}) {
        SCOPED_TRACE(name);
        provider.forceAppearance(appearance);
        QCoreApplication::processEvents();
        const QColor sidebarColour = Colour(ColorPalette::sidebarBackground());

        // A long list scrolled to the top: the knob at the top, the empty track below it. The list
        // places its bar first; the range is set after, as the list would not keep it.
        bar->resize(bar->sizeHint().width(), 300);
        QCoreApplication::processEvents();
        bar->setRange(0, 1000);
        bar->setPageStep(100);
        bar->setValue(0);
        const QImage track = bar->grab().toImage();
        ASSERT_FALSE(track.isNull());
        const QColor emptyTrack = track.pixelColor(track.width() / 2, track.height() - 5);
        EXPECT_EQ(emptyTrack.rgb(), sidebarColour.rgb()) << "the track is the sidebar's own colour";
        const QColor knob = track.pixelColor(track.width() / 2, 5);
        EXPECT_GT(knob.lightness(), sidebarColour.lightness() + 30) << "the knob stands out of the track";

        // The archive button, off, shows a white image like the buttons beside it.
        // Taken from the sidebar, so the button is seen on what lies behind it.
        SidebarButton* button = sidebar->findChild<SidebarButton*>(QStringLiteral("fJobArchiveButton"));
        button->unselect();
        const QImage archive =
            sidebar->view()->grab(QRect(button->mapTo(sidebar->view(), QPoint(0, 0)), button->size())).toImage();
        ASSERT_FALSE(archive.isNull());
        int whitePixels = 0;
        for (int y = 0; y < archive.height(); ++y)
            for (int x = 0; x < archive.width(); ++x)
                whitePixels += Lightness(archive.pixel(x, y)) > 230 ? 1 : 0;
        EXPECT_GT(whitePixels, 8) << "the clock is drawn white";
        EXPECT_EQ(Shown(sidebar->findChild<SidebarButton*>(QStringLiteral("fJobArchiveButton"))),
                  Colour(ColorPalette::sidebarOffset()));
    }
    provider.forceAppearance(std::nullopt);
    bar->setRange(0, 0);
}

// The sidebar with rows in several states, light and dark, for people to look at: each row is in
// view when the picture is taken and shows its own job's state.
TEST_F(SidebarColumn, PicturesWithRowsInSeveralStates)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    const std::string done =
        program.startJob("A001 Day 1", {program.makeCard("CARD", {"A.mov"})}, {program.makeFolder("SSD1")});
    ASSERT_TRUE(program.waitForEnd(done));
    program.holds().hold(program.fileLayer(), "*/HELD/*");
    const std::string copying =
        program.startJob("B002 Day 1", {program.makeCard("HELD", {"B.mov"})}, {program.makeFolder("SSD2")});
    ASSERT_TRUE(program.waitForStatus(copying, kQvStatusCopying));
    const std::string waiting =
        program.startJob("C003 Day 2", {program.makeCard("NEXT", {"C.mov"})}, {program.makeFolder("SSD3")});
    ASSERT_TRUE(program.waitForStatus(waiting, kQvStatusWaiting));
    const std::string cancelled =
        program.startJob("D004 Day 2", {program.makeCard("LAST", {"D.mov"})}, {program.makeFolder("SSD4")});
    ASSERT_TRUE(program.waitForStatus(cancelled, kQvStatusWaiting));
    ASSERT_EQ(program.bridge()->cancelJobWithUUID(cancelled), 0);
    ASSERT_TRUE(program.waitForEnd(cancelled));
    for (const std::string& uuid : {done, copying, waiting, cancelled})
        ASSERT_TRUE(program.waitForRow(uuid));
    Sidebar* sidebar = program.sidebar();
    // Tall enough for the job list's half of the sidebar to hold the four rows.
    sidebar->window()->resize(1000, 800);
    QTest::qWait(50);
    const std::vector<std::string> files = SaveScreenshots(sidebar, "sidebar", "SidebarWithJobs");
    EXPECT_EQ(files.size(), 2u);

    struct Row
    {
        const char* name;
        std::string uuid;
        QvStatus status;
        const char* outcome; // none: a bar shows instead
        bool copyBar;
    };
    const Row rows[] = {
        {"finished", done, kQvStatusFinished, "kJobPassed", false},
        {"copying", copying, kQvStatusCopying, nullptr, true},
        {"waiting", waiting, kQvStatusWaiting, nullptr, false},
        {"cancelled", cancelled, kQvStatusCancelled, "kCancelled", false},
    };
    QWidget* view = program.list()->viewport();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JobCell* cell = program.cell(row.uuid);
        ASSERT_NE(cell, nullptr);
        const QRect shown(cell->mapTo(view, QPoint(0, 0)), cell->size());
        EXPECT_TRUE(view->rect().contains(shown)) << "the whole row is in the picture: rows " << shown.top() << " to "
                                                  << shown.bottom() << " of a list " << view->height() << " high";
        EXPECT_EQ(cell->statusCode(), row.status);
        EXPECT_EQ(cell->findChild<QLabel*>(QStringLiteral("fBriefDescription"))->isVisibleTo(cell),
                  row.outcome != nullptr);
        if (row.outcome != nullptr) {
            EXPECT_EQ(cell->findChild<QLabel*>(QStringLiteral("fBriefDescription"))->text().toStdString(),
                      QvStringGetLocalizeNSString(row.outcome));
        }
        EXPECT_EQ(cell->findChild<QProgressBar*>(QStringLiteral("fProgress"))->isVisibleTo(cell), row.copyBar);
        EXPECT_EQ(cell->findChild<QProgressBar*>(QStringLiteral("fIndeterminateProgress"))->isVisibleTo(cell),
                  row.status == kQvStatusWaiting);
    }
    program.holds().releaseAll();
    ASSERT_TRUE(program.waitForEnd(waiting));
}

} // namespace
