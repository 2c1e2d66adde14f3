// A job's admission checks (space, destinations, report folder, a path both source and destination),
// the sweep of its sources, its offload folders, tasks and folders, and the second sweep that finds
// changed sources. Volumes are fake mounts on temporary folders with space figures set by the test.

#include "jobcenter/jobs/Job.h"

#include "foundation/QvPathNames.h"
#include "foundation/QvString.h"
#include "jobcenter/common/JobPreparationCodes.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "jobcenter/engine/JobTask.h"
#include "jobcenter/jobs/OffloadFolderName.h"
#include "jobcenter/jobs/RequiredOffloadSpace.h"
#include "jobcenter/volumes/VolumeItem.h"
#include "jobcenter/volumes/VolumeMonitor.h"
#include "platform/BlockDeviceProvider.h"
#include "platform/MountTable.h"
#include "platform/VolumeDescription.h"
#include "support/PacketOwner.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace mavrel::test;

namespace {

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

std::string RealPath(const std::string& path)
{
    char* real = realpath(path.c_str(), nullptr);
    std::string result = real != nullptr ? real : path;
    free(real);
    return result;
}

void MakeFolder(const std::string& path)
{
    ASSERT_TRUE(RunShell("mkdir -p '" + path + "'").has_value()) << path;
}

} // namespace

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

// ---- Space ----

TEST(JobPreparationSpace, MarginIsATenthCappedAt100GiB)
{
    struct Case
    {
        unsigned long long offload;
        unsigned long long required;
    };
    const Case cases[] = {
        {0, 0},
        {50 * kGiB, 55 * kGiB},
        {1000 * kGiB, 1100 * kGiB},      // the margin reaches the cap exactly
        {5 * kTB, 5 * kTB + 100 * kGiB}, // capped
        {~0ull - 5, ~0ull},              // saturates instead of wrapping to a small figure
    };
    for (const Case& test : cases)
        EXPECT_EQ(RequiredOffloadSpace(test.offload), test.required) << test.offload;
}

TEST_F(JobPreparationTest, DestinationVolumeNeedsTheOffloadAndItsMargin)
{
    WriteFile(fCard + "/DCIM/A001.mov", "clip");
    struct Case
    {
        unsigned long long offload;
        unsigned long long available;
        int destinationsOnTheVolume;
        bool runs;
    };
    const Case cases[] = {
        {50 * kGiB, 55 * kGiB, 1, true},
        {50 * kGiB, 55 * kGiB - 1, 1, false},
        {5 * kTB, 5 * kTB + 100 * kGiB, 1, true},
        {5 * kTB, 5 * kTB + 100 * kGiB - 1, 1, false},
        // Two destinations on one volume take two copies.
        {50 * kGiB, 110 * kGiB, 2, true},
        {50 * kGiB, 110 * kGiB - 1, 2, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.offload << " on " << test.available << " x"
                                        << test.destinationsOnTheVolume);
        setAvailable(fDest, test.available);
        PathInfoList destinations = {{fDest}};
        if (test.destinationsOnTheVolume == 2) {
            MakeFolder(fDest + "/second");
            destinations.push_back({fDest + "/second"});
        }
        const size_t alertsBefore = alerts().size();
        JobRef job = makeJob({fCard}, destinations, test.offload);
        QvError error = -1;
        EXPECT_EQ(job->canJobRun(&error), test.runs);
        EXPECT_EQ(error, test.runs ? kQvNoError : kQvJobCannotRun);
        const std::vector<RecordedShellCall> raised = alerts();
        ASSERT_EQ(raised.size(), alertsBefore + (test.runs ? 0 : 1));
        if (!test.runs) {
            EXPECT_EQ(raised.back().alertType, kQvAlertRequiredSpace);
            EXPECT_EQ(raised.back().code, kQvJobCannotRun);
            // Named by the destinations that lack the room.
            const std::string named =
                test.destinationsOnTheVolume == 2 ? "'" + fDest + "', '" + fDest + "/second'" : "'" + fDest + "'";
            EXPECT_TRUE(raised.back().text.starts_with("The volume of " + named + " needs at least "))
                << raised.back().text;
        }
    }
}

