// The manual update check in the program: Check for Updates opens the progress sheet on the main
// window, and the check's outcome is what the user is told (notice 102, alert 35, the update window,
// or nothing after a cancel). Lists are served on the loopback interface; dialogs are recorded.

#include "app/MavrelProgram.h"
#include "shell/AppDelegate.h"
#include "shell/QvUpdateWindowController.h"
#include "shell/ShellDeclarations.h"
#include "shell/core/Interface.h"
#include "shell/core/ShellState.h"
#include "shell/core/UpdateCenter.h"
#include "shell/framework/ZEL_WaitForProcessCompletionWindowController.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestSupport.h"
#include "support/qt/ProgramHarness.h"
#include "support/qt/RecordingPresenter.h"
#include "ui/sidebar/QvCheckForUpdatesController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

using mavrel::test::LoopbackHttpServer;
using mavrel::test::LoopbackReply;
using mavrel::test::ProgramHarness;
using mavrel::test::PumpUntil;
using mavrel::test::RecordingPresenter;
using mavrel::test::RunShell;
using mavrel::test::ScopedTempDir;

namespace {

constexpr int kWaitMilliseconds = 60000;
constexpr const char* kInsideNetworkNamespace = "MAVREL_TEST_INSIDE_NETWORK_NAMESPACE";

// The visible sheet of the manual check, or none.
ZEL_WaitForProcessCompletionWindowController* VisibleSheet()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* sheet = qobject_cast<ZEL_WaitForProcessCompletionWindowController*>(widget);
            sheet != nullptr && sheet->isVisible())
            return sheet;
    return nullptr;
}

QvUpdateWindowController* VisibleUpdateWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<QvUpdateWindowController*>(widget); window != nullptr && window->isVisible())
            return window;
    return nullptr;
}

// The list as plistlib writes it.
QByteArray List(const std::string& pythonRoot)
{
    ScopedTempDir folder;
    EXPECT_TRUE(RunShell("/usr/bin/python3 -c \"import plistlib; plistlib.dump(" + pythonRoot + ", open('" +
                         (folder / "list.xml") + "','wb'))\""));
    return QByteArray::fromStdString(mavrel::test::ReadFile(folder / "list.xml"));
}

class ManualUpdateCheck : public mavrel::test::DataHomeTest
{
protected:
    void SetUp() override
    {
        fProgram = std::make_unique<ProgramHarness>();
        ASSERT_FALSE(fProgram->startStatus().has_value());
        QTRY_VERIFY_WITH_TIMEOUT(QvShellStateShared().fAppFinishedLoading, kWaitMilliseconds);
        QvShellStateShared().fMainWindowLive = true;
        fPreviousRunner = QvUpdateWindowController::setModalRunner([](QDialog*) {});
        fCenter = MavrelDelegate()->fInterface()->topMavrel()->updateCenter();
        ASSERT_NE(fCenter, nullptr);
        // The launch's automatic check plays no part here.
        fCenter->stopMonitor();
        fCenter->setRunningVersion(NumVersion(0x01, 0x34, 0x80, 0)); // 1.3.4
        fCenter->setPreferredLanguages({"en"});
        // As the menu's first check leaves it.
        MavrelDelegate()->setUpdateCenter(fCenter->weak_from_this().lock());
    }
    void TearDown() override
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QvUpdateWindowController*>(widget) != nullptr)
                widget->close();
        QCoreApplication::processEvents();
        if (fCenter != nullptr)
            fCenter->stopMonitor();
        QvUpdateWindowController::setModalRunner(fPreviousRunner);
        fProgram.reset();
    }
    // Chooses Check for Updates and waits until its sheet has come and gone.
    bool checkAndWaitForTheEnd()
    {
        MavrelDelegate()->performMenuAction(101);
        return PumpUntil([] { return VisibleSheet() == nullptr; }, 60);
    }

    RecordingPresenter fPresenter;
    std::unique_ptr<ProgramHarness> fProgram;
    UpdateCenter* fCenter = nullptr;

private:
    QvUpdateWindowController::ModalRunner fPreviousRunner;
};

