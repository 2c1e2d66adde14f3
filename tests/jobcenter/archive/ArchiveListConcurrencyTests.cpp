// Trimming, reports into a chosen folder, cancels and list reads from several threads at once:
// no archive is deleted while it makes a report, and every call ends with one of its codes.

#include "foundation/QvFileSystem.h"
#include "jobcenter/archive/ArchiveList.h"
#include "jobcenter/archive/reports/Reporter.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/support/ReportTestBase.h"
#include "support/PacketOwner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

namespace mavrel::test {
namespace {

class ArchiveListConcurrency : public ReportTestBase
{
};

TEST_F(ArchiveListConcurrency, TrimReportsAndCancelsRunTogether)
{
    TemplateHandler templates(applicationDataFolder());
    ASSERT_EQ(templates.error(), 0);
    constexpr int kArchives = 8;
    std::vector<std::string> uuids;
    for (int index = 0; index < kArchives; ++index) {
        FixtureJob job;
        char uuid[64];
        std::snprintf(uuid, sizeof uuid, "C0C0C000-0000-4000-8000-%012d", index);
        job.uuid = uuid;
        job.jobID = "Job " + std::to_string(index);
        job.endDate += index;
        job.templateRec.reportFormat = kQvReportFormatTXT;
        job.tasks = FixturePlainTasks(3, 10);
        job.writeFiles = false;
        build(job);
        uuids.push_back(uuid);
    }
    ArchiveList list;
    ASSERT_EQ(list.load(jobsFolder()), 0);
    const std::string chosen = filesRoot() + "/Chosen";
    std::filesystem::create_directories(chosen);

    std::atomic<bool> reportsDone{false};
    std::set<QvError> reportCodes;
    std::thread reporter([&] {
        for (int round = 0; round < 2; ++round)
            for (const std::string& uuid : uuids)
                reportCodes.insert(list.createReportForArchivedJobWith(uuid.c_str(), chosen.c_str()));
        reportsDone = true;
    });
    std::thread canceller([&] {
        while (!reportsDone)
            for (const std::string& uuid : uuids)
                if (std::shared_ptr<JobArchive> archive = list.getJobArchiveWithUUID(uuid.c_str(), nullptr))
                    archive->cancelGeneratingReport();
    });
    std::thread trimmer([&] {
        for (int32_t maximum = kArchives; maximum >= 0 && !reportsDone; --maximum) {
            EXPECT_EQ(list.cleanUpArchiveHistory(maximum), 0);
            for (uint32_t i = 0; i < list.getArchiveListCount(); ++i)
                PacketOwner row(list.getArchiveDataAt(i, nullptr));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    reporter.join();
    canceller.join();
    trimmer.join();

    // A report ended well, was cancelled, or found its archive gone; never anything else.
    for (QvError code : reportCodes)
        EXPECT_TRUE(code == 0 || code == kQvReportCancelled || code == kQvArchiveNoFolder) << code;
    // Whatever is still listed is still on disk.
    for (uint32_t i = 0; i < list.getArchiveListCount(); ++i) {
        PacketOwner row(list.getArchiveDataAt(i, nullptr));
        ASSERT_TRUE(row);
        EXPECT_TRUE(IsDirectory(jobsFolder() + "/" + QvPacketGetFrameAtIndex(row.get(), 0, nullptr)->fKey));
    }
}

} // namespace
} // namespace mavrel::test