// Each copy takes its size rounded up to the destination's block or cluster, an empty file none,
// and each folder the job makes (here the card's and its DCIM) one block or cluster: small files
// whose bytes fit but whose blocks do not are refused before the job with the space alert's words,
// and the log names the figures.
TEST_F(JobPreparationTest, DestinationSpaceCountsTheBlocksTheCopiesTake)
{
    struct Case
    {
        const char* name;
        std::vector<uint64_t> sizes;
        uint64_t unit;
        unsigned long long taken; // by the copies and their two folders, in whole units
        unsigned long long available;
        bool runs;
    };
    const std::vector<uint64_t> small(20, 100); // 2,000 bytes; 88 KiB in 4 KiB blocks, 96.8 KiB with the margin
    std::vector<uint64_t> empties(30, 0);       // no block at all, beside one file of one block
    empties.push_back(4096);
    const Case cases[] = {
        {"bytes fit, blocks do not", small, 4096, 90112, 99122, false},
        {"blocks fit exactly", small, 4096, 90112, 99123, true},
        {"empty files take no block", empties, 4096, 12288, 13516, true},
        {"empty files, a byte short", empties, 4096, 12288, 13515, false},
        // 1 MiB clusters: three files of 1,000 bytes and two folders take 5 MiB.
        {"clusters", {1000, 1000, 1000}, 1 << 20, 5242880, 5767168, true},
        {"clusters, a byte short", {1000, 1000, 1000}, 1 << 20, 5242880, 5767167, false},
    };
    int number = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string card = fCard + "/" + std::to_string(number++);
        unsigned long long bytes = 0;
        FixtureGenerator generator(5);
        for (size_t index = 0; index < test.sizes.size(); ++index) {
            generator.writeFile(card + "/DCIM/" + std::to_string(index) + ".bin", test.sizes[index]);
            bytes += test.sizes[index];
        }
        fStatus->setSpace(fDest, {.fTotalBytes = test.available + kGiB,
                                  .fAvailableBytes = test.available,
                                  .fUsedBytes = kGiB,
                                  .fAllocationUnit = test.unit});
        const size_t alertsBefore = alerts().size();
        QvError error = -1;
        EXPECT_EQ(makeJob({card}, {{fDest}}, bytes)->canJobRun(&error), test.runs);
        EXPECT_EQ(error, test.runs ? kQvNoError : kQvJobCannotRun);
        const std::vector<RecordedShellCall> raised = alerts();
        ASSERT_EQ(raised.size(), alertsBefore + (test.runs ? 0 : 1));
        if (test.runs)
            continue;
        EXPECT_EQ(raised.back().alertType, kQvAlertRequiredSpace);
        EXPECT_EQ(raised.back().code, kQvJobCannotRun);
        const unsigned long long required = test.available + 1;
        EXPECT_EQ(raised.back().text, "The volume of '" + fDest + "' needs at least " +
                                          QvStringGetByteConvertedNSString(required) +
                                          " of free space for this offload; it has " +
                                          QvStringGetByteConvertedNSString(test.available) + ".");
        EXPECT_TRUE(logged("(Job ID: Card A) The volume of '" + fDest + "' has " + std::to_string(test.available) +
                           " bytes free; the offload needs " + std::to_string(required) + " (1 x " +
                           std::to_string(test.taken) + " bytes in units of " + std::to_string(test.unit) +
                           " bytes, 2 folders among them, and the margin)"));
    }
}

TEST_F(JobPreparationTest, StartupVolumeKeepsOneGiBFree)
{
    WriteFile(fCard + "/DCIM/A001.mov", "clip");
    const std::pair<unsigned long long, bool> cases[] = {{kGiB, true}, {kGiB - 1, false}};
    for (const auto& [available, runs] : cases) {
        SCOPED_TRACE(available);
        setAvailable("/", available);
        const size_t alertsBefore = alerts().size();
        QvError error = -1;
        EXPECT_EQ(makeJob({fCard}, {{fDest}}, kGiB)->canJobRun(&error), runs);
        EXPECT_EQ(error, runs ? kQvNoError : kQvJobCannotRun);
        const std::vector<RecordedShellCall> raised = alerts();
        ASSERT_EQ(raised.size(), alertsBefore + (runs ? 0 : 1));
        if (!runs) {
            EXPECT_EQ(raised.back().alertType, kQvAlertStartupVolumeSpace);
            EXPECT_EQ(raised.back().code, kQvJobCannotRun);
            EXPECT_NE(raised.back().text.find("1.00 GB"), std::string::npos) << raised.back().text;
        }
    }
}

TEST_F(JobPreparationTest, ANewlyPluggedDestinationVolumeIsCheckedToo)
{
    // The monitor has never met DEST2: the check adds it rather than passing it over.
    setAvailable(fDest2, kGiB);
    ASSERT_FALSE(fMonitor->doesVolumeAtPathExistInArray(fDest2, nullptr));
    QvError error = -1;
    EXPECT_FALSE(makeJob({fCard}, {{fDest2}}, 10 * kGiB)->canJobRun(&error));
    EXPECT_EQ(error, kQvJobCannotRun);
}

TEST_F(JobPreparationTest, PlannedBytesAreRecordedOnceOnMountedVolumesOnly)
{
    FixtureGenerator generator(7);
    generator.writeFile(fCard + "/DCIM/a.bin", 1000);
    generator.writeFile(fCard + "/DCIM/b.bin", 24);
    JobRef job = makeJob({fCard + "/DCIM"}, {{fDest}, {fPlain}}, 1024);
    ASSERT_EQ(prepare(*job), kQvNoError);

    VolumeItem* card = fMonitor->getVolumeItemForPath(fCard, nullptr);
    VolumeItem* dest = fMonitor->getVolumeItemForPath(fDest, nullptr);
    ASSERT_NE(card, nullptr);
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(card->byteActivity().fBytesToRead.get(), 1024u);
    EXPECT_EQ(dest->byteActivity().fBytesToWrite.get(), 1024u);
    EXPECT_EQ(dest->byteActivity().fBytesToVerify.get(), 1024u);
    // "/" is no mounted volume: the plain destination plans nothing on it.
    EXPECT_EQ(fMonitor->startupVolumeItem()->byteActivity().fBytesToWrite.get(), 0u);

    // The second sweep only looks.
    EXPECT_EQ(job->examineSourcesForChanges(), kQvNoError);
    EXPECT_EQ(card->byteActivity().fBytesToRead.get(), 1024u);
}

