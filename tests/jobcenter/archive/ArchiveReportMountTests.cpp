// Reports against real small volumes (tmpfs in a private mount namespace): a chosen folder on a
// 64 MiB volume is refused before anything is written, a full volume and a read-only one end the
// copy with their codes and leave no temporary file behind.

#include "jobcenter/archive/ArchiveList.h"
#include "jobcenter/archive/reports/Reporter.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/support/ReportTestBase.h"
#include "jobcenter/volumes/VolumeMonitor.h"
#include "support/MountNamespace.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace mavrel::test {
namespace {

class ArchiveReportMount : public ReportTestBase
{
protected:
    static bool Mount(const std::string& folder, const char* options, unsigned long flags, std::string& message)
    {
        std::filesystem::create_directories(folder);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", flags, options) == 0)
            return true;
        message = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return false;
    }

    static size_t Entries(const std::string& folder)
    {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
            ++count;
        return count;
    }
};

TEST_F(ArchiveReportMount, SmallVolumeFullVolumeAndReadOnlyVolume)
{
    const std::string small = filesRoot() + "/small";
    const std::string tiny = filesRoot() + "/tiny";
    const std::string locked = filesRoot() + "/locked";
    FixtureJob job;
    job.writeFiles = false;
    // Each destination gets the MHL of its own copies: about 130 KB.
    job.destinations = {tiny, locked};
    job.tasks = FixturePlainTasks(600, 10);
    const BuiltArchive built = build(job);

    MAVREL_IN_MOUNT_NAMESPACE([&](std::string& message) {
        if (!Mount(small, "size=64m", 0, message) || !Mount(tiny, "size=64k", 0, message) ||
            !Mount(locked, "size=1m", MS_RDONLY, message))
            return false;

        // The volume layer answers for the chosen folder's space.
        ScopedReportEnvironment system(QvReportEnvironmentMakeSystem());
        QvError code = 0;
        VolumeMonitor volumes(&code);
        TemplateHandler templates(applicationDataFolder());
        ArchiveList list;
        if (code != 0 || templates.error() != 0 || list.load(jobsFolder()) != 0) {
            message = "set-up failed";
            return false;
        }
        code = list.createReportForArchivedJobWith(job.uuid.c_str(), small.c_str());
        if (code != kQvReportNotEnoughSpace || fShell->callsTo("Alert").size() != 1 || Entries(small) != 0) {
            message = "a report into a 64 MiB volume gave " + std::to_string(code) + " with " +
                      std::to_string(fShell->callsTo("Alert").size()) + " alerts";
            return false;
        }

        JobArchive archive(built.folder.c_str(), &code);
        code = archive.generateReport(kQvReportFormatMHL, {tiny});
        if (code != kQvReportShortWrite || Entries(tiny) != 0) {
            message = "a copy onto a full volume gave " + std::to_string(code) + " and left " +
                      std::to_string(Entries(tiny)) + " entries";
            return false;
        }
        code = archive.generateReport(kQvReportFormatMHL, {locked});
        if (code != kQvReportNotOpenable) {
            message = "a copy onto a read-only volume gave " + std::to_string(code);
            return false;
        }
        return true;
    });
}

} // namespace
} // namespace mavrel::test
