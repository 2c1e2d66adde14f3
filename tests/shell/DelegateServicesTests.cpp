// The delegate's services to the pages and the back end: the shown job, records sent down, sources,
// volumes, path questions, naming conflicts, files and addresses, the log window and the splash
// window; and the check and trash actions of the main window.

#include "foundation/QvLocalisation.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "shell/DelegateRig.h"
#include "shell/DesktopOpener.h"
#include "shell/core/Notifications.h"
#include "shell/core/UpdateCenter.h"
#include "support/FaultInjectingFileIO.h"
#include "support/ReadGate.h"
#include "support/qt/FakeLinks.h"

#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <thread>

using mavrel::test::FakeJobList;
using mavrel::test::FakeLogWindow;
using mavrel::test::PresentedDialog;
using mavrel::test::ReadFile;
using mavrel::test::ScopedTempDir;
using mavrel::test::WriteFile;

namespace {

namespace Name = QvNotifications::Internal::Name;
namespace InfoKey = QvNotifications::Internal::InfoKey;

// The notices of one name posted while it lives.
class NoticeRecorder
{
public:
    // Notices may be posted from any thread, hence the mutex. The recorder never unregisters; the
    // rig's TearDown removes every handler registered under fObserver.
    NoticeRecorder(QObject* observer, const char* name)
    {
        QvNotificationCenter::defaultCenter().addObserver(observer, name, [this](const QvNotification& notice) {
            std::lock_guard lock(fMutex);
            fNotices.push_back(notice);
        });
    }
    // Hands back a copy taken under the lock, so a caller can read it while further notices
    // arrive.
    std::vector<QvNotification> notices()
    {
        std::lock_guard lock(fMutex);
        return fNotices;
    }
    size_t count() { return notices().size(); }

private:
    std::mutex fMutex;
    std::vector<QvNotification> fNotices;
};

// Records the addresses handed to the desktop; answers as set.
class RecordingOpener
{
public:
    // The hook is the desktop opener for the recorder's lifetime; the previous opener is kept and
    // put back by the destructor. The hook returns fAnswer, so a test can make the desktop refuse.
    RecordingOpener()
    {
        fPrevious = QvDesktopOpenerInstall([this](const QUrl& url) {
            fOpened.push_back(url);
            return fAnswer;
        });
    }
    ~RecordingOpener() { QvDesktopOpenerInstall(fPrevious); }