// A file that a destination's file system cannot hold (FAT: 4 GiB less one byte at most) refuses the
// job before anything is made, with alert 38 naming the file and the destination in words; the log
// names every such file. Files are sparse: their size costs no disk.
TEST_F(JobPreparationTest, AFileADestinationsFileSystemCannotHoldIsRefusedByName)
{
    const std::string fat = fRoot + "/FAT";
    const std::string fuseFat = fRoot + "/FUSEFAT";
    for (const std::string& folder : {fat, fuseFat})
        MakeFolder(folder);
    QvMountTableProviderInstall(std::make_shared<QvFixtureMountTableProvider>(
        fTable + "23 1 0:4053 / " + fat + " rw - vfat /dev/sdb1 rw\n24 1 0:4054 / " + fuseFat +
        " rw - fuse.fusefat fusefat rw\n"));
    for (const std::string& mount : {fat, fuseFat})
        setAvailable(mount, 100 * kTB);
    const auto sparse = [&](const std::string& name, uint64_t size) {
        const std::string path = fCard + "/" + name;
        MakeFolder(QvPathParentFolder(path));
        WriteFile(path, "");
        EXPECT_EQ(::truncate(path.c_str(), off_t(size)), 0) << path;
        return path;
    };
    constexpr uint64_t kFourGiB = 4 * kGiB;
    struct Row
    {
        const char* name;
        std::vector<std::pair<std::string, uint64_t>> files; // below the card
        std::string destination;
        std::string prompt; // "" when the job may run; "@" stands for the card, "#" for the destination
    };
    const Row rows[] = {
        {"the largest file FAT holds", {{"A001/big.mov", kFourGiB - 1}}, fat, ""},
        {"a byte more",
         {{"A001/big.mov", kFourGiB}, {"A001/small.mov", 10}},
         fat,
         "The file '@/A001/big.mov' (4.00 GB) is too large for the destination '#': its file system (FAT) "
         "holds only files smaller than 4.00 GB."},
        {"FAT through FUSE",
         {{"A001/big.mov", 5 * kGiB}},
         fuseFat,
         "The file '@/A001/big.mov' (5.00 GB) is too large for the destination '#': its file system (FAT) "
         "holds only files smaller than 4.00 GB."},
        {"three such files", {{"A/1.mov", kFourGiB}, {"B/2.mov", 6 * kGiB}, {"C/3.mov", 9 * kGiB}}, fat, "3 files"},
        {"a file system without the limit", {{"A001/big.mov", 6 * kGiB}}, fDest, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(fCard + "/A001");
        for (const char* folder : {"/A", "/B", "/C"})
            std::filesystem::remove_all(fCard + folder);
        for (const auto& [name, size] : row.files)
            sparse(name, size);
        const size_t alertsBefore = alerts().size();
        QvError error = -1;
        // Another destination beside it, without a limit: the narrower one is named.
        const bool runs = makeJob({fCard}, {{fDest2}, {row.destination}})->canJobRun(&error);
        EXPECT_EQ(runs, row.prompt.empty());
        EXPECT_EQ(error, row.prompt.empty() ? kQvNoError : kQvJobCannotRun);
        ASSERT_EQ(alerts().size(), alertsBefore + (row.prompt.empty() ? 0 : 1));
        if (row.prompt.empty())
            continue;
        EXPECT_EQ(alerts().back().alertType, kQvAlertDestinationNotWritable);
        EXPECT_EQ(alerts().back().code, kQvJobCannotRun);
        std::string prompt = row.prompt;
        if (prompt == "3 files") {
            // The count, and the first file in byte order.
            prompt = "3 files of this offload are too large for the destination '#', among them '@/A/1.mov' "
                     "(4.00 GB): its file system (FAT) holds only files smaller than 4.00 GB.";
        }
        prompt.replace(prompt.find('@'), 1, fCard);
        prompt.replace(prompt.find('#'), 1, row.destination);
        EXPECT_EQ(alerts().back().text, prompt);
        for (const auto& [name, size] : row.files)
            EXPECT_EQ(size >= kFourGiB, logged("(Job ID: Card A) The file '" + fCard + "/" + name + "' (" +
                                               std::to_string(size) + " bytes) is too large for the destination '" +
                                               row.destination + "' (FAT: at most 4294967295 bytes per file)"))
                << name;
    }
}

// ---- Destinations, report folder, paths both source and destination ----

// A destination copies cannot go to refuses the job before anything is made, with a prompt that
// names it: missing (alert 34), a file or a folder that cannot be written to (alert 38).
TEST_F(JobPreparationTest, DestinationThatIsMissingOrCannotTakeCopies)
{
    WriteFile(fRoot + "/file", "x");
    MakeFolder(fRoot + "/read-only");
    ASSERT_EQ(chmod((fRoot + "/read-only").c_str(), 0555), 0);
    struct Row
    {
        std::string destination;
        QvAlertType alert;
        std::string prompt;
    };
    const Row rows[] = {
        {fRoot + "/gone", kQvAlertDestinationMissing, "The destination '" + fRoot + "/gone' does not exist."},
        {fRoot + "/file", kQvAlertDestinationNotWritable, "The destination '" + fRoot + "/file' is not a folder."},
        {fRoot + "/read-only", kQvAlertDestinationNotWritable,
         "Mavrel cannot write to the destination '" + fRoot +
             "/read-only': it is read-only, or this account may not write there."},
    };
    // Root may write into any folder unless it gives up that right.
    ScopedNoPermissionOverride asAnyUser;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.destination);
        const size_t alertsBefore = alerts().size();
        QvError error = -1;
        EXPECT_FALSE(makeJob({fCard}, {{fDest}, {row.destination}})->canJobRun(&error));
        EXPECT_EQ(error, kQvJobCannotRun);
        ASSERT_EQ(alerts().size(), alertsBefore + 1);
        EXPECT_EQ(alerts().back().alertType, row.alert);
        EXPECT_EQ(alerts().back().code, kQvJobCannotRun);
        EXPECT_EQ(alerts().back().text, row.prompt);
    }

    // A destination replaced by a file after admission still gets no offload folder.
    JobRef job = makeJob({fCard}, {{fRoot + "/file"}});
    EXPECT_EQ(job->setOffloadDestinations(), kQvJobDestinationNotAFolder);
    EXPECT_TRUE(logged("(Job ID: Card A) Destination path '" + fRoot + "/file' does not exist"));
    EXPECT_TRUE(job->offloadPaths().empty());
}

