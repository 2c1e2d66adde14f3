// Pictures of the main pane for people to look at, light and dark: a composed job page and the
// landing page in its error mode, each inside the main window; the dark one is darker and every text
// fits its control.

#include "MainPaneRig.h"

#include "app/MavrelProgram.h"
#include "foundation/QvLocalisation.h"
#include "support/qt/JobPageReading.h"
#include "support/qt/PictureChecks.h"
#include "support/qt/Screenshots.h"
#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/LandingViewController.h"
#include "ui/mainpane/QvSplitViewController.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

constexpr int kWait = 60000;

class MainPaneScreenshots : public MainPaneRig
{
protected:
    void expectPictures(const std::string& name)
    {
        QWidget* window = MavrelMainWindow();
        ASSERT_NE(window, nullptr);
        window->resize(1200, 720); // the first size
        QApplication::processEvents();
        const std::vector<std::string> files = SaveScreenshots(window, "mainpane", name);
        ExpectReadablePictures(window, files);
    }
};

TEST_F(MainPaneScreenshots, AComposedJobPage)
{
    WriteFile(fWork / "A001/A001C001_230101_R1AB.mov", std::string(4096, 'a'));
    WriteFile(fWork / "A001/A001C002_230101_R1AB.mov", std::string(2048, 'b'));
    std::filesystem::create_directories(fWork / "SHUTTLE-1");
    std::filesystem::create_directories(fWork / "RAID");
    JobVC* page = shownJobPage();
    typeJobID(page, QStringLiteral("DAY-01 A-CAM"));
    addWithButton(FormStackOf(page, "kSourcesFrameType"), {fWork / "A001"});
    addWithButton(FormStackOf(page, "kDestinationFrameType"), {fWork / "SHUTTLE-1", fWork / "RAID"});
    choose(page, "kChecksumTypeKey", 1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return page->findChild<QLabel*>("fSourceInfoText")->text().contains(QStringLiteral("2 Files")); },
        kWait));
    expectPictures("JobPage");
}

TEST_F(MainPaneScreenshots, TheLandingPageInErrorMode)
{
    open(MainPanePages::kOnGoingJobs, "no-such-job");
    ASSERT_NE(dynamic_cast<LandingViewController*>(switcher().mainPanePage()), nullptr);
    expectPictures("LandingErrorMode");
}

} // namespace
