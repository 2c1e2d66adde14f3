// The process killed in the middle of a copy: the headless driver runs as a child and is killed
// with SIGKILL once part of a file is written. The partial copy lies under its temporary name, never
// the clip's. The next start loads the settings and the earlier archives, tells what the killed job
// left and keeps its record, still writes its log, and no report anywhere lists the partial file. The same job run again copies the card whole, under final names, beside the earlier folder.
// Killed while it writes its reports, a job leaves no report cut under a report's name, and its
// archive shows that its drives lack their proof until its reports are made again. Killed on a drive
// that refuses the no-replace rename and hard links, between the check of a copy's name and its
// rename, a job leaves nothing under a final name, and the next job there leaves its hidden copies
// as they were. Killed during verification on a drive that wrote copies wrong, a job leaves no
// wrong copy under a name.

#include "foundation/QvFileSystem.h"
#include "foundation/QvString.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/support/DriverProcess.h"
#include "jobcenter/support/FuseExfatDrive.h"
#include "jobcenter/support/JobPackets.h"
#include "platform/ResourcePaths.h"
#include "support/CardGenerator.h"
#include "support/MountNamespace.h"
#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace mavrel::test {
namespace {

// A card of five files in two clip folders and its root: one past 16 MiB, one of a byte.
void WriteFiveClipCard(const std::string& card, uint32_t seed)
{
    FixtureGenerator generator(seed);
    for (const auto& [name, size] : {std::pair<const char*, uint64_t>{"A001/C001.mov", 16777216ull + 5},
                                     {"A001/C002.mov", 4000},
                                     {"A002/C003.mov", 1},
                                     {"A002/C004.mov", 70000},
                                     {"C005.xml", 300}})
        generator.writeFile(card + "/" + name, size);
}

using namespace std::chrono_literals;

// The user's template: copies read back to be verified, no report, checksum list or MHL.
std::string WriteReadBackTemplateWithoutReports()
{
    return WriteUserTemplate([](QvTemplateRec& record) {
        record.verificationType = 0;
        record.reportFormat = 0;
        record.checksumStorageOption = 0;
        record.generateMHLReport = false;
    });
}

// Runs the driver with the arguments and --hold-at-verification and kills it at its first reading
// back of a copy; the job's UUID, or "" (not held there, or not ended by the kill) with the driver's
// lines.
std::string KillAtVerification(std::vector<std::string> arguments, std::string* lines)
{
    arguments.push_back("--hold-at-verification");
    DriverProcess killed(arguments);
    std::string line;
    const bool held = killed.readUntil("job ", &line) && killed.readUntil("holding at a verification read");
    killed.kill();
    const bool byTheKill = killed.wait() == -1;
    *lines = killed.lines();
    return held && byTheKill ? line.substr(4) : std::string();
}

uint64_t SizeOf(const std::string& path)
{
    struct stat info = {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

class JobEndToEndKill : public DataHomeTest
{
};

TEST_F(JobEndToEndKill, NextStartAfterSigkillMidCopy)
{
    ASSERT_EQ(::access(Driver().c_str(), X_OK), 0) << Driver();
    ScopedTempDir place;
    GeneratedCard small;
    std::string message;
    ASSERT_TRUE(GenerateCard(place / "small/CARD", CardOptions{}, small, &message)) << message;
    ::mkdir((place / "D").c_str(), 0755);

    // An earlier job that ended normally.
    ASSERT_TRUE(
        WriteJobPacketFile(place / "first.plist", MakeJobPacket("First", {small.root}, {place / "D"}), &message));
    std::string line;
    DriverProcess first({"--packet", place / "first.plist"});
    ASSERT_TRUE(first.readUntil("job ", &line)) << first.lines();
    const std::string firstUUID = line.substr(4);
    EXPECT_EQ(first.wait(), 1) << first.lines();

    // The killed job: one file of three chunks and a bit, every write after the first slowed.
    const std::string big = place / "big/BIGCARD/clip.bin";
    FixtureGenerator(5).writeFile(big, 3 * 16777216ull + 5);
    ASSERT_TRUE(WriteJobPacketFile(place / "killed.plist",
                                   MakeJobPacket("Killed", {place / "big/BIGCARD"}, {place / "D"}), &message));
    const std::string clip = place / "D/BIGCARD/clip.bin";
    std::string killedUUID;
    std::string partial;
    {
        DriverProcess killed({"--packet", place / "killed.plist", "--write-delay-ms", "2000"});
        ASSERT_TRUE(killed.readUntil("job ", &line)) << killed.lines();
        killedUUID = line.substr(4);
        partial = place / ("D/BIGCARD/.clip.bin." + killedUUID + ".partial");
        ASSERT_TRUE(killed.readUntil("status 4")) << killed.lines();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (SizeOf(partial) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        killed.kill();
        EXPECT_EQ(killed.wait(), -1);
    }
    const uint64_t written = SizeOf(partial);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, SizeOf(big)) << "the copy finished before the kill: the test proves nothing";
    EXPECT_NE(::access(clip.c_str(), F_OK), 0) << "a partial copy carries the clip's name";

    const std::string log = dataHome() + "/Mavrel/Logs/Mavrel.log";
    const uint64_t logBefore = SizeOf(log);
    DriverProcess next({"--open-only"});
    EXPECT_EQ(next.wait(), 0) << next.lines();
    EXPECT_NE(next.lines().find("settings 0\n"), std::string::npos) << next.lines();
    EXPECT_NE(next.lines().find("archive " + firstUUID + " status 13\n"), std::string::npos) << next.lines();
    EXPECT_EQ(next.lines().find("archive " + killedUUID), std::string::npos)
        << "the killed job's folder became an archive";
    EXPECT_GT(SizeOf(log), logBefore) << "the log takes no more lines";
    // The start tells what the killed job left (killed while copying: whole or not), and keeps its
    // record and its archive folder while the user keeps the copy.
    EXPECT_NE(next.lines().find("question 210 answered no: The job \"Killed\" stopped before it ended"),
              std::string::npos)
        << next.lines();
    EXPECT_NE(next.lines().find("copies (whole or unfinished) under hidden names ending in \"." + killedUUID +
                                ".partial\", none of them verified: 1 (" + QvStringGetByteConvertedNSString(written) +
                                ") in '" + place / "D/BIGCARD" + "'"),
              std::string::npos)
        << next.lines();
    const std::string killedFolder = dataHome() + "/Mavrel/Archives/Jobs/" + killedUUID;
    EXPECT_EQ(::access((killedFolder + "/Run.plist").c_str(), F_OK), 0) << killedFolder;
    EXPECT_NE(ReadFile(log).find("The half-made archive folder '" + killedFolder +
                                 "' holds the record of a job that stopped before it ended"),
              std::string::npos);

    // Partial files stay, and no report or list anywhere names them.
    std::string problem;
    const std::string archives = dataHome() + "/Mavrel/Archives";
    const auto tasks = ReadArchivedTasks(
        *RunShell("find " + ShellQuoted(archives) + " -path '*" + firstUUID + "/Task.plist'"), &problem);
    const ClaimCheck claims = CheckNothingClaimsVerified(tasks, {place / "D", archives});
    EXPECT_EQ(problem + claims.problems, "");
    EXPECT_GT(claims.claims, 0u);
    EXPECT_EQ(*RunShell("grep -rl 'clip.bin' " + ShellQuoted(place / "D") + " " + ShellQuoted(archives) +
                        " --include='*.mhl' --include='*ChecksumFile*' --include='*.txt' | wc -l"),
              "0");

    // The same job again: the card's folder name is taken, so the copy goes beside it, whole and
    // under its final name; the earlier folder still holds nothing under the clip's name, and its
    // leftover is kept as it was.
    DriverProcess again({"--packet", place / "killed.plist"});
    ASSERT_TRUE(again.readUntil("job ", &line)) << again.lines();
    const std::string againUUID = line.substr(4);
    EXPECT_EQ(again.wait(), 1) << again.lines();
    EXPECT_TRUE(RunShell("cmp -s " + ShellQuoted(big) + " " + ShellQuoted(place / "D/BIGCARD_1/clip.bin")));
    EXPECT_EQ(*RunShell("ls -A " + ShellQuoted(place / "D/BIGCARD_1")), "clip.bin");
    EXPECT_EQ(*RunShell("ls -A " + ShellQuoted(place / "D/BIGCARD")), ".clip.bin." + killedUUID + ".partial");
    EXPECT_EQ(SizeOf(partial), written);
    std::vector<ArchivedTask> bothJobs = tasks;
    for (ArchivedTask& task : ReadArchivedTasks(archives + "/Jobs/" + againUUID + "/Task.plist", &problem))
        bothJobs.push_back(std::move(task));
    const ClaimCheck againClaims = CheckNothingClaimsVerified(bothJobs, {place / "D", archives});
    EXPECT_EQ(problem + againClaims.problems, "");
    EXPECT_GT(againClaims.claims, claims.claims);
    // The proof names the whole copy, never the leftover or the earlier folder's clip name.
    const std::string proofs = ShellQuoted(place / "D") + " " + ShellQuoted(archives) + " --include='*.mhl'";
    EXPECT_EQ(*RunShell("grep -rl 'BIGCARD_1/clip.bin' " + proofs + " | wc -l"), "2");
    EXPECT_EQ(*RunShell("grep -rl -e 'BIGCARD/clip.bin' -e '.partial' " + proofs + " | wc -l"), "0");
}

using JobEndToEndKillMount = JobEndToEndKill;

// exFAT through FUSE refuses the no-replace rename and hard links, so a copy takes its name there by a
// check that the name is free and a plain rename, once its verification found it equal to its
// source. Killed between the two, the job leaves no file under a final name that is shorter than its
// source: the copy being named lies whole under its hidden name. The next job on that drive copies
// the card whole beside it and leaves every hidden copy as it was.
TEST_F(JobEndToEndKillMount, KilledBetweenTheNameCheckAndTheRenameLeavesNoShortFileUnderAName)
{
    ASSERT_EQ(::access(Driver().c_str(), X_OK), 0) << Driver();
    if (std::string reason; !CanMountFuseExfat(reason))
        GTEST_SKIP() << reason;
    ASSERT_EQ(WriteUserTemplate([](QvTemplateRec& record) {
                  record.reportFormat = 0;
                  record.checksumStorageOption = 0;
                  record.generateMHLReport = false;
              }),
              "");
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        if (!MountTmpfs(place / "work", "96m", message))
            return false;
        FuseExfatDrive drive;
        const std::string exfat = place / "X";
        if (!drive.mount(place / "work/exfat.img", exfat, message))
            return false;
        const std::string card = place / "work/src/CARD";
        WriteFiveClipCard(card, 67);
        if (!WriteJobPacketFile(place / "work/job.plist", MakeJobPacket("Held", {card}, {exfat}), &message))
            return false;
        std::string line;
        std::string uuid;
        {
            DriverProcess held({"--packet", place / "work/job.plist", "--hold-before-rename"});
            if (!held.readUntil("job ", &line)) {
                message = "no job: " + held.lines();
                return false;
            }
            uuid = line.substr(4);
            if (!held.readUntil("holding before a rename")) {
                message = "no copy was named by a plain rename (does the drive take the no-replace rename or "
                          "links?): " +
                          held.lines();
                return false;
            }
            held.kill();
            held.wait();
        }
        const auto listed = [](const std::string& command) {
            std::vector<std::string> paths;
            std::istringstream lines(RunShell(command).value_or(""));
            for (std::string path; std::getline(lines, path);)
                if (!path.empty())
                    paths.push_back(path);
            return paths;
        };
        const std::string copies = exfat + "/CARD";
        std::string problems;
        for (const std::string& copy : listed("find " + ShellQuoted(copies) + " -type f ! -name '.*'")) {
            const std::string source = card + copy.substr(copies.size());
            if (SizeOf(copy) < SizeOf(source))
                problems += copy + " holds " + std::to_string(SizeOf(copy)) + " of its source's " +
                            std::to_string(SizeOf(source)) + " bytes; ";
        }
        // The hidden copies that are whole, by the final names they wait for: the one being named
        // is among them.
        std::vector<std::pair<std::string, std::string>> whole;
        const std::string suffix = "." + uuid + ".partial";
        const std::vector<std::string> hidden =
            listed("find " + ShellQuoted(copies) + " -type f -name '.*" + suffix + "' | sort");
        for (const std::string& copy : hidden) {
            const size_t slash = copy.rfind('/');
            const std::string named =
                copy.substr(0, slash + 1) + copy.substr(slash + 2, copy.size() - slash - 2 - suffix.size());
            if (RunShell("cmp -s " + ShellQuoted(card + named.substr(copies.size())) + " " + ShellQuoted(copy)))
                whole.emplace_back(named, copy);
        }
        if (whole.empty())
            problems += "no copy lies whole under its hidden name: the kill came elsewhere; ";
        if (!problems.empty()) {
            message = problems;
            return false;
        }

        DriverProcess next({"--packet", place / "work/job.plist"});
        if (next.wait() != 1)
            problems += "the next job did not finish: " + next.lines() + "; ";
        for (const auto& [named, kept] : whole)
            if (!RunShell("cmp -s " + ShellQuoted(card + named.substr(copies.size())) + " " + ShellQuoted(kept)))
                problems += "the hidden copy " + kept + " changed; ";
        if (listed("find " + ShellQuoted(copies) + " -type f -name '.*" + suffix + "' | sort") != hidden)
            problems += "the hidden copies are not all as they were; ";
        for (const std::string& source : listed("find " + ShellQuoted(card) + " -type f")) {
            const std::string copy = exfat + "/CARD_1" + source.substr(card.size());
            if (!RunShell("cmp -s " + ShellQuoted(source) + " " + ShellQuoted(copy)))
                problems += copy + " is not whole; ";
        }
        message = problems;
        return problems.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

// Killed while the copies of a card of small files wait for their batch's sync: every copy is
// written whole, none was synced, and none carries its file's name; each lies whole under its hidden
// temporary name.
TEST_F(JobEndToEndKill, KilledWhileABatchWaitsForItsSyncLeavesOnlyHiddenNames)
{
    ASSERT_EQ(::access(Driver().c_str(), X_OK), 0) << Driver();
    ScopedTempDir place;
    FixtureGenerator generator(29);
    std::vector<std::string> files;
    for (int index = 0; index < 20; ++index) {
        files.push_back(place / ("card/CARD/f" + std::to_string(index) + ".bin"));
        generator.writeFile(files.back(), 1 + static_cast<size_t>(index) * 197 % 4096);
    }
    ::mkdir((place / "D").c_str(), 0755);
    std::string message;
    ASSERT_TRUE(WriteJobPacketFile(place / "killed.plist",
                                   MakeJobPacket("Killed", {place / "card/CARD"}, {place / "D"}), &message));
    std::string uuid;
    {
        // The first sync never ends before the kill.
        DriverProcess killed({"--packet", place / "killed.plist", "--sync-delay-ms", "120000"});
        std::string line;
        ASSERT_TRUE(killed.readUntil("job ", &line)) << killed.lines();
        uuid = line.substr(4);
        ASSERT_TRUE(killed.readUntil("status 4")) << killed.lines();
        const auto whole = [&] {
            for (const std::string& file : files) {
                const std::string name = file.substr(file.rfind('/') + 1);
                if (SizeOf(place / ("D/CARD/." + name + "." + uuid + ".partial")) != SizeOf(file))
                    return false;
            }
            return true;
        };
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!whole() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(whole()) << "the copies were never all written";
        killed.kill();
        EXPECT_EQ(killed.wait(), -1);
    }
    size_t hidden = 0;
    for (const auto& entry : std::filesystem::directory_iterator(place / "D/CARD")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.starts_with(".") && name.ends_with("." + uuid + ".partial")) << name << " carries a name";
        ++hidden;
    }
    EXPECT_EQ(hidden, files.size());
    for (const std::string& file : files) {
        const std::string name = file.substr(file.rfind('/') + 1);
        EXPECT_TRUE(RunShell("cmp -s " + ShellQuoted(file) + " " +
                             ShellQuoted(place / ("D/CARD/." + name + "." + uuid + ".partial"))))
            << name;
    }
}

// A drive that writes some copies wrong and answers their syncs with success. Killed while the job
// holds at its first reading back of a copy, the job leaves no file under a final name that holds
// other bytes than its source: every copy lies whole under its hidden name until verified. Run to
// its end, a job names every copy its verification found equal to the source and none of the wrong
// ones, which stay under their hidden names.
TEST_F(JobEndToEndKill, KilledDuringVerificationLeavesNoWrongCopyUnderAName)
{
    ASSERT_EQ(::access(Driver().c_str(), X_OK), 0) << Driver();
    ASSERT_EQ(WriteReadBackTemplateWithoutReports(), "");
    ScopedTempDir place;
    const std::string card = place / "card/CARD";
    WriteFiveClipCard(card, 83);
    ::mkdir((place / "D1").c_str(), 0755);
    ::mkdir((place / "D2").c_str(), 0755);
    std::string message;
    ASSERT_TRUE(WriteJobPacketFile(place / "job.plist", MakeJobPacket("Flipped", {card}, {place / "D1", place / "D2"}),
                                   &message));
    const auto listed = [](const std::string& command) {
        std::vector<std::string> paths;
        std::istringstream lines(RunShell(command).value_or(""));
        for (std::string path; std::getline(lines, path);)
            if (!path.empty())
                paths.push_back(path);
        return paths;
    };
    // Every file under a final name below the folder, with its source: "" when all equal theirs.
    const auto wrongUnderNames = [&](const std::string& copies, size_t* named) {
        std::string wrong;
        *named = 0;
        for (const std::string& copy : listed("find " + ShellQuoted(copies) + " -type f ! -name '.*'")) {
            ++*named;
            if (!RunShell("cmp -s " + ShellQuoted(card + copy.substr(copies.size())) + " " + ShellQuoted(copy)))
                wrong += copy + "; ";
        }
        return wrong;
    };

    // Every copy on D2 written wrong; the job stopped at its first reading back, then killed.
    std::string lines;
    const std::string uuid =
        KillAtVerification({"--packet", place / "job.plist", "--flip-writes", place / "D2/*.partial"}, &lines);
    ASSERT_NE(uuid, "") << lines;
    size_t named = 0;
    for (const char* drive : {"D1", "D2"}) {
        EXPECT_EQ(wrongUnderNames(place / (std::string(drive) + "/CARD"), &named), "") << drive;
        EXPECT_EQ(named, 0u) << drive << ": a copy took its name before it was verified";
    }
    // The kill came after every copy was written whole: the wrong ones lie under hidden names.
    const std::vector<std::string> hidden = listed("find " + ShellQuoted(place / "D2/CARD") + " -type f -name '.*'");
    EXPECT_EQ(hidden.size(), 5u);
    size_t differing = 0;
    const std::string suffix = "." + uuid + ".partial";
    for (const std::string& copy : hidden) {
        const size_t slash = copy.rfind('/');
        const std::string source = card +
                                   copy.substr((place / "D2/CARD").size(), slash + 1 - (place / "D2/CARD").size()) +
                                   copy.substr(slash + 2, copy.size() - slash - 2 - suffix.size());
        if (SizeOf(copy) == SizeOf(source) && !RunShell("cmp -s " + ShellQuoted(source) + " " + ShellQuoted(copy)))
            ++differing;
    }
    EXPECT_EQ(differing, 5u) << "the drive wrote the copies right: the test proves nothing";

    // Run to its end with two clips written wrong on D2: it names every other copy.
    DriverProcess whole({"--packet", place / "job.plist", "--flip-writes", place / "D2/*/.C00[13].mov.*.partial"});
    EXPECT_EQ(whole.wait(), 2) << whole.lines();
    EXPECT_EQ(wrongUnderNames(place / "D1/CARD_1", &named), "");
    EXPECT_EQ(named, 5u);
    EXPECT_EQ(wrongUnderNames(place / "D2/CARD_1", &named), "");
    EXPECT_EQ(named, 3u);
    for (const char* wrong : {"A001/C001.mov", "A002/C003.mov"}) {
        EXPECT_FALSE(PathExists(place / "D2/CARD_1/" + wrong)) << wrong;
        const std::string folder = place / "D2/CARD_1/" + std::string(wrong).substr(0, 4);
        EXPECT_EQ(
            listed("find " + ShellQuoted(folder) + " -name '." + std::string(wrong).substr(5) + ".*.partial'").size(),
            1u)
            << wrong;
    }
    const std::string log = ReadFile(dataHome() + "/Mavrel/Logs/Mavrel.log");
    EXPECT_NE(log.find("failed its verification (error 89); nothing was deleted: it now lies under the hidden name"),
              std::string::npos);
}

// Killed during verification, a job leaves its copies whole under hidden names carrying its UUID.
// Every start tells the folder, the count and the bytes of them and keeps the job's record while the
// user answers no; a rerun refused for room on that drive names them; the user's yes removes them
// and nothing else in their folders (the user's file, another job's hidden copy, names that only look
// alike, a link under the job's own hidden name to a card file), and the rerun then has its room.
TEST_F(JobEndToEndKillMount, AJobKilledDuringVerificationIsToldAtEachStartUntilTheUserRemovesItsCopies)
{
    ASSERT_EQ(::access(Driver().c_str(), X_OK), 0) << Driver();
    ASSERT_EQ(WriteReadBackTemplateWithoutReports(), "");
    ScopedTempDir place;
    const auto body = [&](std::string& message) {
        // Room for the card once (16.07 MiB), not twice.
        const std::string drive = place / "D";
        if (!MountTmpfs(drive, "24m", message))
            return false;
        const std::string card = place / "card/CARD";
        WriteFiveClipCard(card, 91);
        if (!WriteJobPacketFile(place / "job.plist", MakeJobPacket("Stopped", {card}, {drive}), &message))
            return false;
        std::string lines;
        const std::string uuid = KillAtVerification({"--packet", place / "job.plist"}, &lines);
        if (uuid.empty()) {
            message = "not held at verification: " + lines;
            return false;
        }
        const std::string copies = drive + "/CARD";
        const std::string suffix = "." + uuid + ".partial";
        std::set<std::string> hidden;
        uint64_t bytes = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(copies))
            if (entry.is_regular_file() && entry.path().filename().string().ends_with(suffix)) {
                hidden.insert(entry.path().string());
                bytes += entry.file_size();
            }
        std::string problems;
        if (hidden.size() != 5)
            problems += std::to_string(hidden.size()) + " hidden copies, not 5; ";
        // Beside them, what is not the job's.
        WriteFile(copies + "/A001/notes.txt", "the user's");
        WriteFile(copies + "/A001/.C002.mov.0F0E0D0C-1111-4222-8333-444455556666.partial", "another job's");
        WriteFile(copies + "/A001/.C002.mov" + suffix + ".bak", "looks alike");
        WriteFile(copies + "/A002/C003.mov" + suffix, "looks alike");
        std::filesystem::create_symlink(card + "/C005.xml", copies + "/A002/.C009.mov" + suffix);
        const auto rest = [&] {
            std::string listed;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(copies))
                if (hidden.count(entry.path().string()) == 0)
                    listed += entry.path().string() + (entry.is_symlink() ? " link" : "") + "\n";
            return listed;
        };
        const std::string kept = rest();
        const std::string record = dataHome() + "/Mavrel/Archives/Jobs/" + uuid + "/Run.plist";
        const std::string told = "question 210 answered no: The job \"Stopped\" stopped before it ended";
        const std::string where = "whole copies under hidden names ending in \"" + suffix +
                                  "\", none of them verified: 5 (" + QvStringGetByteConvertedNSString(bytes) +
                                  ") in '" + copies + "'";

        // Each start tells them; "no" keeps them and the record.
        DriverProcess next({"--open-only"});
        if (next.wait() != 0 || next.lines().find(told) == std::string::npos ||
            next.lines().find(where) == std::string::npos)
            problems += "the next start did not tell them: " + next.lines() + "; ";
        if (ReadFile(dataHome() + "/Mavrel/Logs/Mavrel.log")
                .find("it left 5 whole copies under hidden names, not verified (" + std::to_string(bytes) +
                      " bytes), in '" + copies + "'") == std::string::npos)
            problems += "no log line tells them; ";
        if (::access(record.c_str(), F_OK) != 0)
            problems += "the record went before the user said so; ";

        // The same job again is refused for room, naming them.
        DriverProcess rerun({"--packet", place / "job.plist"});
        const int refused = rerun.wait();
        if (refused != 70 || rerun.lines().find(told) == std::string::npos ||
            rerun.lines().find("alert 28 error 250 ") == std::string::npos ||
            rerun.lines().find(QvStringGetByteConvertedNSString(bytes) +
                               " of whole copies of the earlier stopped job \"Stopped\" lie hidden in '" + copies +
                               "' (files: 5).") == std::string::npos)
            problems += "the refusal (" + std::to_string(refused) + ") does not name them: " + rerun.lines() + "; ";

        // "Yes" removes them, and nothing else.
        DriverProcess yes({"--open-only", "--remove-stopped-copies", "yes"});
        if (yes.wait() != 0 || yes.lines().find("question 210 answered yes: ") == std::string::npos)
            problems += "not asked: " + yes.lines() + "; ";
        for (const std::string& copy : hidden)
            if (std::filesystem::exists(copy))
                problems += copy + " stays; ";
        if (rest() != kept)
            problems += "something else changed:\n" + kept + "became\n" + rest() + "; ";
        if (!RunShell("cmp -s " + ShellQuoted(card + "/C005.xml") + " " +
                      ShellQuoted(copies + "/A002/.C009.mov" + suffix)))
            problems += "the card's file behind the link changed; ";
        if (std::filesystem::exists(dataHome() + "/Mavrel/Archives/Jobs/" + uuid))
            problems += "the record and its half-made folder stay; ";

        // Nothing is told any more, and the job fits now.
        DriverProcess after({"--packet", place / "job.plist"});
        if (after.wait() != 1 || after.lines().find("question 210") != std::string::npos)
            problems += "the job after the removal: " + after.lines() + "; ";
        // A job that ended leaves no record of its run for a start to take for a stopped one.
        const std::string records =
            RunShell("find " + ShellQuoted(dataHome() + "/Mavrel/Archives") + " -name Run.plist").value_or("?");
        if (!records.empty())
            problems += "a record stays: " + records + "; ";
        message = problems;
        return problems.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

// The PDF report of a card of many files is cut by the kill: it lies in the archive's "reports" under
// its temporary name only, and nothing of it reached the drive. The next start removes it with a log
// line and lists the archive as errored (status 2), so the user knows the drive lacks its proof.
TEST_F(JobEndToEndKill, NextStartAfterSigkillDuringTheReports)
{
    ASSERT_EQ(::access(Driver().c_str(), X_OK), 0) << Driver();
    ScopedTempDir place;
    // Enough rows that drawing the PDF takes far longer than noticing its file.
    for (int index = 0; index < 1500; ++index)
        WriteFile(place / ("CARD/A" + std::to_string(index) + ".bin"), std::to_string(index));
    ::mkdir((place / "D").c_str(), 0755);
    ASSERT_EQ(WriteUserTemplate([](QvTemplateRec& record) {
                  record.reportFormat = 1; // PDF
                  record.checksumStorageOption = 0;
                  record.generateMHLReport = false;
              }),
              "");
    std::string message;
    ASSERT_TRUE(
        WriteJobPacketFile(place / "killed.plist", MakeJobPacket("Killed", {place / "CARD"}, {place / "D"}), &message));

    std::string line;
    std::string uuid;
    std::string reports;
    std::string cut; // the report's file as the kill found it
    {
        DriverProcess killed({"--packet", place / "killed.plist"});
        ASSERT_TRUE(killed.readUntil("job ", &line)) << killed.lines();
        uuid = line.substr(4);
        reports = dataHome() + "/Mavrel/Archives/Jobs/" + uuid + "/reports";
        ASSERT_TRUE(killed.readUntil("status 7")) << killed.lines();
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (cut.empty() && std::chrono::steady_clock::now() < deadline) {
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator(reports, ignored))
                cut = entry.path().filename().string();
            if (cut.empty())
                std::this_thread::sleep_for(1ms);
        }
        killed.kill();
        EXPECT_EQ(killed.wait(), -1);
    }
    ASSERT_FALSE(cut.empty()) << "no report file appeared";
    EXPECT_TRUE(cut.starts_with(".Killed.pdf.") && cut.ends_with(".tmp")) << cut;
    EXPECT_EQ(*RunShell("ls -A " + ShellQuoted(reports)), cut) << "the report was finished before the kill";
    EXPECT_EQ(*RunShell("ls -A " + ShellQuoted(place / "D")), "CARD");

    const std::string log = dataHome() + "/Mavrel/Logs/Mavrel.log";
    DriverProcess next({"--open-only"});
    EXPECT_EQ(next.wait(), 0) << next.lines();
    EXPECT_NE(next.lines().find("archive " + uuid + " status 2\n"), std::string::npos) << next.lines();
    EXPECT_EQ(*RunShell("ls -A " + ShellQuoted(reports)), "");
    EXPECT_NE(ReadFile(log).find("Removed the unfinished report '" + reports + "/" + cut + "'"), std::string::npos);
}

// Killed while it writes its PDF, a job leaves its drives without checksum list or MHL although its
// archive holds every checksum. Make Reports Again, as the archive window asks for it, makes the
// report, and each drive's list and MHL into the chosen folder; the lists check the drives' copies
// with xxhsum, raw-bytes name included, the MHL's entries hash again to their digests, and the
// archive then shows its stored status.
TEST_F(JobEndToEndKill, AKillDuringTheReportsThenMakeReportsAgainGivesEachDriveItsProof)
{
    ASSERT_EQ(::access(Driver().c_str(), X_OK), 0) << Driver();
    ScopedTempDir place;
    // Enough rows that drawing the PDF, the first report, takes far longer than noticing its file.
    constexpr int kFiles = 1500;
    for (int index = 0; index < kFiles; ++index)
        WriteFile(place / ("CARD/A" + std::to_string(index) + ".bin"), std::to_string(index));
    const std::string oddName = "odd\xFFname.bin"; // no XML can carry it: the MHL shows U+FFFD
    WriteFile(place / ("CARD/" + oddName), "odd");
    const std::vector<std::string> drives = {place / "D1", place / "D2"};
    for (const std::string& drive : drives)
        ::mkdir(drive.c_str(), 0755);
    ASSERT_EQ(WriteUserTemplate([](QvTemplateRec& record) {
                  record.checksumType = 0; // xxHash-64
                  record.reportFormat = 1; // PDF
                  record.checksumStorageOption = 1;
                  record.generateMHLReport = true;
              }),
              "");

    std::string line;
    std::string uuid;
    {
        DriverProcess killed(
            {"--job-id", "Killed", "--source", place / "CARD", "--dest", drives[0], "--dest", drives[1]});
        ASSERT_TRUE(killed.readUntil("job ", &line)) << killed.lines();
        uuid = line.substr(4);
        const std::string reports = dataHome() + "/Mavrel/Archives/Jobs/" + uuid + "/reports";
        ASSERT_TRUE(killed.readUntil("status 7")) << killed.lines();
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        bool begun = false;
        while (!begun && std::chrono::steady_clock::now() < deadline) {
            std::error_code ignored;
            begun = std::filesystem::directory_iterator(reports, ignored) != std::filesystem::directory_iterator();
            if (!begun)
                std::this_thread::sleep_for(1ms);
        }
        killed.kill();
        EXPECT_EQ(killed.wait(), -1);
    }
    for (const std::string& drive : drives)
        ASSERT_EQ(*RunShell("ls -A " + ShellQuoted(drive)), "CARD") << "the kill came after the lists";

    DriverProcess next({"--open-only"});
    EXPECT_EQ(next.wait(), 0) << next.lines();
    EXPECT_NE(next.lines().find("archive " + uuid + " status 2\n"), std::string::npos) << next.lines();

    const std::string chosen = place / "Chosen";
    ::mkdir(chosen.c_str(), 0755);
    DriverProcess again({"--make-reports-again", uuid, chosen});
    EXPECT_EQ(again.wait(), 0) << again.lines();
    EXPECT_NE(again.lines().find("reports made again: 0\narchive " + uuid + " status 13\n"), std::string::npos)
        << again.lines();
    const std::string made = chosen + "/Killed_Reports";
    EXPECT_GT(SizeOf(made + "/Killed.pdf"), 0u);
    for (const std::string& drive : drives) {
        SCOPED_TRACE(drive);
        const std::string own = made + "/" + std::filesystem::path(drive).filename().string();
        // Every copy on the drive, by its own path, checked against the bytes on the drive.
        const std::string list = own + "/xxhash64ChecksumFile.xxhash64";
        EXPECT_EQ(RunShell("xxhsum -c --strict " + ShellQuoted(list) + " | grep -c ': OK$'"),
                  std::to_string(kFiles + 1));
        EXPECT_NE(ReadFile(list).find("  " + drive + "/CARD/" + oddName + "\n"), std::string::npos);

        // Each MHL entry hashed again: its file below the drive, its digest. The name XML cannot
        // carry shows U+FFFD and points to no file.
        const std::string mhl = own + "/Killed.mhl";
        EXPECT_TRUE(RunShell("xmllint --noout " + ShellQuoted(mhl))) << mhl;
        EXPECT_EQ(RunShell("xmllint --xpath 'count(//hash)' " + ShellQuoted(mhl)), std::to_string(kFiles + 1));
        const std::optional<std::string> entries =
            RunShell("xmllint --xpath '//hash/file/text() | //hash/xxhash64be/text()' " + ShellQuoted(mhl));
        ASSERT_TRUE(entries.has_value());
        std::istringstream lines(*entries);
        std::string file, digest, rehash;
        size_t unnamed = 0;
        while (std::getline(lines, file) && std::getline(lines, digest)) {
            if (file.find("\xEF\xBF\xBD") != std::string::npos)
                ++unnamed;
            else
                rehash += digest + "  " + drive + "/" + file + "\n";
        }
        EXPECT_EQ(unnamed, 1u);
        WriteFile(own + ".rehash", rehash);
        EXPECT_EQ(RunShell("xxhsum -c --strict " + ShellQuoted(own + ".rehash") + " | grep -c ': OK$'"),
                  std::to_string(kFiles));
    }
}

} // namespace
} // namespace mavrel::test