    std::vector<QUrl> fOpened;
    bool fAnswer = true;

private:
    QvDesktopOpener fPrevious;
};

using DelegateServices = mavrel::test::DelegateRig;

// sharedOnMainThread gives the delegate only on the main thread. seenElsewhere starts as the
// delegate, so a null afterwards proves the worker's call returned null.
TEST_F(DelegateServices, WindowsMadeOffTheMainThreadAreHandedNoDelegate)
{
    EXPECT_EQ(AppDelegate::sharedOnMainThread(), &delegate());
    AppDelegate* seenElsewhere = &delegate();
    std::thread worker([&] { seenElsewhere = AppDelegate::sharedOnMainThread(); });
    worker.join();
    EXPECT_EQ(seenElsewhere, nullptr);
    EXPECT_EQ(AppDelegate::shared(), &delegate()) << "the delegate itself is still there";
}

// With no job shown, both task requests fail with 2056 and return nothing or zero.
TEST_F(DelegateServices, WithoutAShownJobTheJobRequestsGive2056)
{
    QvError error = 0;
    EXPECT_FALSE(delegate().getTask(0, &error).has_value());
    EXPECT_EQ(error, 2056);
    error = 0;
    EXPECT_EQ(delegate().getTaskCountForCurrentJob(&error), 0u);
    EXPECT_EQ(error, 2056);
    // A new job: the job template.
    const std::optional<QvPlistValue> info = delegate().getJobInfo();
    ASSERT_TRUE(info.has_value());
    EXPECT_GT(info->dictionary()->size(), 0u);
    // An on-going job without its UUID: nothing.
    QvShellStateShared().fDisplayOnGoingJob.set(true);
    EXPECT_FALSE(delegate().getJobInfo().has_value());
}

TEST_F(DelegateServices, SendRefusalsLeaveTheJobListAlone)
{
    FakeJobList jobList;
    ScopedTempDir work;
    WriteFile(work / "CARD/A001.mov", "clip");
    // The destination folder does not exist, so the new job is refused with 250 and the job list
    // is never told to update.
    QvPlistValue job = mavrel::test::MakeJobPacket("A", {work / "CARD"}, {work / "gone"});
    EXPECT_EQ(delegate().send(job, AppDelegate::kSendNewJob, std::nullopt), 250);
    EXPECT_EQ(jobList.fUpdateListCalls, 0);
    // A preset update names its preset, or nothing is saved.
    for (const std::optional<std::string>& uuid : {std::optional<std::string>(), std::optional<std::string>("")}) {
        EXPECT_EQ(delegate().send(QvPlistValue::MakeDictionary(), AppDelegate::kSendPresetUpdate, uuid), 2143);
    }
    EXPECT_EQ(bridge().presetCount(), 0u);

    std::filesystem::create_directories(work / "SSD");
    job = mavrel::test::MakeJobPacket("B", {work / "CARD"}, {work / "SSD"});
    // With an existing destination the job is accepted and the job list updated once; the test
    // waits for the job to finish before TearDown.
    EXPECT_EQ(delegate().send(job, AppDelegate::kSendNewJob, std::nullopt), 0);
    EXPECT_EQ(jobList.fUpdateListCalls, 1);
    QTRY_VERIFY_WITH_TIMEOUT(bridge().getNumberOfActiveJobs() == 0, 60000);
}

TEST_F(DelegateServices, ActivePresetsArePostedAsTheBridgeGivesThem)
{
    NoticeRecorder presets(&fObserver, Name::kUpdatePresets);
    EXPECT_EQ(delegate().updateActivePresets(), 0);
    ASSERT_EQ(presets.count(), 1u);
    const QVariant list = presets.notices()[0].userInfo.at(InfoKey::kActivePresetAndDestinationsKey);
    EXPECT_TRUE(list.value<QvPlistValue>().isDictionary());
}

TEST_F(DelegateServices, SourceDetailsArePostedFromABackgroundThreadOnly)
{
    NoticeRecorder details(&fObserver, Name::kSetSourceStackDetails);
    // Sizes past 32 bits, as any card holds.
    QvPlistValue payloads = QvPlistValue::MakeArray();
    for (const auto& [key, value] : std::vector<std::pair<std::string, uint64_t>>{
             {"kOverallSourceOffloadSizeKey", 5'000'000'000ull}, {"kFileCountKey", 3}}) {
        QvPlistValue payload = QvPlistValue::MakeDictionary();
        payload.dictionary()->set("Key", QvPlistValue::MakeString(key));
        payload.dictionary()->set("DataType", QvPlistValue::MakeInteger(11));
        payload.dictionary()->set("Data", QvPlistValue::MakeUnsignedInteger(value));
        payloads.array()->append(payload);
    }
    QvPlistValue frames = QvPlistValue::MakeDictionary();
    frames.dictionary()->set("kOffloadInformationFrameType", payloads);

    QvError error = 0;
    // Called on the main thread, the update is refused with 2089 and posts nothing.
    delegate().updateSourceStackDetailsWith(frames, &error);
    EXPECT_EQ(error, 2089);
    EXPECT_EQ(details.count(), 0u) << "nothing on the main thread";

    // The same frames from a worker thread post one notice carrying both values; error is reset to
    // 0.
    std::thread worker([&] { delegate().updateSourceStackDetailsWith(frames, &error); });
    worker.join();
    EXPECT_EQ(error, 0);
    ASSERT_EQ(details.count(), 1u);
    const QvUserInfo info = details.notices()[0].userInfo;
    EXPECT_EQ(info.at(InfoKey::kSourceStackOffloadSizeKey).toULongLong(), 5'000'000'000ull);
    EXPECT_EQ(info.at(InfoKey::kSourceStackFileCountKey).toULongLong(), 3u);

    // The whole road: a folder counted in the background.
    ScopedTempDir work;
    // Two files of 1000 and 24 bytes, so the count should come back as 1024 bytes in 2 files.
    WriteFile(work / "CARD/A001.mov", std::string(1000, 'a'));
    WriteFile(work / "CARD/A002.mov", std::string(24, 'b'));
    QvPlistValue sources = mavrel::test::MakeJobPacket("C", {work / "CARD"}, {});
    // Only the source frame is left, as the source stack sends it.
    sources.dictionary()->remove("kJobFrameType");
    sources.dictionary()->remove("kDestinationFrameType");
    delegate().calculateSourceInfo(sources);
    // The background count posts a second notice after the one from the worker thread.
    QTRY_VERIFY_WITH_TIMEOUT(details.count() == 2, 60000);
    const QvUserInfo counted = details.notices()[1].userInfo;
    EXPECT_EQ(counted.at(InfoKey::kSourceStackOffloadSizeKey).toULongLong(), 1024u);
    EXPECT_EQ(counted.at(InfoKey::kSourceStackFileCountKey).toULongLong(), 2u);
}

TEST_F(DelegateServices, VolumeDetailsAndRemovedPathsArePosted)
{
    NoticeRecorder volumes(&fObserver, Name::kUpdateFileSystemStackVolumePopover);
    NoticeRecorder removed(&fObserver, Name::kRemovePathFromFSStacks);
    QvPlistValue details = QvPlistValue::MakeDictionary();
    details.dictionary()->set("kVolumeFrameType", QvPlistValue::MakeArray());
    delegate().updateVolumeDetailsWith(details);
    // The path holds a non-ASCII letter, a space and a percent sign; it must reach the notice
    // unchanged.
    delegate().removeFromFileSystemStackWithPath("/media/card/Über 50%");
    ASSERT_EQ(volumes.count(), 1u);
    // The volume details dictionary is posted exactly as given.
    EXPECT_EQ(volumes.notices()[0].userInfo.at(InfoKey::kVolumeDetailsKey).value<QvPlistValue>(), details);
    ASSERT_EQ(removed.count(), 1u);
    EXPECT_EQ(removed.notices()[0].userInfo.at(InfoKey::kPathKey).toString(), QStringLiteral("/media/card/Über 50%"));
}

TEST_F(DelegateServices, OpeningAMissingOrRefusedItemShowsAlert37WithThePath)
{
    RecordingOpener opener;
    ScopedTempDir work;
    // Spaces, a percent sign and quotes in the name check that the prompt carries the path
    // verbatim.
    const std::string missing = work / "gone 50% \"x\"";
    // A missing item is never handed to the desktop: the answer is 2066 and one alert of type 37
    // with that code and the path in its prompt.
    EXPECT_EQ(delegate().openItemAt(missing), 2066);
    EXPECT_TRUE(opener.fOpened.empty());
    ASSERT_EQ(fPresenter.count(), 1u);
    const PresentedDialog& dialog = fPresenter.dialogs()[0];
    EXPECT_EQ(dialog.request.fType, 37);
    EXPECT_EQ(dialog.request.fCode, 2066);
    ASSERT_TRUE(dialog.request.fPrompt.has_value());
    EXPECT_NE(dialog.request.fPrompt->find(missing), std::string::npos) << *dialog.request.fPrompt;

    WriteFile(work / "clip.mov", "x");
    // An existing file goes to the desktop as a local file address, and no dialog is added.
    EXPECT_EQ(delegate().openItemAt(work / "clip.mov"), 0);
    ASSERT_EQ(opener.fOpened.size(), 1u);
    EXPECT_EQ(opener.fOpened[0], QUrl::fromLocalFile(QString::fromStdString(work / "clip.mov")));
    EXPECT_EQ(fPresenter.count(), 1u);

    // When the desktop refuses, the answer is 2146 and a second type 37 alert is shown.
    opener.fAnswer = false;
    EXPECT_EQ(delegate().openItemAt(work / "clip.mov"), 2146);
    ASSERT_EQ(fPresenter.count(), 2u);
    EXPECT_EQ(fPresenter.dialogs()[1].request.fType, 37);
}

TEST_F(DelegateServices, OnlyAbsoluteWebAndFileAddressesAreOpened)
{
    struct Case
    {
        const char* address;
        bool opened;
    };
    // Only absolute http, https and file addresses that parse are opened; a wrong scheme, a
    // missing host, a relative file path, a port above 65535 and a space in the host are each
    // refused.
    const std::vector<Case> cases = {
        {"https://example.org/feedback", true},
        {"http://example.org", true},
        {"file:///usr/share/doc/index.html", true},
        {"not a url", false},
        {"", false},
        {"www.example.org", false},
        {"https://", false},
        {"http:///path", false},
        {"ftp://example.org/x", false},
        {"javascript:alert(1)", false},
        {"file:relative/page.html", false},
        {"http://example.org:99999/", false},
        {"https://exa mple.org", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.address);
        // A fresh opener per case, so fOpened starts empty each time.
        RecordingOpener opener;
        const size_t dialogsBefore = fPresenter.count();
        const QvError result = delegate().openUrlString(test.address);
        if (test.opened) {
            EXPECT_EQ(result, 0);
            ASSERT_EQ(opener.fOpened.size(), 1u);
            // The address reaches the desktop unchanged: its string form matches the input.
            EXPECT_EQ(opener.fOpened[0].toString().toStdString(), test.address);
            EXPECT_EQ(fPresenter.count(), dialogsBefore);
        } else {
            // A refused address gives 2170, nothing opened and one type 30 alert with no prompt.
            EXPECT_EQ(result, 2170);
            EXPECT_TRUE(opener.fOpened.empty());
            ASSERT_EQ(fPresenter.count(), dialogsBefore + 1);
            EXPECT_EQ(fPresenter.dialogs().back().request.fType, 30);
            EXPECT_EQ(fPresenter.dialogs().back().request.fCode, 2170);
            EXPECT_FALSE(fPresenter.dialogs().back().request.fPrompt.has_value());
        }
    }
    // The desktop refusing an address is the same failure.
    RecordingOpener refusing;
    refusing.fAnswer = false;
    EXPECT_EQ(delegate().openUrlString("https://example.org"), 2170);
}

TEST_F(DelegateServices, ClearingTheLogAsksFirst)
{
    FakeLogWindow logWindow;
    const std::string logPath = applicationDataFolder() + "/Logs/Mavrel.log";
    // The log file's size from stat, or -1 when it does not exist.
    auto size = [&logPath] {
        struct stat status = {};
        return ::stat(logPath.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
    };
    logWindow.fContent = "earlier lines\n";
    // The program has already written to its log, so there is something to keep or clear.
    ASSERT_GT(size(), 0);
    const long long before = size();

    fPresenter.queueAnswers({2}); // "No"
    // Refused, the call still returns 0, and both the file and the window's text are left as they
    // were.
    EXPECT_EQ(delegate().clearLogFile(), 0);
    ASSERT_EQ(fPresenter.count(), 1u);
    EXPECT_EQ(fPresenter.dialogs()[0].request.fType, 203);
    EXPECT_EQ(size(), before);
    EXPECT_EQ(logWindow.fContent, "earlier lines\n");

    // Answer 1 truncates the file to zero bytes and empties the window.
    fPresenter.queueAnswers({1});
    EXPECT_EQ(delegate().clearLogFile(), 0);
    EXPECT_EQ(size(), 0);
    EXPECT_TRUE(logWindow.fContent.empty());
}

// A job page as the split view keeps it while another page is shown.
class CachedJobPage : public QWidget, public QvJobPageLink
{
public:
    // Answers whether path is the held one, with error always 0.
    bool doesDestinationStackContain(const QString& path, QvError* error) override
    {
        *error = 0;
        return path == fHeld;
    }
    QString fHeld;
};

class FakeSplitView : public QObject, public QvSplitViewLink
{
public:
    // Registers itself as the split-view link when made; cachedNewJobView returns whatever fCached
    // points to, so the test can swap it.
    explicit FakeSplitView(QWidget* cached) : fCached(cached) { QvShellLinks::splitView().set(this, this); }
    QWidget* cachedNewJobView() override { return fCached; }
    QWidget* mainPanePage() const override { return nullptr; }
    QWidget* fCached;
};

TEST_F(DelegateServices, PathQuestionGoesToTheLiveOrTheCachedJobPage)
{
    // A new job shown: the live page answers during the posted question.
    std::vector<QString> asked;
    // The handler answers during the post by calling setPathIsInDestinationStack(true), only for
    // /media/SSD; the call reads that answer after the post returns.
    QvNotificationCenter::defaultCenter().addObserver(
        &fObserver, Name::kDoesJobVCHavePresetDestinationPathInStack, [&](const QvNotification& notice) {
            const QString path = notice.userInfo.at(InfoKey::kPathKey).toString();
            asked.push_back(path);
            if (path == QStringLiteral("/media/SSD"))
                delegate().setPathIsInDestinationStack(true);
        });
    EXPECT_TRUE(delegate().isPathInDestinationStackWithPath("/media/SSD"));
    EXPECT_FALSE(delegate().isPathInDestinationStackWithPath("/media/other")) << "the slot is cleared first";
    EXPECT_EQ(asked.size(), 2u);

    // An on-going job shown: the kept new-job page is asked directly, nothing is posted.
    QvShellStateShared().fDisplayOnGoingJob.set(true);
    CachedJobPage page;
    page.fHeld = QStringLiteral("/media/RAID");
    FakeSplitView splitView(&page);
    EXPECT_TRUE(delegate().isPathInDestinationStackWithPath("/media/RAID"));
    EXPECT_FALSE(delegate().isPathInDestinationStackWithPath("/media/SSD"));
    // The cached widget is not a job page, so the answer is false, and still nothing is posted.
    QWidget notAJobPage;
    splitView.fCached = &notAJobPage;
    EXPECT_FALSE(delegate().isPathInDestinationStackWithPath("/media/RAID"));
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(DelegateServices, NamingConflictsGoToTheJobListOrAreNotAnswered)
{
    QvPlistValue conflicts = QvPlistValue::MakeDictionary();
    conflicts.dictionary()->set("kConflictFrameType", QvPlistValue::MakeArray());
    QvError error = 0;
    // With no job list, the question cannot be asked: an empty value and error 2051.
    EXPECT_TRUE(delegate().warnDuplicatesForJobWith("job-1", conflicts, &error).isNone());
    EXPECT_EQ(error, 2051);

    FakeJobList jobList;
    // The job list handles the conflict on the main thread, so this thread pumps events until the
    // list has it and only then joins the worker; the conflicts come back unchanged.
    std::thread jobThread(
        [&] { EXPECT_EQ(delegate().warnDuplicatesForJobWith("job-1", conflicts, &error), conflicts); });
    while (jobList.fConflictJobs.empty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    jobThread.join();
    EXPECT_EQ(error, 0);
    EXPECT_EQ(jobList.fConflictJobs, std::vector<std::string>{"job-1"});

    // The listing count is passed through as given, and the list update runs once.
    delegate().updateJobListings(4);
    delegate().updateJobList();
    EXPECT_EQ(jobList.fUpdatedListings, std::vector<uint32_t>{4});
    EXPECT_EQ(jobList.fUpdateListCalls, 1);
}

TEST_F(DelegateServices, AtMostOneSplashWindow)
{
    // With no SplashWindow factory there is nothing to show: 2156.
    EXPECT_EQ(delegate().showSplashWindow(), 2156) << "no splash window registered";
    int made = 0;
    registerFactory(QStringLiteral("SplashWindow"), [&made](QWidget*) {
        ++made;
        return new QWidget;
    });
    EXPECT_EQ(delegate().showSplashWindow(), 0);
    // A second show while the window lives reuses it, so the factory runs once.
    EXPECT_EQ(delegate().showSplashWindow(), 0);
    EXPECT_EQ(made, 1);
    ASSERT_NE(delegate().splashWindow(), nullptr);
    EXPECT_TRUE(delegate().splashWindow()->isVisible());
    // Closed, it is gone; the next one is new.
    delegate().splashWindow()->close();
    // Closing only schedules the deletion; once the posted delete runs, splashWindow() gives null
    // and the next show makes a new window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(delegate().splashWindow(), nullptr);
    EXPECT_EQ(delegate().showSplashWindow(), 0);
    EXPECT_EQ(made, 2);
    // The last window is deleted by the test itself.
    delete delegate().splashWindow();
}

TEST_F(DelegateServices, UpdateWindowsNeedAnUpdateCenterAndTheirWindows)
{
    // Without an update center neither window can be made: 2094.
    EXPECT_EQ(delegate().startCheckingForUpdatesWith(nullptr), 2094);
    EXPECT_EQ(delegate().showUpdateWindowWith(nullptr), 2094);
    UpdateCenter* center = bridge().topMavrel()->updateCenter();
    ASSERT_NE(center, nullptr);
    // The center is kept even when its check window cannot be made.
    EXPECT_EQ(delegate().startCheckingForUpdatesWith(center), 2152)
        << "the check is the sidebar's, not registered here";
    EXPECT_EQ(delegate().updateCenter(), center);
    QWidget mainWindow;
    delegate().setMainWindow(&mainWindow);
    QWidget* host = nullptr;
    // The factory records its parent, showing that the main window set just before hosts the
    // check.
    registerFactory(QStringLiteral("QvCheckForUpdatesController"), [&host](QWidget* parent) {
        host = parent;
        return new QWidget(parent);
    });
    EXPECT_EQ(delegate().startCheckingForUpdatesWith(center), 0);
    EXPECT_EQ(host, &mainWindow) << "the main window hosts the check";
    // The main window is a local, so the delegate's pointer to it is cleared before it goes.
    delegate().setMainWindow(nullptr);
}

class DelegateWithAHeldJob : public mavrel::test::DelegateRig
{
protected:
    // Every read of a path under a HELD folder first waits on the gate, so a job copying from
    // there stays active until the gate opens. The hook holds its own reference to the gate; the
    // fixture keeps fFileIO alive for the back end.
    TopMavrelOptions backEndOptions() override
    {
        mavrel::test::IOFault hold;
        hold.operation = mavrel::test::IOOperation::kRead;
        hold.pattern = "*/HELD/*";
        hold.count = 0;
        hold.before = [held = fHeld] { held->wait(); };
        fFileIO->addFault(hold);
        TopMavrelOptions options;
        options.jobCenter.jobEnvironment.fileIO = fFileIO.get();
        return options;
    }
    // A finished, archived job comes first, then a job held on its reads, which must still be
    // active when a test begins.
    void SetUp() override
    {
        DelegateRig::SetUp();
        WriteFile(fWork / "CARD/A001.mov", "finished");
        WriteFile(fWork / "HELD/B001.mov", std::string(64 * 1024, 'h'));
        std::filesystem::create_directories(fWork / "SSD");
        std::filesystem::create_directories(fWork / "RAID");
        fFinishedJob = startJob("Done", {fWork / "CARD"}, {fWork / "SSD"});
        ASSERT_FALSE(fFinishedJob.empty());
        ASSERT_TRUE(waitForJobEnd(fFinishedJob));
        fActiveJob = startJob("Held", {fWork / "HELD"}, {fWork / "RAID"});
        ASSERT_FALSE(fActiveJob.empty());
        QvError error = 0;
        ASSERT_TRUE(bridge().isJobActive(fActiveJob, &error));
    }
    void TearDown() override
    {
        // The gate opens first so the held job can end; the active jobs must be gone before the
        // rig's TearDown destroys the back end.
        fHeld->open();
        if (!fActiveJob.empty())
            QTRY_VERIFY_WITH_TIMEOUT(bridge().getNumberOfActiveJobs() == 0, 60000);
        DelegateRig::TearDown();
    }

    std::shared_ptr<mavrel::test::ReadGate> fHeld = std::make_shared<mavrel::test::ReadGate>();
    std::shared_ptr<mavrel::test::FaultInjectingFileIO> fFileIO =
        std::make_shared<mavrel::test::FaultInjectingFileIO>();
    ScopedTempDir fWork;
    std::string fFinishedJob;
    std::string fActiveJob;
};

TEST_F(DelegateWithAHeldJob, DeletingAnActiveJobIsRefusedWithAlert13)
{
    const size_t before = fPresenter.count();
    // An active job cannot be deleted: 2902, one type 13 alert with that code, and the job still
    // runs.
    EXPECT_EQ(delegate().deleteJob(fActiveJob), 2902);
    ASSERT_EQ(fPresenter.count(), before + 1);
    EXPECT_EQ(fPresenter.dialogs().back().request.fType, 13);
    EXPECT_EQ(fPresenter.dialogs().back().request.fCode, 2902);
    QvError error = 0;
    EXPECT_TRUE(bridge().isJobActive(fActiveJob, &error));
}

TEST_F(DelegateWithAHeldJob, TrashRemovesARowOnlyWithItsJob)
{
    FakeJobList jobList;
    NoticeRecorder presetTrash(&fObserver, Name::kPresetTrashAction);
    NoticeRecorder openJob(&fObserver, Name::kOpenJob);
    QObject editor; // a preset editor
    struct Case
    {
        const char* name;
        bool presetLive;
        bool fromEditor;                     // the editor's own trash
        std::optional<std::string> shownJob; // an on-going job shown
        size_t presetTrashNotices;
        size_t newJobPages;
        std::vector<std::string> removedRows;
        std::optional<QvError> alertCode; // alert 13
    };
    // On a live preset page or from an editor, the trash goes to the preset page. Otherwise a job
    // is removed only when an on-going job with a UUID is shown and it is not active; every job
    // case except a missing UUID returns to a new-job page.
    const std::vector<Case> cases = {
        {"the preset page", true, false, fFinishedJob, 1, 0, {}, std::nullopt},
        {"an editor's own trash, even while no editor is live", false, true, fFinishedJob, 1, 0, {}, std::nullopt},
        {"a new job", false, false, std::nullopt, 0, 1, {}, std::nullopt},
        {"an on-going job without its UUID", false, false, std::string(), 0, 0, {}, std::nullopt},
        {"an active job: refused, its row stays", false, false, fActiveJob, 0, 1, {}, 2902},
        {"a finished job: deleted with its row", false, false, fFinishedJob, 0, 1, {fFinishedJob}, std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The shared state is set afresh for each case, and the counts are read first so each case
        // checks only what it added.
        QvShellState& state = QvShellStateShared();
        state.setPresetPageLive(&editor, test.presetLive);
        state.fDisplayOnGoingJob.set(test.shownJob.has_value());
        state.fJobUUID = test.shownJob.value_or("");
        const size_t trashBefore = presetTrash.count();
        const size_t openBefore = openJob.count();
        const size_t dialogsBefore = fPresenter.count();
        jobList.fRemovedCells.clear();

        delegate().executeTrashAction(test.fromEditor ? &editor : nullptr);

        EXPECT_EQ(presetTrash.count() - trashBefore, test.presetTrashNotices);
        if (test.presetTrashNotices > 0) {
            // It names the editor whose trash was pressed; none from the job page.
            const QvUserInfo info = presetTrash.notices().back().userInfo;
            // A notice without the editor key counts as naming none.
            const auto named = info.find(InfoKey::kPresetPageObjectKey);
            EXPECT_EQ(named != info.end() ? named->second.value<QPointer<QObject>>().data() : nullptr,
                      test.fromEditor ? &editor : nullptr);
        }
        EXPECT_EQ(openJob.count() - openBefore, test.newJobPages);
        EXPECT_EQ(jobList.fRemovedCells, test.removedRows);
        if (test.alertCode) {
            ASSERT_EQ(fPresenter.count(), dialogsBefore + 1);
            EXPECT_EQ(fPresenter.dialogs().back().request.fType, 13);
            EXPECT_EQ(fPresenter.dialogs().back().request.fCode, *test.alertCode);
        } else {
            EXPECT_EQ(fPresenter.count(), dialogsBefore);
        }
        // Opening a new-job page makes it the live page and clears the on-going job flag.
        if (test.newJobPages > 0) {
            EXPECT_EQ(state.fCurrentLiveMainPanePage, MainPanePages::kNewJobPage);
            EXPECT_FALSE(state.fDisplayOnGoingJob.get());
        }
    }
    // After the loop the finished job no longer exists, so isJobActive reports 41, while the held
    // job still runs.
    QvError error = 0;
    bridge().isJobActive(fFinishedJob, &error);
    EXPECT_EQ(error, 41) << "the finished job is gone";
    EXPECT_TRUE(bridge().isJobActive(fActiveJob, &error));
    QvShellStateShared().setPresetPageLive(&editor, false);
}

using DelegateActions = mavrel::test::DelegateRig;

TEST_F(DelegateActions, CheckPostsByPageAndPresetPage)
{
    NoticeRecorder newJob(&fObserver, Name::kPrepareNewJobData);
    NoticeRecorder newPreset(&fObserver, Name::kPrepareNewPresetData);
    QObject editor; // a preset editor
    struct Case
    {
        MainPanePages page;
        bool presetLive;
        bool fromEditor; // the editor's own check
        size_t jobNotices;
        size_t presetNotices;
        const char* console;
    };
    // A job notice goes out only from the new-job page with no live preset and no editor. A live
    // preset or an editor on the three known pages gives a preset notice. Any other page prints
    // its number and posts nothing, even with a preset live.
    const std::vector<Case> cases = {
        {MainPanePages::kNewJobPage, false, false, 1, 0, ""},
        {MainPanePages::kNewJobPage, true, false, 0, 1, ""},
        // An editor's check never starts a job, even while no editor is live.
        {MainPanePages::kNewJobPage, false, true, 0, 1, ""},
        {MainPanePages::kOnGoingJobs, false, false, 0, 0, ""},
        {MainPanePages::kOnGoingJobs, true, false, 0, 1, ""},
        {MainPanePages::kResultsPage, false, false, 0, 0, ""},
        {MainPanePages::kResultsPage, true, false, 0, 1, ""},
        {MainPanePages::kResultsPage, true, true, 0, 1, ""},
        {MainPanePages::kImportPage, true, false, 0, 0, "Unknown page, 2\n"},
        {MainPanePages::kErrorPage, false, false, 0, 0, "Unknown page, 4\n"},
        {MainPanePages::kNoPage, true, false, 0, 0, "Unknown page, -1\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(test.page)) + (test.presetLive ? " preset live" : "") +
                     (test.fromEditor ? " from the editor" : ""));
        // The page is set as the next live page; the check action reads that, not the current one.
        QvShellStateShared().fNextLiveMainPanePage = test.page;
        QvShellStateShared().setPresetPageLive(&editor, test.presetLive);
        const size_t jobBefore = newJob.count();
        const size_t presetBefore = newPreset.count();
        // The console is captured per case to check the unknown-page message.
        testing::internal::CaptureStdout();
        delegate().executeCheckAction(test.fromEditor ? &editor : nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), test.console);
        EXPECT_EQ(newJob.count() - jobBefore, test.jobNotices);
        EXPECT_EQ(newPreset.count() - presetBefore, test.presetNotices);
        if (newPreset.count() > presetBefore) {
            const QvUserInfo info = newPreset.notices().back().userInfo;
            const auto named = info.find(InfoKey::kPresetPageObjectKey);
            EXPECT_EQ(named != info.end() ? named->second.value<QPointer<QObject>>().data() : nullptr,
                      test.fromEditor ? &editor : nullptr);
        }
    }
    // The editor is a local, so its live mark is cleared before it goes.
    QvShellStateShared().setPresetPageLive(&editor, false);
}

} // namespace

// The feedback invitation waits while the main pane shows a cancelled job (its words would be
// covered), and when it comes it leaves the keyboard where it is.
TEST_F(DelegateWithAHeldJob, TheSplashWindowWaitsWhileACancelledJobIsShownAndNeverTakesTheKeyboard)
{
    int made = 0;
    registerFactory(QStringLiteral("SplashWindow"), [&made](QWidget*) {
        ++made;
        return new QWidget;
    });
    // The held job is cancelled, then the gate opens so it can end; the test waits until no job is
    // active.
    ASSERT_EQ(bridge().cancelJobWithUUID(fActiveJob), 0);
    fHeld->open();
    QTRY_VERIFY_WITH_TIMEOUT(bridge().getNumberOfActiveJobs() == 0, 60000);

    // Over the cancelled job's results page, the call succeeds yet makes no window.
    delegate().openPage(MainPanePages::kResultsPage, fActiveJob);
    EXPECT_EQ(delegate().showSplashWindow(), 0);
    EXPECT_EQ(made, 0) << "shown over a cancelled job's page";

    // Over a finished job's page the window is made and shown without taking activation.
    delegate().openPage(MainPanePages::kResultsPage, fFinishedJob);
    EXPECT_EQ(delegate().showSplashWindow(), 0);
    ASSERT_EQ(made, 1);
    ASSERT_NE(delegate().splashWindow(), nullptr);
    EXPECT_TRUE(delegate().splashWindow()->testAttribute(Qt::WA_ShowWithoutActivating));
    // The test deletes the window itself.
    delete delegate().splashWindow();
}
