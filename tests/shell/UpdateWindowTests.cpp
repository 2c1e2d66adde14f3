// The update window over the program's update center and its real preferences file, against files
// served on the loopback interface: which sections it shows, the download sequence, and the stamps
// and schedule its buttons leave. The window is shown without its modal run and driven with clicks.

#include "foundation/QvDateTime.h"
#include "platform/QvPlistCodec.h"
#include "shell/CocoaUtilities.h"
#include "shell/DelegateRig.h"
#include "shell/DesktopOpener.h"
#include "shell/QvUpdateWindowController.h"
#include "shell/core/UpdateCenter.h"
#include "shell/framework/ZEL_WaitForProcessCompletionWindowController.h"
#include "support/LoopbackHttpServer.h"
#include "support/qt/ForcedAppearance.h"
#include "support/qt/Screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mavrel::test {
namespace {

constexpr double kNow = 1800000000; // 2027-01-15 08:00:00 UTC
constexpr double kWeek = 604800;

// The window with what its alert hook is handed; the program's window shows nothing for any kind.
// A click on the box itself, where a person clicks.
void ClickBox(QCheckBox* box)
{
    // QTest's default click lands on the widget's centre; this one is a fixed 8 pixels in from the
    // left edge, at half the box's height.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// The window records every alert kind and message it is handed, in the order raised, then forwards
// each to the base class so the program's own handling still runs.
class RecordingUpdateWindow : public QvUpdateWindowController
{
public:
    void runAlertPanel(UpdateAlertPanelNumber kind, const std::optional<QString>& message) override
    {
        fAlerts.emplace_back(kind, message);
        QvUpdateWindowController::runAlertPanel(kind, message);
    }
    std::vector<std::pair<UpdateAlertPanelNumber, std::optional<QString>>> fAlerts;
};

// Each test gets a rig whose update center is driven by a settable clock and points only at a
// loopback server. The window's modal run and the desktop opener are replaced for the test and put
// back in TearDown.
class UpdateWindowTest : public DelegateRig
{
protected:
    void SetUp() override
    {
        DelegateRig::SetUp();
        // The no-op runner lets showWindow return at once, so tests can click the window; the
        // runner it replaces is kept and restored in TearDown.
        fPreviousRunner = QvUpdateWindowController::setModalRunner([](QDialog*) {});
        // Instead of opening a file, the opener records its local path in order and returns true.
        fPreviousOpener = QvDesktopOpenerInstall([this](const QUrl& url) {
            fOpened.push_back(url.toLocalFile().toStdString());
            return true;
        });
        fServer = std::make_unique<LoopbackHttpServer>();
        ASSERT_TRUE(fServer->listening());
        fCenter = bridge().topMavrel()->updateCenter();
        ASSERT_NE(fCenter, nullptr);
        // Stamps and next-check times are taken from fNow, so a test can move time by assigning
        // it.
        fCenter->setClock([this] { return fNow; });
        fCenter->setRunningVersion(NumVersion(0x01, 0x34, 0x80, 0)); // 1.3.4
        fCenter->setPreferredLanguages({"en"});
        fCenter->setTransferTimeout(2000);
        // Nothing the window restarts reaches the network.
        fCenter->setCurrentVersionFileURLArray({fServer->url("/CurrentVersions.xml")});
        delegate().setUpdateCenter(fCenter->weak_from_this().lock());
    }
    void TearDown() override
    {
        // The monitor is stopped before anything else is undone, and the hooks are restored in the
        // reverse order of SetUp.
        fCenter->stopMonitor();
        QvDesktopOpenerInstall(fPreviousOpener);
        QvUpdateWindowController::setModalRunner(fPreviousRunner);
        fServer.reset();
        DelegateRig::TearDown();
    }

    // A list entry for version `version` whose files are `<prefix>-notes.pdf` and `<prefix>-image.tar`.
    std::string entry(const std::string& version, const std::string& prefix) const
    {
        // The entry is a Python dict literal in single quotes, fed to plistlib by list(), so no
        // value put into it may hold a single quote.
        return "{'CFBundleIdentifier': 'org.mavrel.Mavrel', 'CFBundleVersion': '" + version +
               "', 'New Version Description': 'Mavrel " + version + "', 'Update Description': 'What " + version +
               " mends.', 'Update Features': 'Faster offloads.', 'Upgrade Description': 'A new generation.', "
               "'Release Notes URL': '" +
               fServer->url("/" + prefix + "-notes.pdf") + "', 'Release Notes Description': 'Release notes of " +
               version + "', 'Image File URL': '" + fServer->url("/" + prefix + "-image.tar") +
               "', 'Image File Description': 'Installer of " + version + "'}";
    }
    // The list as plistlib writes it.
    QByteArray list(const std::vector<std::string>& entries) const
    {
        // A comma follows every entry, which Python accepts. Two entries give "[e1,e2,]", and none
        // give "[]", an empty array.
        std::string root = "[";
        for (const std::string& e : entries)
            root += e + ",";
        root += "]";
        // The temporary folder is removed when `folder` leaves scope, after the file's bytes have
        // been read.
        ScopedTempDir folder;
        EXPECT_TRUE(RunShell("/usr/bin/python3 -c \"import plistlib; plistlib.dump(" + root + ", open('" +
                             (folder / "list.xml") + "','wb'))\""));
        return QByteArray::fromStdString(ReadFile(folder / "list.xml"));
    }
    // The monitor chooses from the list, as a check that fetched it would.
    void offer(bool update, bool upgrade)
    {
        std::vector<std::string> entries;
        if (update)
            entries.push_back(entry("1.3.5", "update"));
        if (upgrade)
            entries.push_back(entry("2.0", "upgrade"));
        const QByteArray bytes = list(entries);
        ASSERT_TRUE(fCenter->handleCurrentVersionsDictionary(QvPlistRead(bytes.constData(), size_t(bytes.size()))));
        ASSERT_EQ(fCenter->updateAvailable(), update);
        ASSERT_EQ(fCenter->upgradeAvailable(), upgrade);
    }
    // The download folder is set before the window is shown, so every file it fetches lands in
    // fDownloads.
    std::unique_ptr<RecordingUpdateWindow> openWindow()
    {
        auto window = std::make_unique<RecordingUpdateWindow>();
        window->setDownloadDirectoryPathname(QString::fromStdString(fDownloads.path()));
        window->showWindow();
        return window;
    }
    std::string preferencesPath() const { return applicationDataFolder() + "/Preferences/MavrelUserPreferences.plist"; }
    // The "Data" of a payload of the update frame in the file, as plistlib reads it.
    std::string storedData(const char* key) const
    {
        return RunShell("/usr/bin/python3 -c 'import plistlib,sys\n"
                        "for p in plistlib.load(open(sys.argv[1],\"rb\"))[\"kUpdatesFrameType\"]:\n"
                        "    if p[\"Key\"] == sys.argv[2]: print(p[\"Data\"], end=\"\")' '" +
                        preferencesPath() + "' " + key)
            .value_or("unreadable");
    }
    // This renders a time with kUpdateTimeStampFormat, so it can be compared as text with
    // storedData; the error code is not checked.
    static std::string stampText(double time)
    {
        QvError code = 0;
        return QvDateTimeQvStringCreateCFStringForTime(kUpdateTimeStampFormat, &code, time);
    }
    // Serves the four files with bytes of their own.
    void serveFiles()
    {
        for (const char* name : {"update-notes.pdf", "update-image.tar", "upgrade-notes.pdf", "upgrade-image.tar"}) {
            QByteArray bytes;
            for (int i = 0; i < 70000; ++i)
                bytes.append(char((i * 31 + int(std::string(name).size()) * 7 + name[1]) & 0xff));
            fServer->setReply(std::string("/") + name, LoopbackReply::Body(200, bytes));
            WriteFile(fServed / name, bytes.toStdString());
        }
    }

    // This is read by the clock installed in SetUp.
    double fNow = kNow;
    // The bridge owns the center; the fixture only points at it.
    UpdateCenter* fCenter = nullptr;
    std::unique_ptr<LoopbackHttpServer> fServer;
    ScopedTempDir fDownloads;
    ScopedTempDir fServed;
    // Local paths handed to the opener, in the order they were opened.
    std::vector<std::string> fOpened;

private:
    // The hooks in place before SetUp, put back in TearDown.
    QvUpdateWindowController::ModalRunner fPreviousRunner;
    QvDesktopOpener fPreviousOpener;
};

TEST_F(UpdateWindowTest, SectionsFollowWhatIsOfferedAndDownloadNeedsABox)
{
    offer(true, true);
    std::unique_ptr<RecordingUpdateWindow> both = openWindow();
    EXPECT_EQ(both->windowTitle(), "Software Update");
    EXPECT_EQ(both->updateTitlePtr()->text(), "Update available: Mavrel 1.3.5");
    EXPECT_EQ(both->upgradeTitlePtr()->text(), "New version available: Mavrel 2.0");
    EXPECT_EQ(both->updateImageFileButtonPtr()->text(), "Installer of 1.3.5");
    EXPECT_EQ(both->upgradeReleaseNotesButtonPtr()->text(), "Release notes of 2.0");
    EXPECT_TRUE(both->updateTitlePtr()->isVisible());
    EXPECT_TRUE(both->upgradeTitlePtr()->isVisible());
    // The update is offered first: the upgrade's boxes start off.
    EXPECT_TRUE(both->updateImageFileButtonPtr()->isChecked());
    EXPECT_TRUE(both->updateReleaseNotesButtonPtr()->isChecked());
    EXPECT_FALSE(both->upgradeImageFileButtonPtr()->isChecked());
    EXPECT_FALSE(both->upgradeReleaseNotesButtonPtr()->isChecked());
    // Download is enabled exactly while a box is on.
    EXPECT_TRUE(both->downloadButtonPtr()->isEnabled());
    // Trace: at first only the update's two boxes are on. Turning off the image leaves the notes
    // on, so download stays enabled. Turning off the notes leaves none on, so it is disabled.
    // Turning on the upgrade's image enables it again.
    ClickBox(both->updateImageFileButtonPtr());
    EXPECT_TRUE(both->downloadButtonPtr()->isEnabled());
    ClickBox(both->updateReleaseNotesButtonPtr());
    EXPECT_FALSE(both->downloadButtonPtr()->isEnabled());
    ClickBox(both->upgradeImageFileButtonPtr());
    EXPECT_TRUE(both->downloadButtonPtr()->isEnabled());
    // Kept to show that a window without the update section is shorter.
    const int bothHeight = both->height();

    // This replaces the center's choice while the first window stays open, so the two layouts can
    // be compared side by side.
    offer(false, true);
    std::unique_ptr<RecordingUpdateWindow> upgradeOnly = openWindow();
    EXPECT_FALSE(upgradeOnly->updateTitlePtr()->isVisible());
    EXPECT_FALSE(upgradeOnly->updateImageFileButtonPtr()->isVisible());
    EXPECT_FALSE(upgradeOnly->updateImageFileButtonPtr()->isChecked());
    EXPECT_TRUE(upgradeOnly->upgradeTitlePtr()->isVisible());
    EXPECT_TRUE(upgradeOnly->upgradeImageFileButtonPtr()->isChecked()) << "alone, the upgrade's files are chosen";
    EXPECT_LT(upgradeOnly->height(), bothHeight);
    // Only the upgrade: its title sits where the update's would.
    EXPECT_LT(upgradeOnly->upgradeTitlePtr()->mapTo(upgradeOnly.get(), QPoint()).y(),
              both->upgradeTitlePtr()->mapTo(both.get(), QPoint()).y());

    // Nothing chosen: kind 2, nothing fetched.
    ClickBox(upgradeOnly->upgradeImageFileButtonPtr());
    ClickBox(upgradeOnly->upgradeReleaseNotesButtonPtr());
    // With no box on, the button is disabled and a mouse click would not reach the handler, so the
    // handler is called directly.
    upgradeOnly->downloadButtonClicked();
    ASSERT_EQ(upgradeOnly->fAlerts.size(), 1u);
    EXPECT_EQ(upgradeOnly->fAlerts[0].first, kUpdateAlertNothingChosen);
    // No progress sheet was made because nothing was fetched.
    EXPECT_EQ(upgradeOnly->progressSheet(), nullptr);
    EXPECT_TRUE(fPresenter.dialogs().empty()) << "the update window shows no alert";
    both->close();
    upgradeOnly->close();
}

TEST_F(UpdateWindowTest, ALongDescriptionIsShownWholeAndPushesTheRestDown)
{
    offer(true, false);
    std::unique_ptr<RecordingUpdateWindow> brief = openWindow();
    const int briefHeight = brief->height();
    const int briefDescriptionHeight = brief->updateDescriptionPtr()->height();

    // The entry always holds "What <version> mends.", so find succeeds. That sentence is replaced
    // by twelve copies of a long sentence.
    std::string longEntry = entry("1.3.5", "update");
    const std::string said = "What 1.3.5 mends.";
    std::string longText;
    for (int i = 0; i < 12; ++i)
        longText += "The copy of a card whose clips span several files is verified file by file. ";
    longEntry.replace(longEntry.find(said), said.size(), longText);
    const QByteArray bytes = list({longEntry});
    ASSERT_TRUE(fCenter->handleCurrentVersionsDictionary(QvPlistRead(bytes.constData(), size_t(bytes.size()))));
    std::unique_ptr<RecordingUpdateWindow> wordy = openWindow();

    const QLabel* description = wordy->updateDescriptionPtr();
    ASSERT_TRUE(description->wordWrap());
    // heightForWidth at the label's current width is the height that all its wrapped lines need.
    EXPECT_GE(description->height(), description->heightForWidth(description->width())) << "no line is cut off";
    const int growth = description->height() - briefDescriptionHeight;
    // A growth above three times the brief height means the label is more than four times as tall
    // as before.
    EXPECT_GT(growth, 3 * briefDescriptionHeight) << "the text wraps over several lines";
    // The window must grow at least as much as the label did.
    EXPECT_GE(wordy->height() - briefHeight, growth) << "the window grows with it";
    const QLabel* features = wordy->updateFeaturesPtr();
    EXPECT_GE(features->mapTo(wordy.get(), QPoint()).y(),
              description->mapTo(wordy.get(), QPoint()).y() + description->height())
        << "what follows sits below the whole text";
    brief->close();
    wordy->close();
}

TEST_F(UpdateWindowTest, AllFourFilesAreFetchedAndOpenedInTheirOrder)
{
    serveFiles();
    offer(true, true);
    std::unique_ptr<RecordingUpdateWindow> window = openWindow();
    // The upgrade's boxes start off, so turning them on makes all four files chosen.
    ClickBox(window->upgradeReleaseNotesButtonPtr());
    ClickBox(window->upgradeImageFileButtonPtr());
    std::vector<QWidget*> sheets;
    QTest::mouseClick(window->downloadButtonPtr(), Qt::LeftButton);
    // A sheet is appended only when it differs from the last one seen. The wait ends when the
    // window hides itself after the last file.
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (QWidget* sheet = window->progressSheet();
                sheet != nullptr && (sheets.empty() || sheets.back() != sheet))
                sheets.push_back(sheet);
            return !window->isVisible();
        },
        60));
    const std::vector<std::string> order = {"update-notes.pdf", "update-image.tar", "upgrade-notes.pdf",
                                            "upgrade-image.tar"};
    ASSERT_EQ(fOpened.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(fOpened[i], fDownloads / order[i]);
        // cmp exits non-zero on any differing byte, so each fetched file must equal the bytes
        // served.
        EXPECT_TRUE(RunShell("cmp '" + (fDownloads / order[i]) + "' '" + (fServed / order[i]) + "'")) << order[i];
        EXPECT_EQ(fServer->requestCount("/" + order[i]), 1) << order[i];
    }
    EXPECT_EQ(sheets.size(), 4u) << "each file in a sheet of its own";
    ASSERT_EQ(window->fAlerts.size(), 1u);
    EXPECT_EQ(window->fAlerts[0].first, kUpdateAlertImageFileFetched);
    EXPECT_TRUE(fPresenter.dialogs().empty()) << "kind 3 shows nothing";
    // Once closed, the window no longer receives download completions; the center takes them
    // again.
    EXPECT_EQ(fCenter->downloadCompletionTarget(), fCenter) << "the window is no client once closed";
}

