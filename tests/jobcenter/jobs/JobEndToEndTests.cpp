// Whole jobs through the job center on plain temporary folders: the full run with every checksum
// type, the queue and the power inhibition, admission, naming conflicts, job IDs that are no safe
// file names, and the source checks after copying. Each scenario checks the status trace, the key
// log lines, the one finish notification and that no thread is left.

#include "jobcenter/config/PlistHandler.h"
#include "jobcenter/config/PresetManagerV2.h"
#include "jobcenter/jobs/JobCenter.h"
#include "jobcenter/support/EndToEndRig.h"
#include "jobcenter/support/FullOffload.h"
#include "jobcenter/support/JobCenterRig.h"
#include "jobcenter/support/JobPackets.h"
#include "platform/VolumeDescription.h"
#include "support/CardGenerator.h"
#include "support/OffloadChecks.h"
#include "support/PacketOwner.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace mavrel::test {
namespace {

using namespace std::chrono_literals;

constexpr unsigned long long kGiB = 1073741824ull;

struct FullRunCase
{
    const char* name;
    int32_t checksum;
    bool fullSizeTable;
};

class JobEndToEndFullRun : public ::testing::TestWithParam<FullRunCase>
{
};

// Card to two destinations: copies, checksums, archive and reports all agree with the tools.
TEST_P(JobEndToEndFullRun, CopiesVerifiesArchivesAndReports)
{
    ScopedTempDir place;
    ::mkdir((place / "D1").c_str(), 0755);
    ::mkdir((place / "D2").c_str(), 0755);
    FullOffloadCase offload;
    offload.cardParent = place / "src";
    offload.destinations = {place / "D1", place / "D2"};
    offload.checksum = GetParam().checksum;
    offload.fullSizeTable = GetParam().fullSizeTable;
    EXPECT_EQ(FullOffloadProblems(offload), "");
}

INSTANTIATE_TEST_SUITE_P(Checksums, JobEndToEndFullRun,
                         ::testing::Values(FullRunCase{"xxhash64", 0, false}, FullRunCase{"md5", 1, false},
                                           FullRunCase{"sha1", 2, false}, FullRunCase{"sha256", 3, false},
                                           FullRunCase{"sha512", 4, false}, FullRunCase{"xxhash64FullSizes", 0, true},
                                           FullRunCase{"md5FullSizes", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A temporary place with a small card and helpers for destinations.
class JobEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string message;
        ASSERT_TRUE(GenerateCard(place / "src/CARD", CardOptions{}, card, &message)) << message;
    }
    std::string folder(const std::string& name)
    {
        const std::string path = place / name;
        ::mkdir(path.c_str(), 0755);
        return path;
    }
    std::vector<RecordedShellCall> alerts() { return rig.shell().callsTo("Alert"); }

    ScopedTempDir place;
    GeneratedCard card;
    EndToEndRig rig;
};

size_t IndexOf(const std::vector<std::pair<std::string, QvStatus>>& events, const std::string& uuid, QvStatus status)
{
    const auto found = std::find(events.begin(), events.end(), std::make_pair(uuid, status));
    return static_cast<size_t>(found - events.begin());
}

// One job at a time: later jobs wait (8) until the earlier one has ended, start in creation order,
// and the display is kept awake from the first start to the last end, once.
TEST_F(JobEndToEnd, QueuedJobsRunOneAfterTheOtherInCreationOrder)
{
    ASSERT_EQ(rig.open(), 0);
    // The first job's writes are slowed, so the others are made while it copies.
    IOFault slow;
    slow.operation = IOOperation::kWrite;
    slow.pattern = place / "D1/*";
    slow.count = 0;
    slow.latency = 20ms;
    rig.io().addFault(slow);
    std::vector<std::string> uuids(3);
    ASSERT_EQ(rig.createJob("First", {card.root}, {folder("D1")}, &uuids[0]), 0);
    ASSERT_TRUE(rig.waitForStatus(uuids[0], kQvStatusCopying));
    ASSERT_EQ(rig.createJob("Second", {card.root}, {folder("D2")}, &uuids[1]), 0);
    ASSERT_EQ(rig.createJob("Third", {card.root}, {folder("D3")}, &uuids[2]), 0);
    for (const std::string& uuid : uuids)
        ASSERT_TRUE(rig.waitForEnd(uuid)) << rig.traceText(uuid);

    const auto events = rig.events();
    for (size_t job = 0; job < 3; ++job) {
        EXPECT_EQ(rig.traceText(uuids[job]), "0 8 3 4 5 10 12 13 7 9 1");
        EXPECT_EQ(rig.notifications(uuids[job]).size(), 1u);
    }
    std::string order;
    for (const auto& [uuid, status] : events)
        order += std::to_string(std::find(uuids.begin(), uuids.end(), uuid) - uuids.begin()) + ":" +
                 std::to_string(status) + " ";
    for (size_t job = 1; job < 3; ++job)
        EXPECT_GT(IndexOf(events, uuids[job], kQvStatusPreparing), IndexOf(events, uuids[job - 1], kQvStatusFinished))
            << "job " << job << " started before the one made before it had ended: " << order;
    rig.close();
    EXPECT_EQ(rig.power()->events, (std::vector<std::string>{"hold", "release"}));
    EXPECT_TRUE(rig.noThreadLeft());
}

// The space a job needs on each destination: its size plus a tenth, the tenth capped at 100 GiB;
// the start-up volume needs 1 GiB. Figures come from the status provider; the card is a sparse
// file of the size in question.
TEST_F(JobEndToEnd, AdmissionTableOfSpaceMargins)
{
    struct Case
    {
        const char* name;
        unsigned long long offload;
        unsigned long long destinationFree;
        unsigned long long startupFree;
        QvAlertType alert; // 0: admitted
    };
    const unsigned long long tb = 5000000000000ull;
    const Case cases[] = {
        {"50 GiB needs 55 GiB", 50 * kGiB, 55 * kGiB, 0, 0},
        {"50 GiB refused below 55 GiB", 50 * kGiB, 55 * kGiB - 1, 0, 28},
        {"5 TB needs 5 TB + 100 GiB", tb, tb + 100 * kGiB, 0, 0},
        {"5 TB refused one byte short", tb, tb + 100 * kGiB - 1, 0, 28},
        {"start-up volume at exactly 1 GiB", 1000, 0, kGiB, 0},
        {"start-up volume one byte short", 1000, 0, kGiB - 1, 27},
    };
    const std::string mount = *RunShell("findmnt -n -o TARGET -T " + ShellQuoted(place.path()));
    auto provider = std::make_shared<QvFixtureVolumeStatusProvider>();
    const auto previous = QvVolumeStatusProviderInstall(provider);
    // The margins of the copies alone: the job writes no report, list or MHL.
    rig.templateRecord.reportFormat = 0;
    rig.templateRecord.checksumStorageOption = 0;
    rig.templateRecord.generateMHLReport = false;
    ASSERT_EQ(rig.open(), 0);
    // An admitted job is stopped before it sweeps: admission is all this test is about.
    rig.onStatus(kQvStatusWaiting, [](const JobRef& job) { job->cancelJob(); });
    int index = 0;
    for (const Case& entry : cases) {
        const std::string source = folder("sparse" + std::to_string(index));
        const int descriptor = ::open((source + "/clip.bin").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::ftruncate(descriptor, static_cast<off_t>(entry.offload)), 0);
        ::close(descriptor);
        const std::string destination = folder("dest" + std::to_string(index++));
        QvVolumeSpace space;
        space.fTotalBytes = 20 * tb;
        space.fAvailableBytes = entry.startupFree != 0 ? entry.startupFree : entry.destinationFree;
        provider->setSpace(mount, space);
        provider->setSpace("/", space);
        const size_t alertsBefore = alerts().size();
        std::string uuid;
        const QvError created = rig.createJob(entry.name, {source}, {destination}, &uuid);
        if (entry.alert == 0) {
            EXPECT_EQ(created, 0) << entry.name;
            EXPECT_TRUE(rig.waitForEnd(uuid)) << entry.name;
            EXPECT_EQ(alerts().size(), alertsBefore) << entry.name;
        } else {
            EXPECT_EQ(created, 250) << entry.name;
            ASSERT_EQ(alerts().size(), alertsBefore + 1) << entry.name;
            EXPECT_EQ(alerts().back().alertType, entry.alert) << entry.name;
            EXPECT_EQ(alerts().back().code, 250) << entry.name;
            EXPECT_TRUE(rig.logged("Job (" + std::string(entry.name) + ") cannot be run")) << entry.name;
            EXPECT_EQ(*RunShell("LC_ALL=C ls -A " + ShellQuoted(destination) + " | wc -l"), "0") << entry.name;
        }
    }
    rig.close();
    QvVolumeStatusProviderInstall(previous);
    EXPECT_EQ(JobCenter::shared(), nullptr);
}

// Destinations that cannot take the job: missing (alert 34), identical to a source (question 208,
// "no" refuses), inside the source (no question, runs).
TEST_F(JobEndToEnd, AdmissionOfDestinations)
{
    ASSERT_EQ(rig.open(), 0);
    const size_t jobsBefore = JobCenter::shared()->getNumberOfJobs();
    EXPECT_EQ(rig.createJob("Missing", {card.root}, {place / "nowhere"}), 250);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].alertType, 34);
    EXPECT_NE(alerts()[0].text.find(place / "nowhere"), std::string::npos) << alerts()[0].text;
    EXPECT_FALSE(::access((place / "nowhere").c_str(), F_OK) == 0);

