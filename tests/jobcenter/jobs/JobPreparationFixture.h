#pragma once
// The fixture of the admission and preparation tests: "/" on an internal disk; below a temporary
// folder the fake volumes CARD, DEST and DEST2 and the plain folder "plain" on "/", with space
// figures set by the test.

#include "jobcenter/common/JobPreparationCodes.h"
#include "jobcenter/jobs/Job.h"
#include "jobcenter/volumes/VolumeMonitor.h"
#include "platform/BlockDeviceProvider.h"
#include "platform/MountTable.h"
#include "platform/VolumeDescription.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace mavrel::test {

constexpr unsigned long long kGiB = 1ull << 30;
constexpr unsigned long long kTB = 1000ull * 1000 * 1000 * 1000;
constexpr double kMay1st2024 = 1714521600.0; // 2024-05-01 00:00:00 UTC

// Drops the calling thread's permission-override capabilities for the scope, so that a folder of
// mode 000 cannot be listed even when the tests run as root.
class ScopedNoPermissionOverride
{
public:
    ScopedNoPermissionOverride()
    {
        fHeader.version = _LINUX_CAPABILITY_VERSION_3;
        fHeader.pid = 0;
        fHaveSaved = syscall(SYS_capget, &fHeader, fSaved) == 0;
        if (!fHaveSaved)
            return;
        __user_cap_data_struct reduced[2] = {fSaved[0], fSaved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        syscall(SYS_capset, &fHeader, reduced);
    }
    ~ScopedNoPermissionOverride()
    {
        if (fHaveSaved)
            syscall(SYS_capset, &fHeader, fSaved);
    }
    ScopedNoPermissionOverride(const ScopedNoPermissionOverride&) = delete;
    ScopedNoPermissionOverride& operator=(const ScopedNoPermissionOverride&) = delete;

private:
    __user_cap_header_struct fHeader{};
    __user_cap_data_struct fSaved[2]{};
    bool fHaveSaved = false;
};

inline std::string RealPath(const std::string& path)
{
    char* real = realpath(path.c_str(), nullptr);
    std::string result = real != nullptr ? real : path;
    free(real);
    return result;
}

inline void MakeFolder(const std::string& path)
{
    ASSERT_TRUE(RunShell("mkdir -p '" + path + "'").has_value()) << path;
}

// "/" on an internal disk; below a temporary folder the fake volumes CARD, DEST and DEST2 and the
// plain folder "plain" on "/". Space: plenty everywhere until a test says otherwise.
class JobPreparationTest : public DataHomeTest
{
protected:
    void SetUp() override
    {
        fRoot = RealPath(fTemp.path());
        fCard = fRoot + "/CARD";
        fDest = fRoot + "/DEST";
        fDest2 = fRoot + "/DEST2";
        fPlain = fRoot + "/plain";
        for (const std::string& folder : {fCard, fDest, fDest2, fPlain})
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;

        fTable = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                 "20 1 0:4050 / " +
                 fCard +
                 " rw - tmpfs tmpfs rw\n"
                 "21 1 0:4051 / " +
                 fDest +
                 " rw - tmpfs tmpfs rw\n"
                 "22 1 0:4052 / " +
                 fDest2 + " rw - tmpfs tmpfs rw\n";
        fOldTable = QvMountTableProviderInstall(std::make_shared<QvFixtureMountTableProvider>(fTable));
        fOldDevices = QvBlockDeviceProviderInstall(std::make_shared<QvFixtureBlockDeviceProvider>(
            std::vector<QvBlockDeviceFacts>{}, std::vector<QvFixtureDevice>{}));
        fStatus = std::make_shared<QvFixtureVolumeStatusProvider>();
        for (const std::string& mount : {std::string("/"), fCard, fDest, fDest2})
            setAvailable(mount, 100 * kTB);
        fOldStatus = QvVolumeStatusProviderInstall(fStatus);

        QvError error = -1;
        fMonitor = std::make_unique<VolumeMonitor>(&error);
        ASSERT_EQ(error, kQvNoError);
    }