TEST_F(UpdateWindowTest, ASecondFileThatFailsStopsTheSequenceWithTheWindowOpen)
{
    serveFiles();
    // Only the second chosen file fails; the others are served as usual.
    fServer->setReply("/update-image.tar", LoopbackReply::Body(404, "<html>not here</html>"));
    offer(true, true);
    std::unique_ptr<RecordingUpdateWindow> window = openWindow();
    // With the upgrade's notes on, the sequence is update notes, update image, upgrade notes. It
    // stops at the image, which fails.
    ClickBox(window->upgradeReleaseNotesButtonPtr());
    QTest::mouseClick(window->downloadButtonPtr(), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return !window->fAlerts.empty(); }, 60));
    ASSERT_EQ(window->fAlerts.size(), 1u);
    EXPECT_EQ(window->fAlerts[0].first, kUpdateAlertDownloadFailed);
    // The failed file's name is passed, in quotes, as the alert's message.
    EXPECT_EQ(window->fAlerts[0].second, StringWithQuotes(QStringLiteral("update-image.tar")));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->progressSheet(), nullptr) << "the failed file's sheet closed";
    EXPECT_EQ(fOpened, (std::vector<std::string>{fDownloads / "update-notes.pdf"}));
    EXPECT_FALSE(std::filesystem::exists(fDownloads / "update-image.tar")) << "an error page is never kept";
    EXPECT_EQ(fServer->requestCount("/upgrade-notes.pdf"), 0) << "the remaining files are not fetched";
    EXPECT_TRUE(fPresenter.dialogs().empty());
    window->close();
}

