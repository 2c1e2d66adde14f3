// The task page's cost on the main thread: the real page at its normal size in the program's main
// window, shown and painting, refreshed every 40 ms, (1) on a finished job of 10,000 tasks (10,000
// files of 1 KiB offloaded through the job center to a tmpfs folder), (2) during a live offload of
// the same card held in copying by a slow file layer. Figure: the main thread's CPU time over the
// wall time (the thread's own CPU clock, so the job's threads do not count), as a share of one
// core. Each run is measured twice: with the bridge answering, and with task packets answered from
// packets stored beforehand, which separates the bridge's cost from the widgets'. Exits non-zero
// when a page did not show or did not refresh.
//
//   bench_TaskPageBench [--tasks N] [--seconds S] [--dir FOLDER]

#include "BenchSupport.h"
#include "jobcenter/support/JobPackets.h"
#include "shell/AppDelegate.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Interface.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"
#include "support/FaultInjectingFileIO.h"
#include "support/ScriptedInterface.h"
#include "support/qt/ProgramHarness.h"
#include "ui/mainpane/QvSplitViewController.h"
#include "ui/mainpane/TaskTableModel.h"
#include "ui/mainpane/TaskVC.h"
#include "ui/toolkit/QvSplitView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace mavrel::test;

namespace {

// The task packets (and the job's packet) as the bridge gave them once, answered from memory.
class StoredRequests : public ScriptedInterface
{
public:
    QvPlistValue getAllJobData(const std::string&, QvError* error) override
    {
        *error = kQvNoError;
        return fJob;
    }
    uint32_t taskCountForJob(const std::string&, QvError* error) override
    {
        *error = kQvNoError;
        return static_cast<uint32_t>(fTasks.size());
    }
    QvPlistValue getTaskAt(uint32_t index, const std::string&, QvError* error) override
    {
        *error = index < fTasks.size() ? kQvNoError : 2005;
        return index < fTasks.size() ? fTasks[index] : QvPlistValue();
    }