    rig.shell().queuePermissionAnswer(false);
    EXPECT_EQ(rig.createJob("Same", {card.root}, {card.root}), 250);
    const auto questions = rig.shell().callsTo("AskPermissionForType");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].alertType, 208);
    EXPECT_EQ(JobCenter::shared()->getNumberOfJobs(), jobsBefore);

    // A destination inside the source is allowed without a question.
    const std::string inside = card.root + "/Empty Folder";
    std::string uuid;
    ASSERT_EQ(rig.createJob("Inside", {card.root + "/A001"}, {inside}, &uuid), 0);
    ASSERT_TRUE(rig.waitForEnd(uuid));
    EXPECT_EQ(rig.shell().callsTo("AskPermissionForType").size(), 1u);
    EXPECT_EQ(rig.job(uuid)->statusCode(), kQvStatusFinished) << rig.traceText(uuid);
    EXPECT_TRUE(RunShell("cmp -s " + ShellQuoted(card.root + "/A001/it's here.bin") + " " +
                         ShellQuoted(inside + "/A001/it's here.bin")));
}

// An existing card folder at the destination: nothing there is overwritten, whatever the answer.
TEST_F(JobEndToEnd, NamingConflictsNeverOverwrite)
{
    struct Case
    {
        const char* name;
        bool resolveSilently;
        QvNamingConflictAction action;
        QvStatus ending;
    };
    const Case cases[] = {
        {"silent", true, 0, kQvStatusFinished},
        {"rename one", false, kQvNamingConflictRenameItem, kQvStatusFinished},
        {"rename all", false, kQvNamingConflictRenameAllItems, kQvStatusFinished},
        {"cancel", false, kQvNamingConflictCancelOffload, kQvStatusCancelled},
    };
    int index = 0;
    for (const Case& entry : cases) {
        EndToEndRig caseRig;
        caseRig.settings.resolveNamingConflicts = entry.resolveSilently;
        caseRig.shell().setConflictAnswerer(AnswerConflictsWith(entry.action));
        ASSERT_EQ(caseRig.open(), 0);
        const std::string destination = folder("dest" + std::to_string(index++));
        FixtureGenerator generator(7);
        const std::string oldA = generator.writeFile(destination + "/CARD/one byte.bin", 3);
        const std::string oldB = generator.writeFile(destination + "/CARD/A001/it's here.bin", 5);
        std::string uuid;
        ASSERT_EQ(caseRig.createJob("Conflict", {card.root}, {destination}, &uuid), 0) << entry.name;
        ASSERT_TRUE(caseRig.waitForEnd(uuid)) << entry.name;
        EXPECT_EQ(caseRig.job(uuid)->statusCode(), entry.ending) << entry.name << ": " << caseRig.traceText(uuid);
        EXPECT_EQ(ReadFile(destination + "/CARD/one byte.bin"), oldA) << entry.name;
        EXPECT_EQ(ReadFile(destination + "/CARD/A001/it's here.bin"), oldB) << entry.name;
        const size_t questions = caseRig.shell().callsTo("WarnDuplicatesForJobWithUUID").size();
        if (entry.resolveSilently)
            EXPECT_EQ(questions, 0u) << entry.name;
        else if (entry.action != kQvNamingConflictRenameItem)
            EXPECT_EQ(questions, 1u) << entry.name;
        else
            EXPECT_GE(questions, 1u) << entry.name;
        if (entry.ending == kQvStatusFinished) {
            std::string problem;
            const auto tasks = ReadArchivedTasks(caseRig.archiveFolder(uuid) + "/Task.plist", &problem);
            EXPECT_EQ(problem, "") << entry.name;
            for (const ArchivedTask& task : tasks) {
                if (task.sourceChecksum.empty())
                    continue;
                for (const std::string& copy : task.destinations)
                    EXPECT_TRUE(RunShell("cmp -s " + ShellQuoted(task.source) + " " + ShellQuoted(copy)))
                        << entry.name << ": " << copy;
            }
            const ClaimCheck claims = CheckNothingClaimsVerified(tasks, {destination, caseRig.archiveFolder(uuid)});
            EXPECT_EQ(claims.problems, "") << entry.name;
        } else {
            EXPECT_FALSE(caseRig.logged("Archiving")) << entry.name;
        }
        caseRig.close();
        EXPECT_TRUE(caseRig.noThreadLeft()) << entry.name;
    }
}