TEST_F(ManualUpdateCheck, EachOutcomeTellsTheUserOnceAndNeverTheMonitorsMessage)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    server.setReply("/empty.xml", LoopbackReply::Body(200, List("[]")));
    server.setReply("/garbage.xml", LoopbackReply::Body(200, "garbage, not a property list"));
    LoopbackReply stall;
    stall.stall = true;
    server.setReply("/stall.xml", stall);
    LoopbackReply cut = LoopbackReply::Body(200, QByteArray(4000, 'x'));
    cut.cutAfter = 1000;
    server.setReply("/cut.xml", cut);
    fCenter->setTransferTimeout(300);
    const struct
    {
        const char* path;
        QvAlertType dialog; // what the user reads
    } cases[] = {
        {"/empty.xml", 102},  // nothing found
        {"/missing.xml", 35}, // 404: the information could not be read (kind 4)
        {"/garbage.xml", 35}, // not a list (kind 4)
        {"/stall.xml", 35},   // timed out (kind 7)
        {"/cut.xml", 35},     // broke off (kind 8)
    };
    for (const auto& c : cases) {
        const size_t before = fPresenter.count();
        fCenter->setCurrentVersionFileURLArray({server.url(c.path)});
        ASSERT_TRUE(checkAndWaitForTheEnd()) << c.path;
        ASSERT_TRUE(PumpUntil([&] { return fPresenter.count() > before; }, 30)) << c.path;
        ASSERT_EQ(fPresenter.count(), before + 1) << c.path;
        const QvDialogRequest& shown = fPresenter.dialogs().back().request;
        EXPECT_EQ(shown.fType, c.dialog) << c.path;
        EXPECT_EQ(shown.fPrompt, std::nullopt) << c.path << ": the dialog's own texts only";
        EXPECT_EQ(shown.fCode, 0) << c.path;
        EXPECT_EQ(VisibleUpdateWindow(), nullptr) << c.path;
        EXPECT_EQ(fCenter->downloadCompletionTarget(), fCenter) << c.path << ": the check let go of the monitor";
    }
}

TEST_F(ManualUpdateCheck, AnUpdateFoundOpensTheUpdateWindow)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    server.setReply("/list.xml",
                    LoopbackReply::Body(200, List("[{'CFBundleIdentifier': 'org.mavrel.Mavrel', 'CFBundleVersion': "
                                                  "'1.3.5', 'New Version Description': 'Mavrel 1.3.5', "
                                                  "'Update Description': 'u', 'Update Features': 'f', "
                                                  "'Release Notes URL': 'http://127.0.0.1:1/n.pdf', "
                                                  "'Release Notes Description': 'n', 'Image File URL': "
                                                  "'http://127.0.0.1:1/i.tar', 'Image File Description': 'i'}]")));
    fCenter->setCurrentVersionFileURLArray({server.url("/list.xml")});
    // Automatic checks switched off leave the manual check working.
    fCenter->setUpdateCheckInterval(0);
    MavrelDelegate()->performMenuAction(101);
    ASSERT_NE(VisibleSheet(), nullptr) << "the sheet shows while the list is fetched";
    EXPECT_EQ(VisibleSheet()->parentWidget(), MavrelDelegate()->mainWindow()) << "on the main window";
    ASSERT_TRUE(PumpUntil([] { return VisibleUpdateWindow() != nullptr; }, 60));
    EXPECT_EQ(VisibleUpdateWindow()->updateTitlePtr()->text(), "Update available: Mavrel 1.3.5");
    EXPECT_EQ(VisibleSheet(), nullptr);
    EXPECT_EQ(fPresenter.count(), 0u);
}

TEST_F(ManualUpdateCheck, CancelWhileConnectingClosesTheSheetWithoutAnAlert)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    LoopbackReply stall;
    stall.stall = true;
    server.setReply("/stall.xml", stall);
    fCenter->setTransferTimeout(30000);
    fCenter->setCurrentVersionFileURLArray({server.url("/stall.xml")});
    MavrelDelegate()->performMenuAction(101);
    ZEL_WaitForProcessCompletionWindowController* sheet = VisibleSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return server.requestCount("/stall.xml") == 1; }, 30));
    EXPECT_EQ(fCenter->state(), kUpdateStateConnecting);
    auto* cancel = sheet->findChild<QPushButton*>(QStringLiteral("fCancelButtonPtr"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([] { return VisibleSheet() == nullptr; }, 30));
    // The sheet's done message never comes for a cancelled check: nothing follows.
    QCoreApplication::processEvents();
    EXPECT_EQ(fPresenter.count(), 0u);
    EXPECT_EQ(fCenter->state(), kUpdateStateIdle);
    EXPECT_EQ(fCenter->downloadCompletionTarget(), fCenter);
}

TEST_F(ManualUpdateCheck, WithoutAMainWindowTheCheckIsNotMade)
{
    QWidget* mainWindow = MavrelDelegate()->mainWindow();
    MavrelDelegate()->setMainWindow(nullptr);
    QvError error = 0;
    auto controller = std::make_unique<QvCheckForUpdatesController>(&error);
    EXPECT_EQ(error, 2152);
    EXPECT_EQ(controller->progressSheet(), nullptr);
    EXPECT_EQ(MavrelDelegate()->startCheckingForUpdatesWith(fCenter), 2152);
    EXPECT_EQ(fCenter->downloadCompletionTarget(), fCenter) << "no check ran";
    MavrelDelegate()->setMainWindow(mainWindow);
    EXPECT_EQ(fPresenter.count(), 0u);
}