// A source that is a symbolic link is refused before the job is made, with or without a trailing
// slash, as the job page refuses one (alert 3); the job's log names it. A folder reached through a
// link above it is no link.
TEST_F(JobPreparationTest, SourceThatIsASymbolicLinkIsRefused)
{
    WriteFile(fCard + "/DCIM/A001.mov", "clip");
    ASSERT_EQ(symlink(fCard.c_str(), (fRoot + "/card-link").c_str()), 0);
    ASSERT_EQ(symlink(fRoot.c_str(), (fRoot + "/root-link").c_str()), 0);
    const std::pair<std::string, bool> rows[] = {
        {fRoot + "/card-link", false},
        {fRoot + "/card-link/", false},
        {fRoot + "/root-link/CARD", true},
    };
    for (const auto& [source, runs] : rows) {
        SCOPED_TRACE(source);
        const size_t alertsBefore = alerts().size();
        QvError error = -1;
        EXPECT_EQ(makeJob({source}, {{fDest}})->canJobRun(&error), runs);
        EXPECT_EQ(error, runs ? kQvNoError : kQvJobCannotRun);
        ASSERT_EQ(alerts().size(), alertsBefore + (runs ? 0 : 1));
        if (!runs) {
            EXPECT_EQ(alerts().back().alertType, kQvAlertSymbolicLinkInSources);
            EXPECT_EQ(alerts().back().code, kQvJobCannotRun);
            EXPECT_TRUE(logged("(Job ID: Card A) The source '" + source + "' is a symbolic link"));
        }
    }
}

TEST_F(JobPreparationTest, CustomReportFolderWithoutRoomRefusesTheJob)
{
    WriteFile(fCard + "/DCIM/A001.mov", "clip");
    // The reports need more than 2 GiB on the report folder's volume, counted after the writes that
    // other jobs still plan there.
    templateRecord.saveReportToReportFolder = true;
    templateRecord.customReportFolderPath = fDest2;
    struct Case
    {
        unsigned long long free;
        unsigned long long planned;
        unsigned long long written;
        bool runs;
    };
    // `free` is the volume's space before any planned write was made; the written part has left it.
    for (const Case& test :
         {Case{kGiB, 0, 0, false}, Case{3 * kGiB, 0, 0, true}, Case{3 * kGiB, kGiB, 0, false},
          Case{3 * kGiB, kGiB / 2, 0, true}, Case{4 * kGiB, kGiB, kGiB, true}, Case{4 * kGiB, 2 * kGiB, kGiB, false}}) {
        SCOPED_TRACE(std::to_string(test.free) + " free, " + std::to_string(test.planned) + " planned, " +
                     std::to_string(test.written) + " written");
        setAvailable(fDest2, test.free - test.written);
        ASSERT_EQ(fMonitor->recordBytesToWriteAndVerifySizeForSomePath(test.planned, fDest2), kQvNoError);
        ASSERT_EQ(fMonitor->recordBytesWrittenForSomePath(test.written, fDest2), kQvNoError);
        const size_t alertsBefore = alerts().size();
        QvError error = -1;
        EXPECT_EQ(makeJob({fCard}, {{fDest}})->canJobRun(&error), test.runs);
        EXPECT_EQ(error, test.runs ? kQvNoError : kQvJobCannotRun);
        ASSERT_EQ(alerts().size(), alertsBefore + (test.runs ? 0 : 1));
        if (!test.runs) {
            EXPECT_EQ(alerts().back().alertType, kQvAlertRequiredSpace);
        }
        ASSERT_EQ(fMonitor->withdrawBytesToWriteAndVerifyForSomePath(test.planned - test.written,
                                                                     test.planned - test.written, fDest2),
                  kQvNoError);
    }
}