// Two cards whose folders share a name ("a/DCIM", "b/DCIM") each keep their own folder, whole: the
// second card's folder takes the next free name, as it would beside a folder already there, and
// nothing of one card lands in the other's folder.
TEST_F(JobEndToEnd, SameNamedSourcesKeepTheirOwnFolders)
{
    struct Case
    {
        const char* name;
        bool resolveSilently;
        bool destinationHoldsDCIM;
        const char* first;  // the folder of card a
        const char* second; // the folder of card b
        size_t questions;
    };
    const Case cases[] = {
        {"free destination", true, false, "DCIM", "DCIM_1", 0},
        {"destination holds DCIM", true, true, "DCIM_1", "DCIM_2", 0},
        {"user asked", false, false, "DCIM", "DCIM_1", 1},
    };
    FixtureGenerator generator(61);
    const std::string a = place / "cards/a/DCIM";
    const std::string b = place / "cards/b/DCIM";
    generator.writeFile(a + "/100CANON/IMG_1.JPG", 3000);
    generator.writeFile(a + "/100CANON/IMG_2.JPG", 10);
    generator.writeFile(b + "/100CANON/IMG_1.JPG", 2000);
    generator.writeFile(b + "/101CANON/IMG_3.JPG", 1);
    for (const Case& entry : cases) {
        EndToEndRig caseRig;
        caseRig.settings.resolveNamingConflicts = entry.resolveSilently;
        caseRig.shell().setConflictAnswerer(AnswerConflictsWith(kQvNamingConflictRenameItem));
        ASSERT_EQ(caseRig.open(), 0);
        const std::string destination = folder(std::string("same ") + entry.name);
        std::string old;
        if (entry.destinationHoldsDCIM)
            old = generator.writeFile(destination + "/DCIM/100CANON/IMG_1.JPG", 5);
        std::string uuid;
        ASSERT_EQ(caseRig.createJob("Cards", {a, b}, {destination}, &uuid), 0) << entry.name;
        ASSERT_TRUE(caseRig.waitForEnd(uuid)) << entry.name;
        EXPECT_EQ(caseRig.job(uuid)->statusCode(), kQvStatusFinished) << entry.name << ": " << caseRig.traceText(uuid);
        for (const auto& [card, copy] : {std::pair{a, entry.first}, std::pair{b, entry.second}}) {
            const std::string copyFolder = destination + "/" + copy;
            EXPECT_EQ(FilesBelow(copyFolder), FilesBelow(card)) << entry.name << ": " << copyFolder;
            for (const auto& [file, size] : FilesBelow(card))
                EXPECT_TRUE(
                    RunShell("cmp -s " + ShellQuoted(card + "/" + file) + " " + ShellQuoted(copyFolder + "/" + file)))
                    << entry.name << ": " << copyFolder << "/" << file;
        }
        if (entry.destinationHoldsDCIM) {
            EXPECT_EQ(FilesBelow(destination + "/DCIM").size(), 1u) << entry.name;
            EXPECT_EQ(ReadFile(destination + "/DCIM/100CANON/IMG_1.JPG"), old) << entry.name;
        }
        EXPECT_EQ(caseRig.shell().callsTo("WarnDuplicatesForJobWithUUID").size(), entry.questions) << entry.name;
        std::string problem;
        const auto tasks = ReadArchivedTasks(caseRig.archiveFolder(uuid) + "/Task.plist", &problem);
        EXPECT_EQ(problem + CheckNothingClaimsVerified(tasks, {destination, caseRig.archiveFolder(uuid)}).problems, "")
            << entry.name;
        caseRig.close();
        EXPECT_TRUE(caseRig.noThreadLeft()) << entry.name;
    }
}

