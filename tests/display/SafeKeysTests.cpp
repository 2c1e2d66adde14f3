// Keys pressed without looking never lose work: a question whose first answer cancels a job or quits
// opens on its safe answer, so Space and Return both keep the job running and the program open; a
// job that starts leaves the keyboard in the new-job page, so what is typed right after Start lands
// in Job ID.

#include "DisplayRig.h"

#include "app/MavrelProgram.h"
#include "jobcenter/support/JobPackets.h"
#include "shell/QvDialogWindowController.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Interface.h"
#include "shell/core/ShellState.h"
#include "support/FaultInjectingFileIO.h"
#include "support/ReadGate.h"
#include "support/qt/FormStackOf.h"
#include "support/qt/PathDrops.h"
#include "support/qt/Screenshots.h"
#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/QvSplitViewController.h"
#include "ui/sidebar/JobList.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace mavrel::test;

namespace {

// A question runs its own loop, where the test cannot go on: from inside whatever loop runs, once
// the question of the type is the active window, its picture is taken, the button the keyboard is on
// is noted, and the keys are pressed.
class AnswerWhenAsked
{
public:
    AnswerWhenAsked(QvAlertType type, std::string keys, std::string picture)
        : fType(type), fKeys(std::move(keys)), fPicture(std::move(picture))
    {
        QObject::connect(&fTimer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QvDialogWindowController*>(QApplication::activeWindow());
            if (fAnswered || dialog == nullptr || dialog->alertType() != fType || !dialog->isVisible())
                return;
            fAnswered = true;
            auto* focus = qobject_cast<QPushButton*>(QApplication::focusWidget());
            fKeyboardOn = focus != nullptr ? focus->text().toStdString() : std::string("no button");
            if (!fPicture.empty())
                SaveScreenshots(dialog, "display", fPicture);
            RunShell("xdotool key --delay 40 " + fKeys);
        });
        fTimer.start(50);
    }
    bool answered() const { return fAnswered; }
    // The title of the button that had the keyboard when the question was answered.
    const std::string& keyboardOn() const { return fKeyboardOn; }

private:
    QvAlertType fType;
    std::string fKeys;
    std::string fPicture;
    bool fAnswered = false;
    std::string fKeyboardOn;
    QTimer fTimer;
};

class SafeKeys : public OnADisplay
{
protected:
    // Every read of the card HELD waits at the gate, so its job runs until the test ends.
    MavrelProgramOptions programOptions() override
    {
        IOFault hold;
        hold.operation = IOOperation::kRead;
        hold.pattern = "*/HELD/*";
        hold.count = 0;
        hold.before = [held = fHeld] { held->wait(); };
        fFileIO->addFault(hold);
        MavrelProgramOptions options;
        options.backEnd.jobCenter.jobEnvironment.fileIO = fFileIO.get();
        return options;
    }
    void TearDown() override
    {
        fHeld->open();
        if (fProgram)
            waitFor([this] { return bridge().getNumberOfActiveJobs() == 0; });
        OnADisplay::TearDown();
    }

    std::shared_ptr<ReadGate> fHeld = std::make_shared<ReadGate>();
    std::shared_ptr<FaultInjectingFileIO> fFileIO = std::make_shared<FaultInjectingFileIO>();
};

