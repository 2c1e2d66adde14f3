// Whole jobs on a drive that others write too: where copies take their names by a check and a plain
// rename (the file system refuses the no-replace flag and links), nothing the job did not write is
// removed or moved, whatever lies beside it, and two programs copying cards of one name each keep
// their own folder and their own copies.

#include "jobcenter/common/FailureTexts.h"
#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/support/DriverProcess.h"
#include "jobcenter/support/EndToEndRig.h"
#include "jobcenter/support/JobPackets.h"
#include "support/CardGenerator.h"
#include "support/FolderLockHolder.h"
#include "support/OffloadChecks.h"
#include "support/PacketOwner.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mavrel::test {
namespace {

void SetModificationTime(const std::string& path, time_t seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class JobEndToEndSharedDrive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string message;
        ASSERT_TRUE(GenerateCard(place / "src/CARD", CardOptions{}, card, &message)) << message;
    }

    ScopedTempDir place;
    GeneratedCard card;
};

// An earlier job failed and left its whole copy under its hidden name; the user then made an empty
// file of the clip's name beside it, newer than the copy. A later job into another folder of the
// same drive leaves both as they are.
TEST_F(JobEndToEndSharedDrive, AUsersEmptyFileBesideAnOldHiddenCopyStays)
{
    EndToEndRig rig;
    RefuseNoReplaceAndLinks(rig.io());
    ASSERT_EQ(rig.open(), 0);
    const std::string destination = place / "dst";
    const std::string hidden = destination + "/OLD/A001/.clip.mov.0A1B2C3D-4E5F-6789-ABCD-EF0123456789.partial";
    const std::string users = destination + "/OLD/A001/clip.mov";
    WriteFile(hidden, "the whole copy of an earlier job");
    SetModificationTime(hidden, 1000000000);
    WriteFile(users, "");
    SetModificationTime(users, 1000000001);

    std::string uuid;
    ASSERT_EQ(rig.createJob("Next", {card.root}, {destination}, &uuid), 0);
    ASSERT_TRUE(rig.waitForEnd(uuid));
    EXPECT_EQ(rig.job(uuid)->statusCode(), kQvStatusFinished) << rig.traceText(uuid);
    EXPECT_FALSE(rig.io().calls(IOOperation::kRenameReplacing).empty()) << "no copy took its name by a check";

    EXPECT_EQ(ReadFile(hidden), "the whole copy of an earlier job");
    struct stat info = {};
    ASSERT_EQ(::lstat(users.c_str(), &info), 0) << "the user's file was removed";
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 0);
    EXPECT_TRUE(rig.io().calls(IOOperation::kRemove, destination + "/OLD/*").empty());
    EXPECT_FALSE(rig.logged("Removed the empty file"));
    rig.close();
}