// A destination that is a source, lies inside one, or holds one (whole components, links
// resolved) is written only on the user's yes; the question names both paths.
TEST_F(JobPreparationTest, ADestinationThatIsOrHoldsOrLiesInASourceNeedsTheUsersYes)
{
    WriteFile(fDest + "/CARD/BACKUP/A001.mov", "clip");
    ASSERT_EQ(symlink(fDest.c_str(), (fRoot + "/link").c_str()), 0);
    const std::string same = "'" + fDest + "' is both a source and a destination of this offload. Continue anyway?";
    const std::string destinationInside = "The destination '" + fDest + "/CARD/BACKUP' lies inside the source '" +
                                          fDest +
                                          "/CARD': the copies would be written into the source. Continue anyway?";
    const std::string sourceInside = "The source '" + fDest + "/CARD' lies inside the destination '" + fDest +
                                     "': the offload would copy a folder of the destination into the destination "
                                     "itself. Continue anyway?";
    struct Case
    {
        const char* name;
        std::string source;
        std::string destination;
        std::string question; // "" when none is asked
    };
    const Case cases[] = {
        {"same text", fDest, fDest, same},
        {"trailing slash and dot", fDest, fDest + "/./", same},
        {"through a link", fDest, fRoot + "/link", same},
        {"destination inside the source", fDest + "/CARD", fDest + "/CARD/BACKUP", destinationInside},
        {"destination inside the source through a link", fRoot + "/link/CARD", fDest + "/CARD/BACKUP",
         destinationInside},
        {"source inside the destination", fDest + "/CARD", fDest, sourceInside},
        {"source inside the destination through a link", fDest + "/CARD", fRoot + "/link", sourceInside},
        {"a sibling whose name begins with the source's", fDest, fDest2, ""},
        {"a source beside the destination", fDest + "/CARD/BACKUP", fDest2, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        expectQuestion({test.source}, test.destination, kQvQuestionSourceIsDestination, test.question);
    }
}

// A source that holds no file to copy (the empty mount point of a card that is not mounted looks
// so) is named in question 209 before the job, once for all such sources; "no" refuses the job
// (250) before anything is made, "yes" lets it run. A source holding a file, even an empty one,
// asks nothing.
TEST_F(JobPreparationTest, ASourceThatHoldsNoFileIsNamedInAQuestion)
{
    const std::string empty = fRoot + "/unmounted";
    const std::string folders = fRoot + "/folders";
    const std::string emptyFile = fRoot + "/empty file";
    MakeFolder(empty);
    MakeFolder(folders + "/DCIM/100");
    MakeFolder(folders + "/PRIVATE");
    WriteFile(emptyFile + "/DCIM/0.bin", "");
    WriteFile(fCard + "/DCIM/a.bin", "a");
    const std::string tail =
        " holds no file to copy: a card that is not mounted leaves its folder empty. Offload it anyway?";
    struct Case
    {
        const char* name;
        std::vector<std::string> sources;
        std::string question; // "" when none is asked
    };
    const Case cases[] = {
        {"an empty folder", {empty}, "The source '" + empty + "'" + tail},
        {"only empty folders, beside a card", {fCard, folders}, "The source '" + folders + "'" + tail},
        {"two empty sources",
         {empty, fCard, folders + "/"},
         "The sources '" + empty + "', '" + folders +
             "' hold no file to copy: a card that is not mounted leaves its folder empty. Offload them anyway?"},
        {"a card", {fCard}, ""},
        {"a card holding an empty file", {emptyFile}, ""},
        {"a file", {fCard + "/DCIM/a.bin"}, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        expectQuestion(test.sources, fDest, kQvQuestionSourceHoldsNoFile, test.question);
    }
    EXPECT_TRUE(logged("(Job ID: Card A) The source '" + empty + "' holds no file to copy"));
    EXPECT_TRUE(std::filesystem::is_empty(fDest));
}

TEST(JobPreparationPrompt, ValuesAreInsertedAsTextNeverAsFormats)
{
    // The table's text has one "%s"; a value full of conversions stays as it is.
    const std::string value = "/media/%s%n%d 100%";
    const std::string prompt = QvLocalizedPrompt("kQvAlertTypeWarningMachineStorageSpacePrompt", {value, "extra"});
    EXPECT_NE(prompt.find(value), std::string::npos) << prompt;
    EXPECT_EQ(prompt.find("extra"), std::string::npos) << prompt;
    EXPECT_EQ(QvLocalizedPrompt("kNoSuchPromptKey", {value}), "kNoSuchPromptKey");
}

// ---- Sweep ----

TEST_F(JobPreparationTest, SweepTurnsSourcesIntoItems)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::string& root)> build;
        std::vector<std::string> sources; // relative to the case folder
        bool skipHidden;
        QvError code;
        std::set<std::pair<std::string, std::string>> items; // item and base, relative
        // The job's log lines naming a skipped item, each once, with "@" for the case folder.
        std::multiset<std::string> skipLines;
    };
    const auto file = [](const std::string& path) { WriteFile(path, "data"); };
    std::string longTail;
    for (char letter : std::string("abcde"))
        longTail += "/" + std::string(255, letter);
    const Case cases[] = {
        {"an empty folder is one item",
         [](const std::string& root) { MakeFolder(root + "/CARD"); },
         {"CARD"},
         false,
         kQvNoError,
         {{"CARD", ""}},
         {}},
        {"a folder with a trailing slash",
         [&](const std::string& root) { file(root + "/CARD/a"); },
         {"CARD/"},
         false,
         kQvNoError,
         {{"CARD/a", ""}},
         {}},
        {"nested items and empty folders keep the card's parent as base",
         [&](const std::string& root) {
             file(root + "/CARD/a");
             file(root + "/CARD/sub/b");
             MakeFolder(root + "/CARD/empty");
         },
         {"CARD"},
         false,
         kQvNoError,
         {{"CARD/a", ""}, {"CARD/sub/b", ""}, {"CARD/empty", ""}},
         {}},
        // Paths are never cut: five names of 255 bytes make an item path beyond 1,024 bytes.
        {"long names and a long path",
         [&](const std::string& root) { file(root + "/CARD" + longTail); },
         {"CARD"},
         false,
         kQvNoError,
         {{"CARD" + longTail, ""}},
         {}},
        {"a single file",
         [&](const std::string& root) { file(root + "/in/clip.mov"); },
         {"in/clip.mov"},
         false,
         kQvNoError,
         {{"in/clip.mov", "in"}},
         {}},
        {"hidden items kept without the flag",
         [&](const std::string& root) {
             file(root + "/CARD/.hidden");
             file(root + "/CARD/a");
             file(root + "/.loose");
         },
         {"CARD", ".loose"},
         false,
         kQvNoError,
         {{"CARD/.hidden", ""}, {"CARD/a", ""}, {".loose", ""}},
         {}},
        {"hidden items dropped with the flag",
         [&](const std::string& root) {
             file(root + "/CARD/.hidden");
             file(root + "/CARD/a");
             file(root + "/.loose");
         },
         {"CARD", ".loose"},
         true,
         kQvNoError,
         {{"CARD/a", ""}},
         {"Path '@/CARD/.hidden' is hidden (the settings ignore hidden items) and will be skipped in this operation",
          "Path '@/.loose' is hidden (the settings ignore hidden items) and will be skipped in this operation"}},
        {"the desktop's items, links and special files inside a card",
         [&](const std::string& root) {
             file(root + "/CARD/a");
             file(root + "/CARD/.DS_Store");
             file(root + "/CARD/._a");
             file(root + "/CARD/.Trashes/501/old.mov");
             ASSERT_EQ(symlink("a", (root + "/CARD/link").c_str()), 0);
             ASSERT_EQ(mkfifo((root + "/CARD/fifo").c_str(), 0644), 0);
         },
         {"CARD"},
         false,
         kQvNoError,
         {{"CARD/a", ""}},
         {"Path '@/CARD/.DS_Store' is one of the desktop's own items, not media, and will be skipped in this "
          "operation",
          "Path '@/CARD/._a' is one of the desktop's own items, not media, and will be skipped in this operation",
          "Path '@/CARD/.Trashes' is one of the desktop's own items, not media, and will be skipped in this "
          "operation",
          "Path '@/CARD/link' is a symbolic link and will be skipped in this operation",
          "Path '@/CARD/fifo' is not a regular file or folder and will be skipped in this operation"}},
        {"a linked source is skipped",
         [&](const std::string& root) {
             file(root + "/CARD/a");
             ASSERT_EQ(symlink((root + "/CARD").c_str(), (root + "/link").c_str()), 0);
         },
         {"link", "CARD"},
         false,
         kQvNoError,
         {{"CARD/a", ""}},
         {"Path '@/link' is a symbolic link and will be skipped in this operation"}},
        {"a FIFO source is skipped",
         [&](const std::string& root) {
             file(root + "/CARD/a");
             ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0644), 0);
         },
         {"fifo", "CARD"},
         false,
         kQvNoError,
         {{"CARD/a", ""}},
         {"Path '@/fifo' is not a regular file or folder and will be skipped in this operation"}},
        {"a missing source",
         [&](const std::string& root) { file(root + "/CARD/a"); },
         {"CARD", "gone"},
         false,
         kQvJobSourceMissing,
         {},
         {}},
        {"nothing left to copy",
         [&](const std::string& root) { ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0644), 0); },
         {"fifo"},
         false,
         kQvJobNothingToCopy,
         {},
         {"Path '@/fifo' is not a regular file or folder and will be skipped in this operation"}},
    };
    int number = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string root = fPlain + "/" + std::to_string(number++);
        MakeFolder(root);
        test.build(root);
        settings.ignoreHiddenFoldersAndFiles = test.skipHidden;
        std::vector<std::string> sources;
        for (const std::string& source : test.sources)
            sources.push_back(root + "/" + source);

        const size_t logBefore = fShell->loggedTexts().size();
        // The line each skipped item gets in the job's log, from the first sweep and never again.
        const auto skipLines = [&] {
            std::multiset<std::string> lines;
            const std::vector<std::string> logged = fShell->loggedTexts();
            const std::string head = "(Job ID: Card A) ";
            for (size_t index = logBefore; index < logged.size(); ++index)
                if (logged[index].find("Path '") != std::string::npos) {
                    EXPECT_TRUE(logged[index].starts_with(head + "Path '")) << logged[index];
                    lines.insert(logged[index].starts_with(head) ? logged[index].substr(head.size()) : logged[index]);
                }
            return lines;
        };
        std::multiset<std::string> expectedLines;
        for (std::string line : test.skipLines)
            expectedLines.insert(line.replace(line.find('@'), 1, root));

        SourceInfoList swept;
        const JobRef job = makeJob(sources, {{fDest}});
        EXPECT_EQ(job->sweepAllSourcePaths(&swept), test.code);
        EXPECT_EQ(skipLines(), expectedLines);
        if (test.code != kQvNoError)
            continue;
        std::set<std::pair<std::string, std::string>> items;
        for (const SourceInfo& item : swept) {
            EXPECT_EQ(item.key, kDefaultFileSystemKey);
            ASSERT_EQ(item.path.rfind(root + "/", 0), 0u) << item.path;
            ASSERT_EQ(item.basePath.rfind(root, 0), 0u) << item.basePath;
            const std::string base = item.basePath.substr(root.size());
            // Each item carries its kind and size from the sweep, so the task need not look again.
            struct stat status;
            ASSERT_EQ(lstat(item.path.c_str(), &status), 0) << item.path;
            EXPECT_TRUE(item.examined);
            EXPECT_EQ(item.folder, S_ISDIR(status.st_mode)) << item.path;
            EXPECT_EQ(item.size, static_cast<uint64_t>(status.st_size)) << item.path;
            items.insert({item.path.substr(root.size() + 1), base.empty() ? base : base.substr(1)});
        }
        EXPECT_EQ(items, test.items);
        EXPECT_EQ(job->examineSourcesForChanges(), kQvNoError);
        EXPECT_EQ(skipLines(), expectedLines) << "the check for source changes names them again";
    }
}