// Job IDs are free text: repeats are numbered, and an ID becomes a file name only through the safe
// component, while Job.plist and the reports show it unchanged. Missing, empty and too long IDs
// are refused with 2901.
TEST_F(JobEndToEnd, JobIDsAreNumberedAndMadeSafeForFileNames)
{
    ASSERT_EQ(rig.open(), 0);
    const std::string destination = folder("D");
    rig.onStatus(kQvStatusWaiting, [](const JobRef& job) {
        if (job->jobID().starts_with("Card A"))
            job->cancelJob();
    });
    std::vector<std::string> ids;
    for (int repeat = 0; repeat < 3; ++repeat) {
        std::string uuid;
        ASSERT_EQ(rig.createJob("Card A", {card.root}, {destination}, &uuid), 0);
        ASSERT_TRUE(rig.waitForEnd(uuid));
        ids.push_back(rig.job(uuid)->jobID());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"Card A", "Card A (1)", "Card A (2)"}));

    struct Case
    {
        std::string id;
        std::string safe; // the file-name form
    };
    const Case cases[] = {{"Day 1/A:B", "Day 1_A_B"}, {"..", "__"}, {"50% \"take\" \xC3\xA9", "50% _take_ \xC3\xA9"}};
    for (const Case& entry : cases) {
        const std::string own = folder("D" + std::to_string(&entry - cases));
        std::string uuid;
        ASSERT_EQ(rig.createJob(entry.id, {card.root + "/A001"}, {own}, &uuid), 0) << entry.id;
        ASSERT_TRUE(rig.waitForEnd(uuid)) << entry.id;
        EXPECT_EQ(rig.job(uuid)->statusCode(), kQvStatusFinished) << entry.id;
        // The copies, the report folder, the MHL and the checksum list; nothing else, nowhere else.
        std::set<std::string> listed;
        for (const auto& [file, size] : FilesBelow(own))
            listed.insert(file.substr(0, file.find('/')));
        EXPECT_EQ(listed, (std::set<std::string>{"A001", entry.safe + ".mhl", entry.safe + "_Reports",
                                                 "xxhash64ChecksumFile.xxhash64"}))
            << entry.id;
        EXPECT_EQ(*RunShell("LC_ALL=C ls -A " + ShellQuoted(place.path()) + " | grep -c _Reports || true"), "0")
            << entry.id;
        const std::string jobPlist = ReadFile(rig.archiveFolder(uuid) + "/Job.plist");
        std::string escaped = entry.id;
        for (size_t at = escaped.find('"'); at != std::string::npos; at = escaped.find('"', at + 6))
            escaped.replace(at, 1, "&quot;");
        EXPECT_TRUE(jobPlist.find("<string>" + entry.id + "</string>") != std::string::npos ||
                    jobPlist.find("<string>" + escaped + "</string>") != std::string::npos)
            << entry.id;
        EXPECT_TRUE(rig.logged("(Job ID: " + entry.id + ") Job finished")) << entry.id;
    }

    const size_t jobs = JobCenter::shared()->getNumberOfJobs();
    EXPECT_EQ(rig.createJob("", {card.root}, {destination}), 2901);
    EXPECT_EQ(rig.createJob(std::string(201, 'x'), {card.root}, {destination}), 2901);
    EXPECT_EQ(rig.createJob(MakeJobPacket(std::nullopt, {{card.root}}, {{destination}})), 35);
    QvPlistValue noID = MakeJobPacket(std::nullopt, {{card.root}}, {{destination}});
    noID.dictionary()->set("kJobFrameType", QvPlistValue::MakeArray());
    EXPECT_EQ(rig.createJob(noID), 2901);
    EXPECT_EQ(JobCenter::shared()->getNumberOfJobs(), jobs);
    std::string uuid;
    ASSERT_EQ(rig.createJob(std::string(200, 'y'), {card.root + "/A001"}, {folder("long")}, &uuid), 0);
    ASSERT_TRUE(rig.waitForEnd(uuid));
    EXPECT_EQ(rig.job(uuid)->statusCode(), kQvStatusFinished);
}