// "Cancel the job?" from the running row's menu and "Quit while jobs are running?" from Ctrl+Q, each
// answered once by Space and once by Return: the keyboard is on "No" and "Cancel", and after all four
// the job still copies and the program runs.
TEST_F(SafeKeys, SpaceAndReturnNeverCancelAJobNorQuit)
{
    ASSERT_EQ(bridge().createNewJob(MakeJobPacket("Day 1", {makeFolder("HELD", {"A001.mov"})}, {makeFolder("SSD")})),
              kQvNoError);
    JobList* list = JobList::shared();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitFor([&] { return list->numberOfRows() == 1 && bridge().getNumberOfActiveJobs() == 1; }));

    for (const char* key : {"space", "Return"}) {
        SCOPED_TRACE(key);
        // The row's menu, its "Cancel Job" item.
        list->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == list; })) << keyboardNow();
        press("Home Menu");
        QMenu* menu = nullptr;
        ASSERT_TRUE(waitFor([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr;
        }));
        for (int step = 0; step < 12; ++step) {
            if (menu->activeAction() != nullptr && menu->activeAction()->objectName() == QLatin1String("kCancelJob"))
                break;
            QAction* before = menu->activeAction();
            press("Down");
            ASSERT_TRUE(waitFor([&] { return menu->activeAction() != before; })) << "the menu did not move";
        }
        ASSERT_EQ(menu->activeAction()->objectName().toStdString(), "kCancelJob");
        const std::string picture = std::string("CancelTheJob-") + key;
        AnswerWhenAsked cancel(206, key, picture);
        press("Return");
        ASSERT_TRUE(waitFor([&] { return cancel.answered() && QApplication::activeModalWidget() == nullptr; }))
            << keyboardNow();
        EXPECT_EQ(cancel.keyboardOn(), "No");

        AnswerWhenAsked quit(205, key, std::string("QuitWithJobs-") + key);
        press("ctrl+q");
        ASSERT_TRUE(waitFor([&] { return quit.answered() && QApplication::activeModalWidget() == nullptr; }))
            << keyboardNow();
        EXPECT_EQ(quit.keyboardOn(), "Cancel");

        // Nothing quits; the job still waits at its card's first read (that it was not cancelled
        // shows when it ends).
        EXPECT_FALSE(MavrelIsQuitting());
        EXPECT_TRUE(mainWindow()->isVisible());
        EXPECT_EQ(bridge().getNumberOfActiveJobs(), 1u);
    }
    // Let go, the job ends as it should: finished, its copy made.
    fHeld->open();
    ASSERT_TRUE(waitFor([this] { return bridge().getNumberOfActiveJobs() == 0; }));
    QvError error = kQvNoError;
    EXPECT_EQ(
        GetIntData(bridge().getMinimalJobDataForJobAt(0, &error), "kStatusCodeFrameType", "kStatusCodeKey", &error), 1);
    EXPECT_TRUE(std::filesystem::exists(fWork / "SSD/HELD/A001.mov"));
}

// A job composed on the page and started by Ctrl+Return, then the next job's ID typed at once, at a
// typist's pace, while the started job prepares, runs and ends: every letter lands in Job ID, which
// keeps the keyboard; the new-job page stays in the pane. The job's page opens when asked for, from
// its row.
TEST_F(SafeKeys, TypingRightAfterStartLandsInJobID)
{
    const std::string card = makeFolder("CARD", {"A001.mov", "A002.mov"});
    const std::string ssd = makeFolder("SSD");
    QLineEdit* jobID = jobIDField();
    type("Day 1");
    ASSERT_TRUE(waitFor([&] { return jobID->text() == QStringLiteral("Day 1"); }));
    DropPaths(FormStackOf(jobPage(), "kSourcesFrameType"), {card});
    DropPaths(FormStackOf(jobPage(), "kDestinationFrameType"), {ssd});
    jobID->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == jobID; })) << keyboardNow();

    press("ctrl+Return");
    const std::string typed = "Day 2 of the big shoot";
    type(typed);
    ASSERT_TRUE(waitFor([&] { return bridge().getNumberOfJobs() == 1 && bridge().getNumberOfActiveJobs() == 0; }));
    // The list has seen the job viewable and decided.
    JobList* list = JobList::shared();
    ASSERT_TRUE(waitFor([&] { return !list->polledJobUUID().has_value(); }));
    QLineEdit* fresh = jobIDField();
    ASSERT_NE(fresh, nullptr) << "the new-job page left the pane";
    EXPECT_EQ(fresh->text().toStdString(), typed) << keyboardNow();
    EXPECT_EQ(QApplication::focusWidget(), fresh) << keyboardNow();
    EXPECT_EQ(QvShellStateShared().fCurrentLiveMainPanePage, MainPanePages::kNewJobPage);
    SaveScreenshots(mainWindow(), "display", "NewJobPageAfterStart");

    // Asked for from its row, the job's page opens.
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == list; })) << keyboardNow();
    press("Home Return");
    EXPECT_TRUE(waitFor([] { return QvShellStateShared().fDisplayOnGoingJob.get(); }));
}

} // namespace