TEST_F(JobPreparationTest, AFolderTheWalkCannotOpenEndsTheSweepWithItsCode)
{
    WriteFile(fPlain + "/CARD/a", "data");
    WriteFile(fPlain + "/CARD/locked/b", "data");
    ASSERT_EQ(chmod((fPlain + "/CARD/locked").c_str(), 0), 0);
    QvError code = kQvNoError;
    {
        ScopedNoPermissionOverride asAnyUser;
        SourceInfoList swept;
        code = makeJob({fPlain + "/CARD"}, {{fDest}})->sweepAllSourcePaths(&swept);
    }
    chmod((fPlain + "/CARD/locked").c_str(), 0755);
    EXPECT_EQ(code, 61);
}

// ---- Offload folders, tasks and their folders ----

TEST_F(JobPreparationTest, PresetOffloadFolderStaysDirectlyInsideTheDestination)
{
    const std::string projects = fDest + "/SSD_2/Projects";
    MakeFolder(projects + "/A001");
    MakeFolder(projects + "/Roll_7");
    MakeFolder(projects + "/Roll_1");
    struct Case
    {
        const char* name;
        std::string pattern;
        std::string jobID;
        std::string folder; // expected, relative to the destination; "" = the destination itself
    };
    const Case cases[] = {
        // Taken, no "_" in the name: the whole name is numbered; the destination's "_" is never cut.
        {"taken name without underscore", "A001", "Card A", "A001_1"},
        // Taken, with "_": cut at its last "_", first free number.
        {"taken name with underscore", "Roll_7", "Card A", "Roll_2"},
        {"free name", "<JOB ID>_<YEAR>-<MONTH>-<DAY>", "Card A", "Card A_2024-05-01"},
        {"a job ID with a slash", "<JOB ID>", "Day 1/A", "Day 1_A"},
        {"an empty name", "", "Card A", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PresetSnapshot preset;
        preset.uuid = "5E7C0000-0000-4000-8000-000000000001";
        preset.offloadFolderPattern = test.pattern;
        JobRef job = makeJob({fCard}, {{projects, preset.uuid}}, 0, test.jobID);
        job->setPresetSnapshots({preset});
        ASSERT_EQ(job->setOffloadDestinations(), kQvNoError);
        const PathInfoList offloads = job->offloadPaths();
        ASSERT_EQ(offloads.size(), 1u);
        EXPECT_EQ(offloads[0].path, test.folder.empty() ? projects : projects + "/" + test.folder);
        EXPECT_EQ(offloads[0].key, kDefaultFileSystemKey);
    }

    // Names that try to leave the destination stay one component inside it.
    for (const std::string& pattern : {std::string("../../escape"), std::string(".."), std::string("/abs")}) {
        SCOPED_TRACE(pattern);
        PresetSnapshot preset;
        preset.uuid = "5E7C0000-0000-4000-8000-000000000002";
        preset.offloadFolderPattern = pattern;
        JobRef job = makeJob({fCard}, {{projects, preset.uuid}});
        job->setPresetSnapshots({preset});
        ASSERT_EQ(job->setOffloadDestinations(), kQvNoError);
        const std::string offload = job->offloadPaths().at(0).path;
        ASSERT_EQ(offload.rfind(projects + "/", 0), 0u) << offload;
        const std::string name = offload.substr(projects.size() + 1);
        EXPECT_EQ(name.find('/'), std::string::npos) << offload;
        EXPECT_NE(name, "..");
        EXPECT_NE(name, ".");
    }

    // A destination key naming no preset of the job.
    JobRef job = makeJob({fCard}, {{projects, "5E7C0000-0000-4000-8000-00000000000F"}});
    EXPECT_EQ(job->setOffloadDestinations(), kQvJobNoSuchPreset);
}

TEST_F(JobPreparationTest, OffloadFolderNameTakesTheNextFreeNumber)
{
    MakeFolder(fDest + "/Day_1");
    MakeFolder(fDest + "/Day_2");
    ASSERT_EQ(symlink("/nonexistent", (fDest + "/Day_3").c_str()), 0); // a dangling link takes a name too
    QvError error = -1;
    EXPECT_EQ(QvOffloadFolderPath(fDest, "Day_1", &error), fDest + "/Day_4");
    EXPECT_EQ(error, kQvNoError);
    EXPECT_EQ(QvOffloadFolderPath(fDest + "/", "New", &error), fDest + "/New");
}

TEST_F(JobPreparationTest, TasksGoToEveryOffloadFolderWhoseFoldersAreMade)
{
    WriteFile(fCard + "/DCIM/100/a.bin", "aaaa");
    WriteFile(fCard + "/DCIM/101/b.bin", "bb");
    MakeFolder(fCard + "/EMPTY");
    JobRef job = makeJob({fCard}, {{fDest}, {fDest2}}, 6);
    ASSERT_EQ(prepare(*job), kQvNoError);
    EXPECT_EQ(job->taskArrayCount(), 3u);
    for (const std::string& root : {fDest, fDest2}) {
        for (const char* folder : {"/CARD/DCIM/100", "/CARD/DCIM/101"}) {
            struct stat status;
            ASSERT_EQ(stat((root + folder).c_str(), &status), 0) << root + folder;
            EXPECT_TRUE(S_ISDIR(status.st_mode));
        }
        // Only parents are made: the files and the empty folder are the copy's work.
        EXPECT_NE(access((root + "/CARD/DCIM/100/a.bin").c_str(), F_OK), 0);
        EXPECT_NE(access((root + "/CARD/EMPTY").c_str(), F_OK), 0);
    }
}

TEST_F(JobPreparationTest, ACancelDuringTaskCreationStopsWith249AndKeepsNoHalfTask)
{
    WriteFile(fCard + "/a", "a");
    JobRef job = makeJob({fCard}, {{fDest}, {fDest2}});
    SourceInfoList swept;
    ASSERT_EQ(job->sweepAllSourcePaths(&swept), kQvNoError);
    ASSERT_EQ(job->setOffloadDestinations(), kQvNoError);
    job->cancelJob();
    EXPECT_EQ(job->createTasks(), kQvJobCancelledWhilePreparing);
    EXPECT_EQ(job->taskArrayCount(), 0u);
    EXPECT_TRUE(logged("Job Cancelled"));
}

TEST_F(JobPreparationTest, TasksNeedTheSweepAndTheOffloadFolders)
{
    WriteFile(fCard + "/a", "a");
    JobRef job = makeJob({fCard}, {{fDest}});
    EXPECT_EQ(job->createTasks(), kQvJobNullPath);
    EXPECT_EQ(job->examineSourcesForChanges(), kQvJobNullPath);
    SourceInfoList swept;
    ASSERT_EQ(job->sweepAllSourcePaths(&swept), kQvNoError);
    EXPECT_EQ(job->createTasks(), kQvJobNoOffloadPaths);
}

// The task page reads the task list while the job's thread is still appending to it.
class JobPreparationConcurrency : public JobPreparationTest
{
};

TEST_F(JobPreparationConcurrency, TaskRecordsCanBeReadWhileTasksAreMade)
{
    constexpr uint32_t kItems = 150;
    for (uint32_t index = 0; index < kItems; ++index)
        WriteFile(fCard + "/DCIM/" + std::to_string(index) + ".bin", "x");
    JobRef job = makeJob({fCard}, {{fDest}, {fDest2}});
    SourceInfoList swept;
    ASSERT_EQ(job->sweepAllSourcePaths(&swept), kQvNoError);
    ASSERT_EQ(job->setOffloadDestinations(), kQvNoError);

    std::atomic<bool> done{false};
    bool ordered = true;
    std::thread reader([&] {
        uint32_t seen = 0;
        while (!done.load()) {
            const uint32_t count = job->taskArrayCount();
            ordered = ordered && count >= seen;
            seen = count;
            if (count == 0)
                continue;
            QvError error = -1;
            PacketOwner row(job->getTaskInfoAtIndex(count - 1, &error));
            ordered = ordered && row != nullptr && error == kQvNoError;
        }
    });
    const QvError code = job->createTasks();
    done.store(true);
    reader.join();
    EXPECT_EQ(code, kQvNoError);
    EXPECT_EQ(job->taskArrayCount(), kItems);
    EXPECT_TRUE(ordered);
}

// ---- Source changes ----

TEST_F(JobPreparationTest, SourceChangesAreFoundByTheSecondSweep)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::string& card)> change;
        QvError code;
        QvAlertType alert;
        std::vector<std::string> logLines; // each with "@" for the card
    };
    const Case cases[] = {
        {"nothing changed", [](const std::string&) {}, kQvNoError, 0, {}},
        {"a file added",
         [](const std::string& card) { WriteFile(card + "/sub/new", "n"); },
         kQvJobSourcesChanged,
         kQvAlertNewSourceItems,
         {"New item found at: '@/sub/new'"}},
        {"a file removed",
         [](const std::string& card) { ASSERT_EQ(unlink((card + "/a").c_str()), 0); },
         kQvJobSourcesChanged,
         kQvAlertMissingSourceItems,
         {"Missing item: '@/a'"}},
        // Each item is told, new ones and missing ones alike; new ones are alerted.
        {"files added and removed",
         [](const std::string& card) {
             WriteFile(card + "/new1", "n");
             WriteFile(card + "/sub/new2", "n");
             ASSERT_EQ(unlink((card + "/a").c_str()), 0);
         },
         kQvJobSourcesChanged,
         kQvAlertNewSourceItems,
         {"New item found at: '@/new1'", "New item found at: '@/sub/new2'", "Missing item: '@/a'"}},
        // The emptied folder now stands for itself; what went is still a missing item.
        {"a folder emptied",
         [](const std::string& card) { ASSERT_EQ(unlink((card + "/sub/b").c_str()), 0); },
         kQvJobSourcesChanged,
         kQvAlertMissingSourceItems,
         {"Missing item: '@/sub/b'"}},
        {"a file put into an empty folder",
         [](const std::string& card) { WriteFile(card + "/empty/c", "c"); },
         kQvJobSourcesChanged,
         kQvAlertNewSourceItems,
         {"New item found at: '@/empty/c'"}},
    };
    int number = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string card = fCard + "/" + std::to_string(number++);
        WriteFile(card + "/a", "a");
        WriteFile(card + "/sub/b", "b");
        MakeFolder(card + "/empty");
        JobRef job = makeJob({card}, {{fDest}});
        SourceInfoList swept;
        ASSERT_EQ(job->sweepAllSourcePaths(&swept), kQvNoError);
        test.change(card);

        const size_t alertsBefore = alerts().size();
        EXPECT_EQ(job->examineSourcesForChanges(), test.code);
        EXPECT_TRUE(
            logged("(Job ID: Card A) Checking to see if files were created or are missing from the source paths:"));
        const std::vector<RecordedShellCall> raised = alerts();
        ASSERT_EQ(raised.size(), alertsBefore + (test.alert != 0 ? 1 : 0));
        if (test.alert == 0)
            continue;
        EXPECT_EQ(raised.back().alertType, test.alert);
        EXPECT_EQ(raised.back().code, kQvJobSourcesChanged);
        EXPECT_EQ(raised.back().text, "");
        for (std::string line : test.logLines) {
            line.replace(line.find('@'), 1, card);
            EXPECT_TRUE(logged("(Job ID: Card A) " + line)) << line;
        }
    }
}