TEST_F(UpdateWindowTest, UpdateLaterCancelAndEveryCloseLeaveTheirStampsAndSchedule)
{
    const std::string now = stampText(kNow);
    struct Case
    {
        const char* how;
        double laterStamp; // seconds after kNow, or -1 for none
        double nextCheck;  // seconds after kNow
    };
    // The check that found the update ended at kNow - 100 (the in-memory last check).
    const Case cases[] = {
        {"Update Later", 0, 259200},
        {"Cancel", -1, kWeek - 100},
        {"close button", -1, kWeek - 100},
        {"Escape", -1, kWeek - 100},
    };
    for (const Case& c : cases) {
        // A stamp left from an earlier Update Later is reset when the window loads.
        ASSERT_EQ(fCenter->saveUpdateLaterTimeStamp(), kQvNoError) << c.how;
        // The clock reads kNow - 100 while the last check is set, then returns to kNow for the
        // window. So Cancel expects kNow + kWeek - 100, one week after that check, while Update
        // Later expects kNow + 259200, three days after the click.
        fNow = kNow - 100;
        fCenter->setLastUpdateCheckTimeStamp(fNow);
        fNow = kNow;
        offer(true, false);
        std::unique_ptr<RecordingUpdateWindow> window = openWindow();
        EXPECT_EQ(storedData("kUpdateLaterTimeStamp"), "2001-01-01 12:00:00") << c.how;
        // The "close button" case falls to the last branch and closes the window directly.
        if (std::string(c.how) == "Update Later")
            QTest::mouseClick(window->updateLaterButtonPtr(), Qt::LeftButton);
        else if (std::string(c.how) == "Cancel")
            QTest::mouseClick(window->cancelButtonPtr(), Qt::LeftButton);
        else if (std::string(c.how) == "Escape")
            QTest::keyClick(window.get(), Qt::Key_Escape);
        else
            window->close();
        EXPECT_FALSE(window->isVisible()) << c.how;
        // Every way of leaving writes the last-check stamp as kNow.
        EXPECT_EQ(storedData("kLastUpdateCheckTimeStamp"), now) << c.how;
        EXPECT_EQ(storedData("kUpdateLaterTimeStamp"), c.laterStamp < 0 ? "2001-01-01 12:00:00" : now) << c.how;
        EXPECT_EQ(fCenter->nextCheckTime(), kNow + c.nextCheck) << c.how;
        EXPECT_TRUE(fCenter->monitorRunning()) << c.how;
        // The monitor is stopped and the later stamp reset in memory, so the next case starts with
        // no schedule and a reference-date stamp to save.
        fCenter->stopMonitor();
        fCenter->setUpdateLaterTimeStamp(kUpdateReferenceDate);
    }
}