    QvPlistValue fJob;
    std::vector<QvPlistValue> fTasks;
};

struct Measurement
{
    double wall = 0;
    double cpu = 0;
    int ticks = 0;
    int rows = 0;
    bool shown = false;
};

Interface& Bridge()
{
    return *AppDelegate::shared()->fInterface();
}

std::string NewestJob(const std::set<std::string>& before)
{
    for (uint32_t index = 0; index < Bridge().getNumberOfJobs(); ++index) {
        QvError error = kQvNoError;
        const QvPlistValue job = Bridge().getMinimalJobDataForJobAt(index, &error);
        const std::optional<std::string> uuid = GetStringData(job, "kUUIDFrameType", "kUUIDKey", &error);
        if (uuid && before.count(*uuid) == 0)
            return *uuid;
    }
    return {};
}

std::set<std::string> Jobs()
{
    std::set<std::string> all;
    for (uint32_t index = 0; index < Bridge().getNumberOfJobs(); ++index) {
        QvError error = kQvNoError;
        const QvPlistValue job = Bridge().getMinimalJobDataForJobAt(index, &error);
        if (const std::optional<std::string> uuid = GetStringData(job, "kUUIDFrameType", "kUUIDKey", &error))
            all.insert(*uuid);
    }
    return all;
}

std::string StartJob(const std::string& id, const std::string& source, const std::string& destination)
{
    const std::set<std::string> before = Jobs();
    if (Bridge().createNewJob(MakeJobPacket(id, std::vector<std::string>{source}, {destination})) != kQvNoError)
        return {};
    std::string made;
    (void)QTest::qWaitFor([&] { return !(made = NewestJob(before)).empty(); }, 120000);
    return made;
}

bool Active(const std::string& uuid)
{
    QvError error = kQvNoError;
    return Bridge().isJobActive(uuid, &error) && error == kQvNoError;
}

// Opens the job's task page and lets it refresh for the seconds (or until `stopWhen` holds).
Measurement Follow(const std::string& uuid, double seconds, const std::function<bool()>& stopWhen = {})
{
    Measurement measured;
    AppDelegate::shared()->openPage(MainPanePages::kResultsPage, uuid);
    QCoreApplication::processEvents();
    TaskVC* page = TaskVC::shared();
    if (page == nullptr || !page->isVisible())
        return measured;
    measured.shown = true;
    QObject::connect(page->model(), &QAbstractItemModel::dataChanged, page, [&] { ++measured.ticks; });
    // The program's own event loop runs the page, as it does for a user; whether to stop is asked
    // twice a second (the question costs the main thread little).
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    QTimer ask;
    QObject::connect(&ask, &QTimer::timeout, &loop, [&] {
        if (stopWhen && stopWhen())
            loop.quit();
    });
    ask.start(500);
    QElapsedTimer wall;
    wall.start();
    const double cpu = bench::ThreadCpuSeconds();
    loop.exec();
    measured.cpu = bench::ThreadCpuSeconds() - cpu;
    measured.wall = static_cast<double>(wall.elapsed()) / 1000.0;
    measured.rows = page->model()->rowCount();
    // Leaves the page, so the next run starts a fresh one.
    AppDelegate::shared()->openPage(MainPanePages::kNewJobPage, std::nullopt);
    QCoreApplication::processEvents();
    return measured;
}

bool Report(const char* what, const Measurement& measured)
{
    if (!measured.shown || measured.ticks == 0 || measured.wall <= 0) {
        std::printf("%s: the page did not show or did not refresh\n", what);
        return false;
    }
    std::printf("%s: main thread CPU %.2f%% of one core over %.1f s (%d ticks, %d rows)\n", what,
                100.0 * measured.cpu / measured.wall, measured.wall, measured.ticks, measured.rows);
    return true;
}

void Store(const std::string& uuid, StoredRequests& stored)
{
    QvError error = kQvNoError;
    stored.fJob = Bridge().getAllJobData(uuid, &error);
    const uint32_t count = Bridge().taskCountForJob(uuid, &error);
    stored.fTasks.reserve(count);
    for (uint32_t index = 0; index < count; ++index)
        stored.fTasks.push_back(Bridge().getTaskAt(index, uuid, &error));
}

void MakeCard(const std::string& folder, int files)
{
    std::filesystem::create_directories(folder);
    const std::string content(1024, 'm');
    for (int index = 0; index < files; ++index) {
        char name[64];
        std::snprintf(name, sizeof name, "/A%03dC%06d.bin", index / 1000, index);
        std::ofstream(folder + name, std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
    }
}

} // namespace

int main(int argc, char** argv)
{
    int tasks = 10000;
    double seconds = 20;
    std::string root = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    for (int index = 1; index + 1 < argc; ++index) {
        if (std::strcmp(argv[index], "--tasks") == 0)
            tasks = std::max(1, std::atoi(argv[++index]));
        else if (std::strcmp(argv[index], "--seconds") == 0)
            seconds = std::max(0.1, std::atof(argv[++index]));
        else if (std::strcmp(argv[index], "--dir") == 0)
            root = argv[++index];
    }
    const std::string work = root + "/mavrel-taskpage-bench-" + std::to_string(getpid());
    bench::UsePrivateProgramFolders(work);
    MakeCard(work + "/CARD", tasks);
    MakeCard(work + "/LIVE", tasks);
    std::filesystem::create_directories(work + "/SSD");
    std::printf("%d tasks, %.1f s per run, %u cores, folder %s\n", tasks, seconds, std::thread::hardware_concurrency(),
                work.c_str());

    // The live card's reads are slowed so its copy outlasts both live runs.
    FaultInjectingFileIO fileIO;
    IOFault slow;
    slow.operation = IOOperation::kRead;
    slow.pattern = "*/LIVE/*";
    slow.count = 0;
    slow.latency = std::chrono::microseconds(static_cast<int64_t>(3.0 * seconds * 1e6 / tasks));
    fileIO.addFault(slow);
    MavrelProgramOptions options;
    options.backEnd.jobCenter.jobEnvironment.fileIO = &fileIO;
    bool good = true;
    {
        ProgramHarness program(std::move(options));
        if (program.startStatus().has_value() ||
            !QTest::qWaitFor([] { return QvShellStateShared().fAppFinishedLoading; }, 60000)) {
            std::printf("the program did not start\n");
            return 1;
        }
        if (QWidget* window = AppDelegate::shared()->mainWindow())
            window->resize(1200, 800);
        if (QvSplitViewController* switcher = QvSplitViewController::shared())
            switcher->setSizes({250, 950});

        // The finished job is followed once its end has been announced (a page opened before that
        // would slow to once a second when the notice comes).
        std::atomic<int> ended{0};
        QObject observer;
        QvNotificationCenter::defaultCenter().addObserver(&observer, QvNotifications::Internal::Name::kJobFinished,
                                                          [&](const QvNotification&) { ++ended; });
        const std::string finished = StartJob("Finished", work + "/CARD", work + "/SSD");
        if (finished.empty() || !QTest::qWaitFor([&] { return !Active(finished) && ended.load() > 0; }, 600000)) {
            std::printf("the finished job did not run\n");
            return 1;
        }
        good = Report("finished job, bridge", Follow(finished, seconds)) && good;
        StoredRequests stored;
        Store(finished, stored);
        AppDelegate::shared()->setRequests(&stored);
        good = Report("finished job, stored packets", Follow(finished, seconds)) && good;
        AppDelegate::shared()->setRequests(nullptr);

        const std::string live = StartJob("Live", work + "/LIVE", work + "/SSD");
        if (live.empty()) {
            std::printf("the live job did not start\n");
            return 1;
        }
        (void)QTest::qWaitFor(
            [&] {
                QvError error = kQvNoError;
                return Bridge().taskCountForJob(live, &error) > 0;
            },
            60000);
        good = Report("live offload, bridge", Follow(live, seconds, [&] { return !Active(live); })) && good;
        StoredRequests liveStored;
        Store(live, liveStored);
        AppDelegate::shared()->setRequests(&liveStored);
        good = Report("live offload, stored packets", Follow(live, seconds, [&] { return !Active(live); })) && good;
        AppDelegate::shared()->setRequests(nullptr);
        Bridge().cancelJobWithUUID(live);
        (void)QTest::qWaitFor([&] { return !Active(live); }, 120000);
    }
    std::filesystem::remove_all(work);
    return good ? 0 : 1;
}