// After copying, the sources are checked again: a changed byte fails source integrity (89), so do
// bytes appended to a copied file (79: the copy holds only what was there), an added or a removed
// item fails the source-change check (251, alerts 25 and 26). Each test hook acts when the job
// enters the check.
TEST_F(JobEndToEnd, SourceChecksCatchChangesMadeAfterTheCopy)
{
    struct Case
    {
        const char* name;
        QvStatus when;
        std::function<void(const std::string& root)> change;
        QvError error;
        QvAlertType alert; // 0: none
        std::string logLine;
        const char* trace;
    };
    const std::string changed = card.root + "/A001/nested/sibling.dat";
    const Case cases[] = {
        {"byte changed", kQvStatusSourceIntegrity,
         [&](const std::string&) {
             const int descriptor = ::open(changed.c_str(), O_WRONLY);
             EXPECT_EQ(::pwrite(descriptor, "!", 1, 100), 1);
             ::close(descriptor);
         },
         89, 0, "Source Integrity failed on source file: '" + changed + "'", "0 8 3 4 5 11 10 12 14 7 9 2"},
        {"bytes appended", kQvStatusSourceIntegrity,
         [&](const std::string&) {
             const int descriptor = ::open(changed.c_str(), O_WRONLY | O_APPEND);
             EXPECT_EQ(::write(descriptor, "more", 4), 4);
             ::close(descriptor);
         },
         79, 0, "The source '" + changed + "' changed size after the copy", "0 8 3 4 5 11 10 12 14 7 9 2"},
        {"item added", kQvStatusSourceChanges, [](const std::string& root) { WriteFile(root + "/A001/new.bin", "n"); },
         251, 25, "New item found at: '" + card.root + "/A001/new.bin'", "0 8 3 4 5 11 10 12 14 7 9 2"},
        {"item removed", kQvStatusSourceChanges,
         [](const std::string& root) { ::unlink((root + "/one byte.bin").c_str()); }, 251, 26,
         "Missing item: '" + card.root + "/one byte.bin'", "0 8 3 4 5 11 10 12 14 7 9 2"},
    };
    const std::string original = place / "original.dat";
    WriteFile(original, ReadFile(changed));
    const std::string removed = card.root + "/one byte.bin";
    WriteFile(place / "removed.bin", ReadFile(removed));
    for (const Case& entry : cases) {
        EndToEndRig caseRig;
        caseRig.settings.sourceIntegrityVerification = true;
        ASSERT_EQ(caseRig.open(), 0);
        caseRig.onStatus(entry.when, [&](const JobRef&) { entry.change(card.root); });
        const std::string destination = folder(std::string("checks ") + entry.name);
        std::string uuid;
        ASSERT_EQ(caseRig.createJob("Checks", {card.root}, {destination}, &uuid), 0) << entry.name;
        ASSERT_TRUE(caseRig.waitForEnd(uuid)) << entry.name;
        EXPECT_EQ(caseRig.traceText(uuid), entry.trace) << entry.name;
        EXPECT_EQ(caseRig.job(uuid)->jobError(), entry.error) << entry.name;
        EXPECT_TRUE(caseRig.logged(entry.logLine)) << entry.name << ": " << entry.logLine;
        const auto raised = caseRig.shell().callsTo("Alert");
        if (entry.alert != 0) {
            ASSERT_EQ(raised.size(), 1u) << entry.name;
            EXPECT_EQ(raised[0].alertType, entry.alert) << entry.name;
            EXPECT_EQ(raised[0].code, 251) << entry.name;
            // Once the job has ended, naming the job and the item, in the words of its page.
            EXPECT_EQ(raised[0].text, "Job 'Checks' failed: " + caseRig.job(uuid)->failureDescription());
            EXPECT_NE(raised[0].text.find(entry.alert == 25 ? "A001/new.bin" : "one byte.bin"), std::string::npos)
                << raised[0].text;
        } else {
            EXPECT_TRUE(raised.empty()) << entry.name;
        }
        ASSERT_EQ(caseRig.notifications(uuid).size(), 1u);
        EXPECT_EQ(caseRig.notifications(uuid)[0].status, kQvStatusErrored) << entry.name;
        const std::string jobPlist = ReadFile(caseRig.archiveFolder(uuid) + "/Job.plist");
        EXPECT_NE(jobPlist.find("<integer>14</integer>"), std::string::npos) << entry.name;
        std::string problem;
        const auto tasks = ReadArchivedTasks(caseRig.archiveFolder(uuid) + "/Task.plist", &problem);
        // Copies are judged against the source as it was when copied.
        const ClaimCheck claims = CheckNothingClaimsVerified(tasks, {destination, caseRig.archiveFolder(uuid)},
                                                             {{changed, original}, {removed, place / "removed.bin"}});
        EXPECT_EQ(problem + claims.problems, "") << entry.name;
        caseRig.close();
        EXPECT_TRUE(caseRig.noThreadLeft());
        // Puts the card back for the next case.
        WriteFile(removed, ReadFile(place / "removed.bin"));
        WriteFile(changed, ReadFile(original));
        ::unlink((card.root + "/A001/new.bin").c_str());
    }
}