TEST_F(UpdateWindowTest, AnAutomaticCheckThatFindsAnUpgradeOpensTheWindowOnce)
{
    // The automatic check fetches the list URL set in SetUp, which now offers only 2.0.
    fServer->setReply("/CurrentVersions.xml", LoopbackReply::Body(200, list({entry("2.0", "upgrade")})));
    int made = 0;
    // The factory counts how many update windows the program makes.
    registerFactory(QStringLiteral("UpdateAvailableWindow"), [&made](QWidget* parent) -> QWidget* {
        ++made;
        return new QvUpdateWindowController(parent);
    });
    fCenter->checkForUpdates();
    QWidget* window = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == "UpdateAvailableWindow" && top->isVisible())
                    window = top;
            return window != nullptr;
        },
        30));
    EXPECT_EQ(made, 1);
    auto* update = qobject_cast<QvUpdateWindowController*>(window);
    ASSERT_NE(update, nullptr);
    EXPECT_FALSE(update->updateTitlePtr()->isVisible());
    EXPECT_EQ(update->upgradeTitlePtr()->text(), "New version available: Mavrel 2.0");
    EXPECT_EQ(delegate().updateCenter(), fCenter);
    update->close();
    // This runs pending deleteLater calls, so any work the close triggers has happened before the
    // count is checked again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(made, 1);
}

TEST_F(UpdateWindowTest, ScreenshotsOfTheThreeOffersLightAndDark)
{
    const struct
    {
        bool update;
        bool upgrade;
        const char* name;
    } shots[] = {
        {true, false, "UpdateWindow-update"}, {false, true, "UpdateWindow-upgrade"}, {true, true, "UpdateWindow-both"}};
    for (const auto& shot : shots) {
        offer(shot.update, shot.upgrade);
        std::unique_ptr<RecordingUpdateWindow> window = openWindow();
        // Two images are expected for each offer, one per appearance.
        EXPECT_EQ(SaveScreenshots(window.get(), "updates", shot.name).size(), 2u) << shot.name;
        window->close();
    }
}

} // namespace
} // namespace mavrel::test
