// Closing the job center under the program's Qt dispatcher: a job thread waiting for the main
// thread (as an alert does) is served by the close's pumping, so the close returns with every job
// thread back.

#include "ShellCoreRig.h"

#include "jobcenter/support/JobPackets.h"
#include "shell/core/QtMainThreadDispatcher.h"
#include "support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

namespace mavrel::test {
namespace {

TEST(JobCenterCloseConcurrency, CloseReturnsOnceItsPumpRanTheJobsHop)
{
    int argc = 1;
    char name[] = "tests";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    const auto dispatcher = std::make_shared<QvQtMainThreadDispatcher>();
    const auto previous = QvMainThreadDispatcherInstall(dispatcher);
    {
        QvError code = -999;
        ShellCoreRig rig(&code);
        ASSERT_EQ(code, 0);
        ASSERT_EQ(rig.useTextReports(), 0);
        ScopedTempDir work;
        WriteFile(work / "CARD/A001.bin", "clip");
        std::filesystem::create_directories(work / "SSD");

        std::atomic<bool> preparing{false};
        std::atomic<bool> hopped{false};
        std::atomic<bool> ranOnMain{false};
        JobCenter::shared()->setStatusObserver([&](const JobRef& job, QvStatus status) {
            if (status != kQvStatusPreparing)
                return;
            preparing = true;
            // Only once the close has cancelled the job: like an alert raised while quitting.
            while (!job->jobCancelled())
                std::this_thread::yield();
            hopped = SafeSyncDispatchOnMain([&] { ranOnMain = IsMainThread(); });
        });
        ASSERT_EQ(rig.bridge().createNewJob(MakeJobPacket("Card A", {work / "CARD"}, {work / "SSD"})), 0);
        while (!preparing.load())
            std::this_thread::yield();

        // Nothing else serves the main thread here: only the close's own pumping can run the hop.
        EXPECT_TRUE(JobCenter::closeJobCenter());
        EXPECT_TRUE(hopped.load());
        EXPECT_TRUE(ranOnMain.load());
        EXPECT_EQ(JobCenter::shared(), nullptr);
    }
    QvMainThreadDispatcherInstall(previous);
    dispatcher->stop();
}

} // namespace
} // namespace mavrel::test