// Task.plist is written one task at a time from the tasks; its bytes are those of the whole task
// packet written at once, for a job whose copies all verified and for one whose copy failed on a
// drive (its copy's state, code and temporary name recorded).
TEST_F(JobEndToEnd, TaskListHoldsTheBytesOfTheWholeTaskPacket)
{
    struct Case
    {
        const char* name;
        bool failOneWrite;
    };
    for (const Case& entry : {Case{"all verified", false}, Case{"a write failed", true}}) {
        SCOPED_TRACE(entry.name);
        EndToEndRig caseRig;
        ASSERT_EQ(caseRig.open(), 0);
        const std::string first = folder(std::string(entry.name) + " 1"),
                          second = folder(std::string(entry.name) + " 2");
        if (entry.failOneWrite) {
            IOFault fault;
            fault.operation = IOOperation::kWrite;
            fault.pattern = second + "/*";
            fault.error = EIO;
            caseRig.io().addFault(fault);
        }
        std::string uuid;
        ASSERT_EQ(caseRig.createJob("Records", {card.root}, {first, second}, &uuid), 0);
        ASSERT_TRUE(caseRig.waitForEnd(uuid));
        EXPECT_EQ(caseRig.job(uuid)->jobError() != kQvNoError, entry.failOneWrite);

        QvError code = -1;
        PacketOwner packet(caseRig.job(uuid)->getTaskInfo(&code));
        ASSERT_EQ(code, kQvNoError);
        ASSERT_GE(QvPacketGetCount(packet.get()), card.files.size());
        const std::string whole = place / (std::string(entry.name) + ".plist");
        ASSERT_EQ(PlistHandler().writePacket(whole.c_str(), packet.get()), kQvNoError);
        EXPECT_EQ(ReadFile(caseRig.archiveFolder(uuid) + "/Task.plist"), ReadFile(whole));
        caseRig.close();
    }
}