// Two programs (two driver processes, each with its own data folder, so each with its own offered
// names and claims) copy two cards of one name (the same file names, other bytes) to a destination
// that already holds that name, their copies named by a check and a plain rename. Each is held at
// its folder answer until both are asked (both are offered the same free name), and between its
// first name check and rename until both are there. Each card still ends in a folder of its own,
// every copy any report of either job claims is its source's, and nothing either wrote is gone.
TEST_F(JobEndToEndSharedDrive, TwoProgramsCopyingCardsOfOneNameKeepTheirOwnCopies)
{
    const std::string destination = place / "dst";
    FixtureGenerator generator(97);
    const std::string old = generator.writeFile(destination + "/CARD/A001/clip.mov", 11);
    struct Program
    {
        std::string name;
        std::string card;
        std::string data;
        std::string gate;
        std::string uuid;
        std::vector<ArchivedTask> tasks;
    };
    std::vector<Program> programs;
    const std::string testDataHome = std::getenv("XDG_DATA_HOME") != nullptr ? std::getenv("XDG_DATA_HOME") : "";
    for (const std::string name : {"One", "Two"}) {
        Program program{name, place / (name + "/CARD"), place / ("data" + name), place / ("gate" + name), "", {}};
        FixtureGenerator cardBytes(name == "One" ? 101 : 103);
        for (const auto& [file, size] : {std::pair{"A001/clip.mov", 3 * 1024 * 1024 + 7}, std::pair{"A001/b.mov", 5000},
                                         std::pair{"c.txt", 40}, std::pair{"A002/d.mov", 0}})
            cardBytes.writeFile(program.card + "/" + file, size);
        std::filesystem::create_directories(program.gate);
        ::setenv("XDG_DATA_HOME", program.data.c_str(), 1);
        const std::string settings =
            WriteUserSettings([](QvSettingsRec& record) { record.resolveNamingConflicts = false; });
        const std::string templateProblem = WriteUserTemplate([](QvTemplateRec& record) {
            record.checksumStorageOption = 1;
            record.generateMHLReport = true;
        });
        ::setenv("XDG_DATA_HOME", testDataHome.c_str(), 1);
        ASSERT_EQ(settings + templateProblem, "");
        programs.push_back(program);
    }
    std::vector<std::unique_ptr<DriverProcess>> drivers;
    for (const Program& program : programs)
        drivers.push_back(std::make_unique<DriverProcess>(
            std::vector<std::string>{"--data", program.data, "--job-id", program.name, "--source", program.card,
                                     "--dest", destination, "--refuse-no-replace", "--gate", program.gate}));
    for (const char* seam : {"answer", "rename"}) {
        const std::string line =
            std::string(seam) == "answer" ? "holding at the folder answer" : "holding before a rename";
        for (auto& driver : drivers)
            ASSERT_TRUE(driver->readUntil(line)) << driver->lines();
        for (const Program& program : programs)
            WriteFile(program.gate + "/" + seam, "");
    }
    for (size_t index = 0; index < drivers.size(); ++index) {
        EXPECT_EQ(drivers[index]->wait(), kQvStatusFinished) << drivers[index]->lines();
        const std::string& lines = drivers[index]->lines();
        const size_t job = lines.find("\njob ");
        ASSERT_NE(job, std::string::npos) << lines;
        programs[index].uuid = lines.substr(job + 5, lines.find('\n', job + 1) - job - 5);
        std::string problem;
        programs[index].tasks = ReadArchivedTasks(
            programs[index].data + "/Mavrel/Archives/Jobs/" + programs[index].uuid + "/Task.plist", &problem);
        EXPECT_EQ(problem, "") << programs[index].name;
    }

    // Each card in a folder of its own, whole, and nothing else in it.
    std::vector<std::string> folders;
    for (const Program& program : programs) {
        std::string folder;
        for (const ArchivedTask& task : program.tasks)
            if (task.source == program.card + "/A001/clip.mov" && task.destinations.size() == 1)
                folder =
                    task.destinations[0].substr(0, task.destinations[0].size() - std::string("/A001/clip.mov").size());
        ASSERT_FALSE(folder.empty()) << program.name;
        EXPECT_NE(folder, destination + "/CARD") << program.name;
        EXPECT_EQ(FilesBelow(folder), FilesBelow(program.card)) << program.name << ": " << folder;
        for (const auto& [file, size] : FilesBelow(program.card))
            EXPECT_TRUE(
                RunShell("cmp -s " + ShellQuoted(program.card + "/" + file) + " " + ShellQuoted(folder + "/" + file)))
                << program.name << ": " << folder << "/" << file;
        folders.push_back(folder);
    }
    EXPECT_NE(folders[0], folders[1]);
    EXPECT_EQ(FilesBelow(destination + "/CARD"), (std::map<std::string, uint64_t>{{"A001/clip.mov", 11}}));
    EXPECT_EQ(ReadFile(destination + "/CARD/A001/clip.mov"), old);
    // Every report of either job (TXT, checksum list, MHL) claims only copies that are their sources'.
    std::vector<ArchivedTask> tasks = programs[0].tasks;
    tasks.insert(tasks.end(), programs[1].tasks.begin(), programs[1].tasks.end());
    const ClaimCheck claims = CheckNothingClaimsVerified(tasks, {destination});
    EXPECT_EQ(claims.problems, "");
    EXPECT_GE(claims.claims, 2 * 4u);
    // Each job's MHL lists its card's four copies.
    for (const Program& program : programs)
        EXPECT_EQ(RunShell("grep -c '<file>' " + ShellQuoted(destination + "/" + program.name + ".mhl")), "4")
            << program.name;
    EXPECT_EQ(RunShell("find " + ShellQuoted(destination) + " -name '.*' | wc -l"), "0") << "a hidden copy is left";
}

// The words the window shows for the job's task of the source file (its row's tool tip).
std::string TaskWords(const std::string& uuid, const std::string& source)
{
    JobCenter& center = *JobCenter::shared();
    QvError code = kQvNoError;
    const uint32_t count = center.taskCountForJob(uuid.c_str(), &code);
    for (uint32_t index = 0; index < count; ++index) {
        PacketOwner task(center.getTaskAt(index, uuid.c_str(), &code));
        const void* path = QvPacketGetPayloadDataForKeyPath(task.get(), "kTaskFrameType", "kSourcePathKey", nullptr);
        const void* words =
            QvPacketGetPayloadDataForKeyPath(task.get(), "kTaskFrameType", kFailureDescriptionKey, nullptr);
        if (path != nullptr && static_cast<const char*>(path) == source)
            return words != nullptr ? static_cast<const char*>(words) : "";
    }
    return {};
}