    void TearDown() override
    {
        fMonitor.reset();
        QvMountTableProviderInstall(fOldTable);
        QvBlockDeviceProviderInstall(fOldDevices);
        QvVolumeStatusProviderInstall(fOldStatus);
    }

    void setAvailable(const std::string& mount, unsigned long long bytes)
    {
        fStatus->setSpace(mount, {.fTotalBytes = bytes + kGiB, .fAvailableBytes = bytes, .fUsedBytes = kGiB});
        fStatus->setTimes(mount, QvVolumeTimes{});
    }

    JobRef makeJob(const std::vector<std::string>& sources, const PathInfoList& destinations,
                   unsigned long long offloadSize = 0, const std::string& jobID = "Card A")
    {
        JobEnvironment environment;
        environment.volumeMonitor = fMonitor.get();
        environment.clock = [] { return kMay1st2024; };
        QvError error = -1;
        auto job = std::make_shared<Job>(jobID, std::make_unique<QvSettingsRec>(settings),
                                         std::make_unique<QvTemplateRec>(templateRecord), environment, &error);
        EXPECT_EQ(error, kQvNoError);
        PathInfoList sourceList;
        for (const std::string& source : sources)
            sourceList.push_back({source});
        job->setSources(sourceList);
        job->setDestinations(destinations);
        job->setOffloadSize(offloadSize);
        return job;
    }

    // Runs the preparation steps of a job's run in order, stopping at the first code.
    static QvError prepare(Job& job)
    {
        SourceInfoList swept;
        QvError code = job.sweepAllSourcePaths(&swept);
        if (code == kQvNoError)
            code = job.setOffloadDestinations();
        if (code == kQvNoError)
            code = job.createTasks();
        if (code == kQvNoError)
            code = job.createAllDestinationDirectories();
        return code;
    }

    // A job of the sources to the destination is asked the question of that type, or nothing when
    // the question is "": asked, it runs on "yes" and is refused on "no" (250), each answer tried;
    // not asked, it runs.
    void expectQuestion(const std::vector<std::string>& sources, const std::string& destination, QvAlertType type,
                        const std::string& question)
    {
        const bool asked = !question.empty();
        for (const bool answer : asked ? std::vector<bool>{false, true} : std::vector<bool>{true}) {
            SCOPED_TRACE(testing::Message() << "answer " << answer);
            const size_t questionsBefore = questions().size();
            if (asked)
                fShell->queuePermissionAnswer(answer);
            QvError error = -1;
            EXPECT_EQ(makeJob(sources, {{destination}})->canJobRun(&error), answer);
            EXPECT_EQ(error, answer ? kQvNoError : kQvJobCannotRun);
            const std::vector<RecordedShellCall> questioned = questions();
            ASSERT_EQ(questioned.size(), questionsBefore + (asked ? 1 : 0));
            if (asked) {
                EXPECT_EQ(questioned.back().alertType, type);
                EXPECT_EQ(questioned.back().text, question);
            }
        }
    }

    std::vector<RecordedShellCall> alerts() const { return fShell->callsTo("Alert"); }
    std::vector<RecordedShellCall> questions() const { return fShell->callsTo("AskPermissionForType"); }
    bool logged(const std::string& text) const
    {
        const std::vector<std::string> lines = fShell->loggedTexts();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    QvSettingsRec settings;
    QvTemplateRec templateRecord;
    ScopedTempDir fTemp;
    std::string fRoot, fCard, fDest, fDest2, fPlain;
    std::string fTable; // the mount table, in mountinfo form
    std::shared_ptr<RecordingShellServices> fShell = std::make_shared<RecordingShellServices>();
    ScopedShellServices fScopedShell{fShell};
    std::shared_ptr<QvFixtureVolumeStatusProvider> fStatus;
    std::shared_ptr<QvMountTableProvider> fOldTable;
    std::shared_ptr<QvBlockDeviceProvider> fOldDevices;
    std::shared_ptr<QvVolumeStatusProvider> fOldStatus;
    std::unique_ptr<VolumeMonitor> fMonitor;
};

} // namespace mavrel::test