// A destination taken from a preset: the form offers the activated preset's folders that are there,
// keyed by the preset; the job names its offload folder from the preset's pattern, numbers it when
// the name is taken without ever cutting into the destination's own name (which has a "_"), and
// keeps the preset as it was when the job was made, even when it is deleted while the job waits.
TEST_F(JobEndToEnd, PresetDestinationKeepsItsOffloadFolderInsideTheDestination)
{
    ASSERT_EQ(rig.open(), 0);
    PresetManagerV2* presets = PresetManagerV2::shared();
    ASSERT_NE(presets, nullptr);
    const std::string ssd = folder("SSD_2");
    const std::string gone = folder("GONE");
    for (const auto& [name, pattern] : {std::pair{"Set", "<JOB ID>-roll"}, std::pair{"Off", "other"}}) {
        QvPacketRec* preset = MakePresetPacket(name, pattern, {ssd, gone});
        ASSERT_NE(preset, nullptr);
        ASSERT_EQ(presets->createPresetUsingPacket(preset), kQvNoError) << name; // takes the packet
    }
    std::string setUUID;
    for (size_t index = 0; index < presets->presetCount(); ++index) {
        const PresetSnapshot preset = presets->getPresetItemAtIndex(index, nullptr);
        if (preset.name == "Set")
            setUUID = preset.uuid;
    }
    ASSERT_EQ(presets->togglePresetActivationWithUUID(setUUID), kQvNoError);
    ASSERT_EQ(::rmdir(gone.c_str()), 0);

    QvError code = kQvNoError;
    PacketOwner form(JobCenter::shared()->getNewJobTemplate(&code));
    ASSERT_TRUE(form) << code;
    QvFrameRec* offered = QvPacketGetFrameForKey(form.get(), "kDestinationFrameType", nullptr);
    ASSERT_EQ(QvFrameGetCount(offered), 1u) << "only the activated preset's folder that is there";
    QvPayloadRec* payload = QvFrameGetPayloadAtIndex(offered, 0, nullptr);
    EXPECT_STREQ(payload->fKey, setUUID.c_str());
    EXPECT_EQ(payload->fDataType, kQvDataTypePath);
    const char* path = static_cast<const char*>(QvPayloadGetData(payload, nullptr));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path, ::strnlen(path, payload->fDataLength)), ssd);

    FixtureGenerator(3).writeFile(ssd + "/Card A-roll/kept.bin", 10);
    // Another job holds the queue, so the preset is deleted while the preset job waits.
    Gate hold;
    rig.onStatus(kQvStatusCopying, [&](const JobRef& job) {
        if (job->jobID() == "Blocker")
            hold.wait();
    });
    std::string blocker, uuid;
    ASSERT_EQ(rig.createJob("Blocker", {card.root}, {folder("X")}, &blocker), 0);
    ASSERT_TRUE(rig.waitForStatus(blocker, kQvStatusCopying));
    ASSERT_EQ(
        rig.createJob(MakeJobPacket(std::optional<std::string>("Card A"),
                                    PathInfoList{{card.root, kDefaultFileSystemKey}}, PathInfoList{{ssd, setUUID}}),
                      &uuid),
        0);
    ASSERT_TRUE(rig.waitForStatus(uuid, kQvStatusWaiting));
    ASSERT_EQ(presets->deletePresetWithUUID(setUUID), kQvNoError);
    hold.open();
    ASSERT_TRUE(rig.waitForEnd(blocker));
    ASSERT_TRUE(rig.waitForEnd(uuid));

    EXPECT_EQ(rig.traceText(uuid), "0 8 3 4 5 10 12 13 7 9 1") << rig.job(uuid)->jobError();
    const std::string offload = ssd + "/Card A-roll_1";
    ASSERT_EQ(rig.job(uuid)->offloadPaths().size(), 1u);
    EXPECT_EQ(rig.job(uuid)->offloadPaths()[0].path, offload);
    EXPECT_EQ(*RunShell("LC_ALL=C ls -A " + ShellQuoted(place.path()) + " | tr '\\n' ' '"), "SSD_2 X src ");
    EXPECT_EQ(*RunShell("LC_ALL=C ls -A " + ShellQuoted(ssd) + " | tr '\\n' ' '"),
              "Card A-roll Card A-roll_1 Card A.mhl Card A_Reports xxhash64ChecksumFile.xxhash64 ");
    EXPECT_EQ(FilesBelow(ssd + "/Card A-roll"), (std::map<std::string, uint64_t>{{"kept.bin", 10}}));
    std::string problem;
    const std::string archive = rig.archiveFolder(uuid);
    const auto tasks = ReadArchivedTasks(archive + "/Task.plist", &problem);
    EXPECT_FALSE(tasks.empty());
    for (const ArchivedTask& task : tasks)
        for (const std::string& copy : task.destinations)
            EXPECT_EQ(copy.rfind(offload + "/CARD", 0), 0u) << copy;
    const ClaimCheck claims = CheckNothingClaimsVerified(tasks, {ssd, archive});
    EXPECT_EQ(problem + claims.problems, "");
    EXPECT_GT(claims.claims, 0u);
    // The record keeps the destination as chosen, with its preset's key.
    EXPECT_NE(ReadFile(archive + "/Job.plist").find(setUUID), std::string::npos);
    rig.close();
    EXPECT_TRUE(rig.noThreadLeft());
}

} // namespace
} // namespace mavrel::test