// Another program holds one folder a card's copies go to on one of two drives (a shared flock, as any
// reader may take) from the first read-back on, where names are taken by a check and a plain rename.
// Every other copy, in another folder of that drive or on the other drive, takes its name while the
// folder is held; a cancel then ends the job at once, not after the 10 s a held folder is waited
// for; the held folder's copies keep their hidden names, and their words and the log name the folder
// and say another program holds it.
TEST_F(JobEndToEndSharedDrive, AFolderAnotherProgramHoldsStallsNoOtherNaming)
{
    const std::string source = place / "cards/CARD";
    FixtureGenerator generator(107);
    const std::vector<std::string> heldFiles = {"A001/a.mov", "A001/b.mov", "A001/c.mov"};
    for (const std::string& file : heldFiles)
        generator.writeFile(source + "/" + file, 70000);
    generator.writeFile(source + "/d.txt", 40);
    const std::string one = place / "one";
    const std::string two = place / "two";
    const std::string heldFolder = one + "/CARD/A001";
    std::filesystem::create_directories(one);
    std::filesystem::create_directories(two);

    EndToEndRig rig;
    // Forked before the job center's threads start; let go before the rig closes, whatever happens.
    FolderLockHolder holder;
    RefuseNoReplaceAndLinks(rig.io());
    std::once_flag holding;
    std::atomic<int> holdResult{-2};
    IOFault hold;
    hold.operation = IOOperation::kOpenForVerify;
    hold.pattern = one + "/*";
    hold.count = 0;
    // Every read-back on that drive waits until the folder is held.
    hold.before = [&] { std::call_once(holding, [&] { holdResult = holder.hold(heldFolder); }); };
    rig.io().addFault(hold);
    ASSERT_EQ(rig.open(), 0);
    std::string uuid;
    ASSERT_EQ(rig.createJob("Held", {source}, {one, two}, &uuid), 0);

    std::vector<std::string> elsewhere = {one + "/CARD/d.txt", two + "/CARD/d.txt"};
    for (const std::string& file : heldFiles)
        elsewhere.push_back(two + "/CARD/" + file);
    const auto namedElsewhere = [&] {
        return std::all_of(elsewhere.begin(), elsewhere.end(),
                           [](const std::string& copy) { return std::filesystem::exists(copy); });
    };
    const auto ended = [&] { return !rig.notifications(uuid).empty(); };
    // Generous: four small files are copied, read back and named in well under a second.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!namedElsewhere() && !ended() && std::chrono::steady_clock::now() < limit)
        rig.pump(std::chrono::milliseconds(5));
    EXPECT_EQ(holdResult.load(), 0);
    EXPECT_TRUE(namedElsewhere()) << "the copies of the other folders waited for the held one";
    EXPECT_FALSE(ended()) << rig.traceText(uuid);

    const auto cancelled = std::chrono::steady_clock::now();
    ASSERT_EQ(JobCenter::shared()->cancelJobWithUUID(uuid.c_str()), 0);
    ASSERT_TRUE(rig.waitForEnd(uuid));
    // Generous beside "a second or two", and short of the 10 s a held folder is waited for: the
    // cancel ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(8));
    EXPECT_EQ(rig.job(uuid)->statusCode(), kQvStatusCancelled) << rig.traceText(uuid);
    EXPECT_FALSE(rig.logged("locked for 10 seconds"));

    for (const std::string& copy : elsewhere) {
        const std::string file = copy.substr(copy.find("/CARD/") + 6);
        EXPECT_TRUE(RunShell("cmp -s " + ShellQuoted(source + "/" + file) + " " + ShellQuoted(copy))) << copy;
    }
    for (const std::string& file : heldFiles) {
        const std::string name = file.substr(file.find('/') + 1);
        EXPECT_FALSE(std::filesystem::exists(one + "/CARD/" + file)) << file;
        EXPECT_TRUE(rig.logged("The copy '" + one + "/CARD/" + file +
                               "' was not given its name: the job was cancelled while another program held its "
                               "folder '" +
                               heldFolder + "' locked"))
            << file;
        const std::string words = TaskWords(uuid, source + "/" + file);
        EXPECT_NE(words.find("the copy could not be given its name, because another program holds its folder " +
                             heldFolder + " locked"),
                  std::string::npos)
            << words;
    }
    // Each held copy lies whole under its hidden name.
    EXPECT_EQ(RunShell("ls -A " + ShellQuoted(heldFolder) + " | grep -c '^\\..*\\.partial$'"), "3");
    holder.release();
    rig.close();
}

} // namespace
} // namespace mavrel::test