TEST_F(ManualUpdateCheck, KindsOtherThanOneAndFourShowNothingAndAnotherThreadWaitsForItsAlert)
{
    // What a check that found nothing or failed shows is asserted above through real checks. A
    // controller whose check waits on a stalled list shows nothing for 0 or for the kinds of the
    // update window's downloads (2, 3, 5).
    using Kind = UpdateAlertPanelNumber;
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    LoopbackReply stall;
    stall.stall = true;
    server.setReply("/stall.xml", stall);
    fCenter->setTransferTimeout(30000);
    fCenter->setCurrentVersionFileURLArray({server.url("/stall.xml")});
    QvError error = -1;
    auto* controller = new QvCheckForUpdatesController(&error);
    ASSERT_EQ(error, 0);
    for (const int kind : {0, 2, 3, 5})
        controller->runAlertPanel(Kind(kind), QStringLiteral("\"message\""));
    EXPECT_EQ(fPresenter.count(), 0u);

    // While the alert is open (the presenter holds it for 0.3 s, turning the event loop), the caller
    // waits; a caller that did not wait would return within that time.
    std::atomic<bool> returned{false};
    bool returnedWhileOpen = false;
    QElapsedTimer held;
    fPresenter.holdFirstUntil([&] {
        if (!held.isValid())
            held.start();
        returnedWhileOpen = returnedWhileOpen || returned.load();
        return held.elapsed() >= 300;
    });
    std::thread caller([&] {
        controller->runAlertPanel(Kind::kUpdateAlertNoInformation, QStringLiteral("the monitor's message"));
        returned = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return returned.load(); }, 30));
    caller.join();
    EXPECT_TRUE(held.isValid()) << "the alert was held open";
    EXPECT_FALSE(returnedWhileOpen) << "the caller returned while its alert was open";
    ASSERT_EQ(fPresenter.count(), 1u);
    EXPECT_EQ(fPresenter.dialogs()[0].request.fType, 35);
    EXPECT_EQ(fPresenter.dialogs()[0].request.fPrompt, std::nullopt);
    EXPECT_EQ(fPresenter.dialogs()[0].thread, std::this_thread::get_id()) << "shown on the main thread";
    controller->cancelButtonClicked();
    ASSERT_TRUE(PumpUntil([] { return VisibleSheet() == nullptr; }, 30));
}

TEST_F(ManualUpdateCheck, ANewUserWithoutAnUpdateServerReadsTheFailureAlert)
{
    // The program's own address: a reserved name that never resolves.
    ASSERT_EQ(fCenter->currentVersionFileURLArray().size(), 1u);
    EXPECT_EQ(fCenter->currentVersionFileURLArray()[0],
              "https://updates.mavrel.invalid/mavrel/mac/CurrentVersions.xml");
    fCenter->setTransferTimeout(2000);
    ASSERT_TRUE(checkAndWaitForTheEnd());
    ASSERT_TRUE(PumpUntil([&] { return fPresenter.count() > 0; }, 30));
    ASSERT_EQ(fPresenter.count(), 1u);
    EXPECT_EQ(fPresenter.dialogs()[0].request.fType, 35);
    EXPECT_EQ(VisibleUpdateWindow(), nullptr);
}

// As root, the check runs again inside a network namespace without interfaces (a child process of
// this test, made by unshare): a list at a literal address cannot be reached at all.
TEST_F(ManualUpdateCheck, WithoutAnyNetworkTheCheckReportsNotConnected)
{
    if (std::getenv(kInsideNetworkNamespace) == nullptr) {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to make a network namespace";
        const std::string filter = "ManualUpdateCheck.WithoutAnyNetworkTheCheckReportsNotConnected";
        const std::optional<std::string> output =
            RunShell(std::string(kInsideNetworkNamespace) + "=1 unshare --net /proc/" + std::to_string(getpid()) +
                     "/exe --gtest_filter=" + filter + " 2>&1; echo \"exit $?\"");
        ASSERT_TRUE(output.has_value());
        if (output->find("unshare failed") != std::string::npos)
            GTEST_SKIP() << "no network namespace here: " << *output;
        EXPECT_NE(output->find("[  PASSED  ] 1 test"), std::string::npos) << *output;
        EXPECT_NE(output->find("exit 0"), std::string::npos) << *output;
        return;
    }
    // Inside: the monitor's own error first, then what the user reads.
    struct Client : ZEL_UpdateMonitorClient
    {
        void downloadCompleteWithOperation(int32_t, int32_t state, int32_t error, uint32_t) override
        {
            if (state == kUpdateStateDone)
                fError = error;
        }
        std::optional<int32_t> fError;
    } client;
    fCenter->setTransferTimeout(5000);
    fCenter->setCurrentVersionFileURLArray({"http://192.0.2.1/CurrentVersions.xml"});
    fCenter->setDownloadCompletionTarget(&client);
    fCenter->checkForUpdates();
    ASSERT_TRUE(PumpUntil([&] { return client.fError.has_value(); }, 30));
    EXPECT_EQ(*client.fError, kUpdateErrorNotConnected);
    fCenter->removeDownloadCompletionTarget(&client);
    ASSERT_TRUE(checkAndWaitForTheEnd());
    ASSERT_TRUE(PumpUntil([&] { return fPresenter.count() > 0; }, 30));
    ASSERT_EQ(fPresenter.count(), 1u);
    EXPECT_EQ(fPresenter.dialogs()[0].request.fType, 35);
}

} // namespace
