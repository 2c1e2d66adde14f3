// Through the headless driver, the cases where a user could be misled about what was written: a
// destination and a source inside one another are refused on the default answer with nothing
// written anywhere, and so is one folder given as two destinations (by the same path, a link or a
// bind mount); a destination whose drive is lazily unmounted during the copy receives nothing
// on the system disk and the other drive's report says which drive left; the exit status tells a
// finished job whose proof is missing from a finished one; a drive that fills leaves the healthy
// folder its report, checksum list and MHL.

#include "foundation/QvString.h"
#include "jobcenter/archive/ArchiveFolderLock.h"
#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/support/DriverProcess.h"
#include "jobcenter/support/JobCenterRig.h"
#include "support/MountNamespace.h"
#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace mavrel::test {
namespace {

std::string RealPath(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    const std::string result = real != nullptr ? real : path;
    std::free(real);
    return result;
}

// Every entry below the folder with its kind, size and modification time, so that anything made,
// changed or removed shows.
std::string Listing(const std::string& folder)
{
    return RunShell("find " + ShellQuoted(folder) + " -printf '%p %y %s %T@\\n' | sort").value_or("find failed");
}

class JobEndToEndDriver : public DataHomeTest
{
protected:
    // The user's template: the report format, and both lists or neither.
    static std::string WriteTemplate(int32_t reportFormat, bool lists)
    {
        return WriteUserTemplate([&](QvTemplateRec& record) {
            record.reportFormat = reportFormat;
            record.checksumStorageOption = lists ? 1 : 0;
            record.generateMHLReport = lists;
        });
    }

    // The driver printed `line`, refused the job (250, exit 70) and wrote nothing: the folder's
    // listing is still `before` and no archive was made.
    static void ExpectRefused(DriverProcess& driver, const std::string& line, const std::string& place,
                              const std::string& before)
    {
        EXPECT_EQ(driver.wait(), 70) << driver.lines();
        EXPECT_NE(driver.lines().find(line), std::string::npos) << driver.lines();
        EXPECT_NE(driver.lines().find("job not created: 250 "), std::string::npos) << driver.lines();
        EXPECT_EQ(Listing(place), before) << "something was written";
        EXPECT_EQ(RunShell("ls -A " + ShellQuoted(applicationDataFolder() + "/Archives/Jobs") + " | wc -l"), "0");
    }
};

using JobEndToEndDriverMount = JobEndToEndDriver;

struct InsideRow
{
    const char* name;
    const char* source;      // relative to the test's folder
    const char* destination; // relative to the test's folder
    const char* question;    // with "@" for the test's folder (links resolved)
};

TEST_F(JobEndToEndDriver, SourceAndDestinationInsideEachOtherAreRefusedOnTheDefaultAnswer)
{
    ScopedTempDir temp;
    const std::string place = RealPath(temp.path());
    WriteFile(place + "/CARD/A001/clip.mov", "clip");
    WriteFile(place + "/DEST/CARD2/clip.mov", "clip");
    ASSERT_TRUE(std::filesystem::create_directory(place + "/CARD/BACKUP"));
    ASSERT_EQ(::symlink((place + "/CARD").c_str(), (place + "/shortcut").c_str()), 0);

    const InsideRow rows[] = {
        {"destination inside the source", "CARD", "CARD/BACKUP",
         "The destination '@/CARD/BACKUP' lies inside the source '@/CARD': the copies would be written into the "
         "source. Continue anyway?"},
        {"source inside the destination", "DEST/CARD2", "DEST",
         "The source '@/DEST/CARD2' lies inside the destination '@/DEST': the offload would copy a folder of the "
         "destination into the destination itself. Continue anyway?"},
        {"destination inside the source through a link", "CARD", "shortcut/BACKUP",
         "The destination '@/CARD/BACKUP' lies inside the source '@/CARD': the copies would be written into the "
         "source. Continue anyway?"},
    };
    for (const InsideRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string before = Listing(place);
        DriverProcess driver(
            {"--job-id", "Inside", "--source", place + "/" + row.source, "--dest", place + "/" + row.destination});
        std::string question = row.question;
        for (size_t at; (at = question.find('@')) != std::string::npos;)
            question.replace(at, 1, place);
        ExpectRefused(driver, "question 208 answered no: " + question + "\n", place, before);
    }
}

// A source that is a symbolic link to the card is refused before the job is made, as the job page
// refuses it (alert 3), with or without a trailing slash: nothing is written anywhere. The driver
// prints the alert's own words, as the window shows them (the job gives no prompt of its own).
TEST_F(JobEndToEndDriver, ASourceThatIsALinkToTheCardIsRefused)
{
    ScopedTempDir temp;
    const std::string place = RealPath(temp.path());
    WriteFile(place + "/CARD/A001/clip.mov", "clip");
    ASSERT_TRUE(std::filesystem::create_directory(place + "/D"));
    ASSERT_EQ(::symlink((place + "/CARD").c_str(), (place + "/card-link").c_str()), 0);
    for (const char* source : {"card-link", "card-link/"}) {
        SCOPED_TRACE(source);
        const std::string before = Listing(place);
        DriverProcess driver({"--job-id", "Link", "--source", place + "/" + source, "--dest", place + "/D"});
        ExpectRefused(driver,
                      "\nalert 3 error " + QvErrorCodeText(250) + ": " +
                          QvStringGetLocalizeNSString("kQvAlertTypeWarningSymbolicLinkAddedToSourcesPrompt") + "\n",
                      place, before);
    }
}

// A card that gains a file while it is copied, with the check for source changes on: the job ends
// errored with alert 25, which the driver prints with the words the window shows for it: the job,
// that it failed, and the file.
TEST_F(JobEndToEndDriver, ASourceThatChangedIsToldInTheWordsOfTheWindow)
{
    ScopedTempDir temp;
    const std::string place = RealPath(temp.path());
    // Two chunks: the second write waits, so the new file lands while the card is being copied.
    FixtureGenerator(3).writeFile(place + "/CARD/A001/clip.mov", 2 * 16777216ull);
    ASSERT_TRUE(std::filesystem::create_directory(place + "/D"));
    ASSERT_EQ(WriteUserSettings([](QvSettingsRec& settings) { settings.alertOnSourceChanges = true; }), "");
    DriverProcess driver(
        {"--job-id", "Changed", "--source", place + "/CARD", "--dest", place + "/D", "--write-delay-ms", "1000"});
    ASSERT_TRUE(driver.readUntil("status 4")) << driver.lines();
    WriteFile(place + "/CARD/A001/new.mov", "new");
    EXPECT_EQ(driver.wait(), 2) << driver.lines();
    const std::string alert =
        "\nalert 25 error " + QvErrorCodeText(251) + ": Job 'Changed' failed: " + place +
        "/CARD: items were added to or removed from the sources.\nCARD/A001/new.mov appeared on " + place +
        "/CARD after the job was prepared and was not copied.\n";
    EXPECT_NE(driver.lines().find(alert), std::string::npos) << driver.lines();
}

// The archive rows as --open-only prints them tell a job that passed with all its proof from one that
// passed while a drive lacks its report (the drive left as the reports were written): both keep the
// status 13 their record was written in, the second with its warning.
TEST_F(JobEndToEndDriver, OpenOnlyTellsAPassedJobLackingAReportFromAWholeOne)
{
    std::string whole;
    std::string lacking;
    {
        JobCenterRig rig;
        const std::string card = rig.makeCard("CARD", {{"A001.mov", 100}});
        const std::string kept = rig.makeFolder("D1");
        const std::string gone = rig.makeFolder("D2");
        rig.onStatus([&](const JobRef& job, QvStatus status) {
            if (job->jobID() == "Lacking" && status == kQvStatusReports)
                std::filesystem::remove_all(gone);
        });
        ASSERT_EQ(rig.createJob("Whole", {card}, {kept}, &whole), 0);
        ASSERT_TRUE(rig.waitForEnd(whole));
        ASSERT_EQ(rig.createJob("Lacking", {card}, {gone}, &lacking), 0);
        ASSERT_TRUE(rig.waitForEnd(lacking));
        const JobRef job = rig.center().getJobWith(lacking.c_str(), nullptr);
        EXPECT_EQ(job->statusCode(), kQvStatusFinished);
        EXPECT_NE(job->cleanUpError(), 0);
    }
    DriverProcess rows({"--open-only"});
    EXPECT_EQ(rows.wait(), 0) << rows.lines();
    EXPECT_NE(rows.lines().find("archive " + whole + " status 13\n"), std::string::npos) << rows.lines();
    EXPECT_NE(rows.lines().find("archive " + lacking + " status 13 warning: "), std::string::npos) << rows.lines();
}

// A card file whose copy path is 4,060 bytes long (its temporary name makes that 4,106): copied,
// named and listed like any other.
TEST_F(JobEndToEndDriver, AFileWithALongCopyPathIsCopied)
{
    ScopedTempDir temp;
    const std::string place = RealPath(temp.path());
    const std::string rest = LongRelativePath(4060 - (place + "/D/CARD/").size(), "A001.mov");
    FixtureGenerator(13).writeFile(place + "/CARD/" + rest, 70000);
    ASSERT_TRUE(std::filesystem::create_directory(place + "/D"));
    ASSERT_EQ(WriteTemplate(2, true), "");

    DriverProcess driver({"--job-id", "P", "--source", place + "/CARD", "--dest", place + "/D"});
    EXPECT_EQ(driver.wait(), 1) << driver.lines();
    const std::string copy = place + "/D/CARD/" + rest;
    ASSERT_EQ(copy.size(), 4060u);
    EXPECT_TRUE(RunShell("cmp -s " + ShellQuoted(place + "/CARD/" + rest) + " " + ShellQuoted(copy)));
    EXPECT_NE(ReadFile(place + "/D/xxhash64ChecksumFile.xxhash64").find(copy + "\n"), std::string::npos);
}

// The xxHash-64 of a file read by xxhsum from within its folder (so its whole path may be as long
// as a copy's); "" when it cannot be read.
std::string Xxh64InFolder(const std::string& folder, const std::string& name)
{
    const auto line = RunShell("cd " + ShellQuoted(folder) + " && xxhsum -H1 " + ShellQuoted(name));
    return line ? line->substr(0, line->find(' ')) : "";
}

struct LongPathReportRow
{
    int32_t format;
    const char* extension;
};

// Copies whose whole paths are past the kernel's limit of 4,096 bytes (in folders whose paths are
// within it): each is copied, verified against its source, its source re-checked, and the reports,
// the checksum list and the MHL give its real size and checksum.
TEST_F(JobEndToEndDriver, CopiesWithPathsPastTheKernelsLimitAreVerifiedAndReported)
{
    const LongPathReportRow rows[] = {{2, ".txt"}, {3, ".csv"}};
    for (const LongPathReportRow& row : rows) {
        SCOPED_TRACE(row.extension);
        ScopedTempDir temp;
        const std::string place = RealPath(temp.path());
        const std::string destination = place + "/" + std::string(200, 'D');
        ASSERT_TRUE(std::filesystem::create_directory(destination));
        // The copy's folder is 3,940 bytes long, the source's 3,890: the copies' paths pass 4,096.
        const std::string card = place + "/" + std::string(150, 'S') + "/CARD";
        const std::string folder = LongRelativePath(3940 - (destination + "/CARD/").size(), "A001");
        const std::string sourceFolder = card + "/" + folder;
        const std::string copyFolder = destination + "/CARD/" + folder;
        struct File
        {
            std::string name;
            size_t size;
            const char* sizeText;
        };
        const File files[] = {{std::string(176, 'c') + ".mov", 70000, "68.36 KB"},
                              {std::string(200, 's') + ".mov", 12345, "12.06 KB"}};
        for (size_t index = 0; index < std::size(files); ++index) {
            FixtureGenerator(40 + index).writeFile(sourceFolder + "/" + files[index].name, files[index].size);
            ASSERT_GT((copyFolder + "/" + files[index].name).size(), 4096u);
        }
        ASSERT_EQ(WriteTemplate(row.format, true), "");
        ASSERT_EQ(WriteUserSettings([](QvSettingsRec& settings) { settings.sourceIntegrityVerification = true; }), "");

        DriverProcess driver({"--job-id", "Long", "--source", card, "--dest", destination});
        EXPECT_EQ(driver.wait(), 1) << driver.lines();
        EXPECT_NE(driver.lines().find("end 1 finished error 0 clean-up 0\n"), std::string::npos) << driver.lines();

        const std::string list = ReadFile(destination + "/xxhash64ChecksumFile.xxhash64");
        const std::string mhl = ReadFile(destination + "/Long.mhl");
        const std::string report = ReadFile(destination + "/Long_Reports/Long" + row.extension);
        for (const File& file : files) {
            SCOPED_TRACE(file.name.substr(0, 1));
            const std::string checksum = Xxh64InFolder(sourceFolder, file.name);
            ASSERT_EQ(checksum.size(), 16u);
            EXPECT_EQ(Xxh64InFolder(copyFolder, file.name), checksum);
            const std::string copy = copyFolder + "/" + file.name;
            EXPECT_NE(list.find(checksum + "  " + copy + "\n"), std::string::npos) << list;
            const std::string entry = "<file>CARD/" + folder + "/" + file.name + "</file>\n\t\t<size>" +
                                      std::to_string(file.size) + "</size>";
            EXPECT_NE(mhl.find(entry), std::string::npos) << mhl;
            EXPECT_NE(mhl.find("<xxhash64be>" + checksum + "</xxhash64be>"), std::string::npos) << mhl;
            // The copy's own entry: its path, its size, its code or status and its checksum.
            const std::string reported = row.format == 2
                                             ? copy + "\n\t  Size: " + file.sizeText +
                                                   "\n\t  Status: Verified\n\t  xxHash-64 Checksum: " + checksum + "\n"
                                             : "\"" + copy + "\",\"" + file.sizeText + "\",\"0\",\"" + checksum + "\"";
            EXPECT_NE(report.find(reported), std::string::npos) << report;
        }
    }
}

// Make Reports Again from a second program while a job of the first still makes its reports (its
// PDF of many rows) never touches the job's report files: the job ends well with its PDF whole on
// its drive, and the second program either made its reports after the job let go of the archive or
// refused in words. An archive held by another program (as its job or a report being made holds
// it) is refused with nothing written; once let go, the reports are made again.
TEST_F(JobEndToEndDriver, MakeReportsAgainFromAnotherProgramLeavesTheJobsReportsWhole)
{
    ASSERT_EQ(::access(Driver().c_str(), X_OK), 0) << Driver();
    ScopedTempDir place;
    // Enough rows that drawing the PDF takes far longer than noticing its file.
    constexpr int kFiles = 1500;
    for (int index = 0; index < kFiles; ++index)
        WriteFile(place / ("CARD/A" + std::to_string(index) + ".bin"), std::to_string(index));
    ::mkdir((place / "D").c_str(), 0755);
    ASSERT_EQ(WriteTemplate(1, false), "");
    const std::string chosen = place / "Chosen";
    ::mkdir(chosen.c_str(), 0755);
    const std::string refused = "reports made again: 2912 (another Mavrel on this data folder is still making this "
                                "job's reports; make them again once it has finished)\n";

    std::string line;
    DriverProcess job({"--job-id", "Remade", "--source", place / "CARD", "--dest", place / "D"});
    ASSERT_TRUE(job.readUntil("job ", &line)) << job.lines();
    const std::string uuid = line.substr(4);
    const std::string archive = applicationDataFolder() + "/Archives/Jobs/" + uuid;
    ASSERT_TRUE(job.readUntil("status 7")) << job.lines();
    bool begun = false;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !begun && std::chrono::steady_clock::now() < deadline;) {
        std::error_code ignored;
        begun =
            std::filesystem::directory_iterator(archive + "/reports", ignored) != std::filesystem::directory_iterator();
        if (!begun)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(begun) << "the job's PDF never began";
    {
        DriverProcess again({"--make-reports-again", uuid, chosen});
        const int status = again.wait();
        const bool made = again.lines().find("reports made again: 0\n") != std::string::npos;
        EXPECT_TRUE(made || again.lines().find(refused) != std::string::npos) << again.lines();
        EXPECT_EQ(status, made ? 0 : 70) << again.lines();
        if (!made) {
            EXPECT_EQ(*RunShell("ls -A " + ShellQuoted(chosen)), "") << "a refusal wrote something";
        }
    }
    EXPECT_EQ(job.wait(), 1) << job.lines();
    const std::string pdf = place / "D/Remade_Reports/Remade.pdf";
    EXPECT_NE(
        RunShell("qpdf --check " + ShellQuoted(pdf) + " 2>&1").value_or("").find("No syntax or stream encoding errors"),
        std::string::npos)
        << "the job's PDF on its drive is not whole";
    EXPECT_TRUE(RunShell("cmp -s " + ShellQuoted(pdf) + " " + ShellQuoted(archive + "/reports/Remade.pdf")))
        << "the archive's PDF is not the drive's";

    // Held by another program: refused, nothing written; let go: made.
    std::filesystem::remove_all(chosen);
    ::mkdir(chosen.c_str(), 0755);
    ArchiveFolderLock other;
    ASSERT_TRUE(other.holdShared(archive));
    {
        DriverProcess again({"--make-reports-again", uuid, chosen});
        EXPECT_EQ(again.wait(), 70) << again.lines();
        EXPECT_NE(again.lines().find(refused), std::string::npos) << again.lines();
        EXPECT_EQ(*RunShell("ls -A " + ShellQuoted(chosen)), "") << "a refusal wrote something";
    }
    other.release();
    DriverProcess again({"--make-reports-again", uuid, chosen});
    EXPECT_EQ(again.wait(), 0) << again.lines();
    EXPECT_TRUE(RunShell("cmp -s " + ShellQuoted(chosen + "/Remade_Reports/Remade.pdf") + " " + ShellQuoted(pdf)))
        << "the PDF made again differs from the job's";
}

// Two programs making one archive's reports again at the same moment, each into its own drive: one
// after the other, or one refused in words with nothing written; never a report lost or mixed.
TEST_F(JobEndToEndDriver, TwoRemakesOfOneArchiveAtOnceEachMakeWholeReportsOrOneIsRefused)
{
    ASSERT_EQ(::access(Driver().c_str(), X_OK), 0) << Driver();
    ScopedTempDir place;
    constexpr int kFiles = 400;
    for (int index = 0; index < kFiles; ++index)
        WriteFile(place / ("CARD/A" + std::to_string(index) + ".bin"), std::to_string(index));
    ::mkdir((place / "D").c_str(), 0755);
    ASSERT_EQ(WriteTemplate(2, false), "");
    std::string line;
    DriverProcess job({"--job-id", "Twice", "--source", place / "CARD", "--dest", place / "D"});
    ASSERT_TRUE(job.readUntil("job ", &line)) << job.lines();
    const std::string uuid = line.substr(4);
    ASSERT_EQ(job.wait(), 1) << job.lines();
    const std::string report = place / "D/Twice_Reports/Twice.txt";
    ASSERT_TRUE(std::filesystem::is_regular_file(report));
    const std::string refused = "reports made again: 2912 (another Mavrel on this data folder is still making this "
                                "job's reports; make them again once it has finished)\n";

    int refusals = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string drives[2] = {place / ("A" + std::to_string(round)), place / ("B" + std::to_string(round))};
        for (const std::string& drive : drives)
            ::mkdir(drive.c_str(), 0755);
        DriverProcess first({"--make-reports-again", uuid, drives[0]});
        DriverProcess second({"--make-reports-again", uuid, drives[1]});
        DriverProcess* remakes[2] = {&first, &second};
        int made = 0;
        for (int index = 0; index < 2; ++index) {
            const int status = remakes[index]->wait();
            const std::string& lines = remakes[index]->lines();
            if (lines.find("reports made again: 0\n") != std::string::npos) {
                EXPECT_EQ(status, 0) << lines;
                EXPECT_TRUE(RunShell("cmp -s " + ShellQuoted(drives[index] + "/Twice_Reports/Twice.txt") + " " +
                                     ShellQuoted(report)))
                    << "the report made again on drive " << index << " is not whole";
                ++made;
            } else {
                EXPECT_NE(lines.find(refused), std::string::npos) << lines;
                EXPECT_EQ(status, 70) << lines;
                EXPECT_EQ(*RunShell("ls -A " + ShellQuoted(drives[index])), "") << "a refusal wrote something";
                ++refusals;
            }
        }
        EXPECT_GE(made, 1) << "both remakes were refused";
    }
    // The archive's own report is whole after them all.
    const std::string archive = applicationDataFolder() + "/Archives/Jobs/" + uuid;
    EXPECT_TRUE(RunShell("cmp -s " + ShellQuoted(archive + "/reports/Twice.txt") + " " + ShellQuoted(report)));
    std::printf("%d of 40 remakes refused\n", refusals);
}

// The copy runs slowed, so the drive leaves while it runs; a drive unmounted lazily leaves its
// empty mount-point folder on the system disk, where nothing may land.
TEST_F(JobEndToEndDriverMount, ADriveUnmountedDuringTheCopyReceivesNothingAndTheOtherDriveSaysSo)
{
    ScopedTempDir temp;
    const std::string place = RealPath(temp.path());
    const auto body = [&](std::string& message) {
        if (!MountTmpfs(place + "/gone", "32m", message) || !MountTmpfs(place + "/kept", "32m", message))
            return false;
        FixtureGenerator generator(11);
        for (const char* name : {"A001.mov", "A002.mov", "A003.mov", "sub/A004.mov", "sub/A005.mov"})
            generator.writeFile(place + "/CARD/" + name, 65536);
        message = WriteTemplate(2, true);
        if (!message.empty())
            return false;

        DriverProcess driver({"--job-id", "Vanish", "--source", place + "/CARD", "--dest", place + "/gone", "--dest",
                              place + "/kept", "--write-delay-ms", "500"});
        if (!driver.readUntil("status 4 ")) {
            message = "the copy never started: " + driver.lines();
            return false;
        }
        ::umount2((place + "/gone").c_str(), MNT_DETACH);
        const int exit = driver.wait();

        std::string problems;
        if (exit != 2 || driver.lines().find("\nend 2 errored error 2907 ") == std::string::npos)
            problems += "exit " + std::to_string(exit) + ": " + driver.lines() + "; ";
        if (RunShell("findmnt " + ShellQuoted(place + "/gone")))
            problems += "still mounted; ";
        const auto left = RunShell("ls -A " + ShellQuoted(place + "/gone"));
        if (!left || !left->empty())
            problems += "the mount-point folder on the system disk holds: " + left.value_or("?") + "; ";

        // The drive that stayed still receives every copy whole.
        for (const char* name : {"A001.mov", "A002.mov", "A003.mov", "sub/A004.mov", "sub/A005.mov"})
            if (!RunShell("cmp -s " + ShellQuoted(place + "/CARD/" + name) + " " +
                          ShellQuoted(place + "/kept/CARD/" + name)))
                problems += std::string("the drive that stayed lacks a whole ") + name + "; ";

        const std::string status = "\tFinal Status: Failed (the drive of the destination " + place +
                                   "/gone was unmounted or replaced during the job: nothing more was written to "
                                   "it, no report, checksum list or MHL)\n";
        const std::string txt = ReadFile(place + "/kept/Vanish_Reports/Vanish.txt");
        if (txt.find(status) == std::string::npos)
            problems += "the other drive's report does not say so: " + txt.substr(0, 400) + "; ";
        const std::string log = ReadFile(applicationDataFolder() + "/Logs/Mavrel.log");
        if (log.find("(Job ID: Vanish) The destination '" + place +
                     "/gone' no longer lies on the drive it was on when the job started") == std::string::npos)
            problems += "no log line names the drive; ";

        const std::string archives = applicationDataFolder() + "/Archives";
        std::string read;
        const auto tasks =
            ReadArchivedTasks(RunShell("find " + ShellQuoted(archives) + " -name Task.plist").value_or(""), &read);
        problems += read + CheckNothingClaimsVerified(tasks, {place + "/kept", archives}).problems;
        message = problems;
        return problems.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

struct RefusedDestinationRow
{
    const char* name;
    const char* alert;  // the driver's alert line up to its prompt
    const char* prompt; // with "@" for the refused destination
};

// Destinations that cannot take the copies are refused before the job is made, each alert naming the
// destination: a regular file, a read-only mount, and a volume without room for the card and the
// job's PDF report (with the clip's row and thumbnail) and MHL. Nothing is written, not even to the
// healthy destination beside it.
TEST_F(JobEndToEndDriverMount, DestinationsThatCannotTakeTheCopiesAreRefusedByName)
{
    const RefusedDestinationRow rows[] = {
        {"a regular file", "alert 38 error 250 ", "The destination '@' is not a folder."},
        {"a read-only mount", "alert 38 error 250 ",
         "Mavrel cannot write to the destination '@': it is read-only, or this account may not write there."},
        {"a volume without room", "alert 28 error 250 ",
         "The volume of '@' needs at least 6.71 MB of free space for this offload; it has 1.00 MB."},
    };
    for (const RefusedDestinationRow& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedTempDir temp;
        const std::string place = RealPath(temp.path());
        const std::string refused = place + "/refused";
        const auto body = [&](std::string& message) {
            FixtureGenerator(17).writeFile(place + "/CARD/A001.mov", 2 << 20);
            std::filesystem::create_directories(place + "/healthy");
            if (row.name == std::string("a regular file")) {
                WriteFile(refused, "not a folder");
            } else if (row.name == std::string("a read-only mount")) {
                std::filesystem::create_directories(refused);
                if (::mount(refused.c_str(), refused.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                    ::mount(nullptr, refused.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                    message = "bind mount: " + std::string(std::strerror(errno));
                    return false;
                }
            } else if (!MountTmpfs(refused, "1m", message)) {
                return false;
            }
            const std::string before = Listing(place);
            DriverProcess driver(
                {"--job-id", "Refused", "--source", place + "/CARD", "--dest", place + "/healthy", "--dest", refused});
            const int exit = driver.wait();
            std::string prompt = row.prompt;
            prompt.replace(prompt.find('@'), 1, refused);
            const size_t alert = driver.lines().find("\n" + std::string(row.alert));
            if (exit != 70 || alert == std::string::npos ||
                driver.lines().find("): " + prompt + "\n", alert) == std::string::npos)
                message += "exit " + std::to_string(exit) + ": " + driver.lines() + "; ";
            if (Listing(place) != before)
                message += "something was written; ";
            return message.empty();
        };
        MAVREL_IN_MOUNT_NAMESPACE(body);
    }
}

// The driver, run with the arguments, refused the job with alert 19 in the words (250, exit 70) and
// wrote nothing below the place: "" when so.
std::string RefusedAsGivenTwice(const std::vector<std::string>& arguments, const std::string& words,
                                const std::string& place)
{
    const std::string before = Listing(place);
    DriverProcess driver(arguments);
    const int exit = driver.wait();
    const std::string alert = "\nalert 19 error " + QvErrorCodeText(250) + ": " + words + "\n";
    std::string message;
    if (exit != 70 || driver.lines().find(alert) == std::string::npos ||
        driver.lines().find("job not created: 250 ") == std::string::npos)
        message += "exit " + std::to_string(exit) + ": " + driver.lines() + "; ";
    if (Listing(place) != before)
        message += "something was written; ";
    return message;
}

struct OneFolderRow
{
    const char* name;
    const char* second; // the second destination, beside "SSD" (and a healthy folder before both)
};

// One folder given as two destinations, by the same path, through a symbolic link or through a bind
// mount, is refused before the job is made, the alert naming both paths; nothing is written, not
// even to the healthy destination beside them.
TEST_F(JobEndToEndDriverMount, OneFolderGivenAsTwoDestinationsIsRefusedNamingBoth)
{
    const OneFolderRow rows[] = {
        {"the same path twice", "SSD"}, {"a symbolic link", "link"}, {"a bind mount", "bound"}};
    for (const OneFolderRow& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedTempDir temp;
        const std::string place = RealPath(temp.path());
        const auto body = [&](std::string& message) {
            WriteFile(place + "/CARD/A001.mov", "clip");
            for (const char* folder : {"healthy", "SSD", "bound"})
                std::filesystem::create_directories(place + "/" + folder);
            if (::symlink((place + "/SSD").c_str(), (place + "/link").c_str()) != 0 ||
                ::mount((place + "/SSD").c_str(), (place + "/bound").c_str(), nullptr, MS_BIND, nullptr) != 0) {
                message = "link or bind mount: " + std::string(std::strerror(errno));
                return false;
            }
            const std::string second = place + "/" + row.second;
            message = RefusedAsGivenTwice({"--job-id", "Twice", "--source", place + "/CARD", "--dest",
                                           place + "/healthy", "--dest", place + "/SSD", "--dest", second},
                                          "The destinations '" + place + "/SSD' and '" + second +
                                              "' are the same folder: it would receive one copy, not two. Remove "
                                              "one of them.",
                                          place);
            return message.empty();
        };
        MAVREL_IN_MOUNT_NAMESPACE(body);
    }
}

// One card given as two sources, through a bind mount or as a folder of it, is refused before the
// job is made, the alert naming both paths; nothing is written.
TEST_F(JobEndToEndDriverMount, OneCardGivenAsTwoSourcesIsRefusedNamingBoth)
{
    const std::pair<const char*, const char*> rows[] = {{"a bind mount", "bound"}, {"a folder of it", "CARD/DCIM"}};
    for (const auto& [name, second] : rows) {
        SCOPED_TRACE(name);
        ScopedTempDir temp;
        const std::string place = RealPath(temp.path());
        const auto body = [&](std::string& message) {
            WriteFile(place + "/CARD/DCIM/A001.mov", "clip");
            for (const char* folder : {"SSD", "bound"})
                std::filesystem::create_directories(place + "/" + folder);
            if (::mount((place + "/CARD").c_str(), (place + "/bound").c_str(), nullptr, MS_BIND, nullptr) != 0) {
                message = "bind mount: " + std::string(std::strerror(errno));
                return false;
            }
            const std::string other = place + "/" + second;
            const std::string words = std::string(name) == "a bind mount"
                                          ? "The sources '" + place + "/CARD' and '" + other +
                                                "' are the same: every file would be copied twice. Remove one of them."
                                          : "The source '" + other + "' lies inside the source '" + place +
                                                "/CARD': its files would be copied twice. Remove one of them.";
            message = RefusedAsGivenTwice(
                {"--job-id", "Twice", "--source", place + "/CARD", "--source", other, "--dest", place + "/SSD"}, words,
                place);
            return message.empty();
        };
        MAVREL_IN_MOUNT_NAMESPACE(body);
    }
}

struct ExitRow
{
    const char* name;
    bool archiveReadOnly; // the job cannot archive itself: its record and reports are missing
    int exit;
    const char* end;
};

TEST_F(JobEndToEndDriverMount, ExitStatusTellsAFinishedJobWithoutItsProof)
{
    const ExitRow rows[] = {
        {"everything written", false, 1, "end 1 finished error 0 clean-up 0\n"},
        {"the archive refused", true, 73, "end 1 finished error 0 clean-up 170 (a folder cannot be made or opened)\n"},
    };
    for (const ExitRow& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedTempDir place;
        const auto body = [&](std::string& message) {
            WriteFile(place / "CARD/A001.mov", "clip");
            std::filesystem::create_directories(place / "D");
            // No report: the clip work would need the archive folder too, and fail the job.
            message = WriteTemplate(0, false);
            if (!message.empty())
                return false;
            const std::string jobs = applicationDataFolder() + "/Archives/Jobs";
            std::filesystem::create_directories(jobs);
            if (row.archiveReadOnly &&
                (::mount(jobs.c_str(), jobs.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                 ::mount(nullptr, jobs.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)) {
                message = "bind mount: " + std::string(std::strerror(errno));
                return false;
            }
            DriverProcess driver({"--job-id", "Proof", "--source", place / "CARD", "--dest", place / "D"});
            const int exit = driver.wait();
            if (exit != row.exit || driver.lines().find(row.end) == std::string::npos)
                message = "exit " + std::to_string(exit) + ": " + driver.lines();
            return message.empty();
        };
        MAVREL_IN_MOUNT_NAMESPACE(body);
    }
}

// A process that may open only 64 files: thousands of small files to two and to four drives, their copies
// synced as they are written (the drives keep files in memory) or in batches (through the driver's
// file layer, which keeps no file in memory). The copy workers run, and the copies in the syncer's
// hands are held, only as far as the descriptors each task holds (its source, and its copy and the
// copy's folder on every drive) stay within the limit, so no open fails and the job finishes with
// every copy verified.
TEST_F(JobEndToEndDriverMount, AJobOfManySmallFilesFinishesWithinALowLimitOfOpenFiles)
{
    struct Row
    {
        int drives;
        bool batches;
        int files; // fewer where each sync is slowed
    };
    for (const Row row : {Row{2, false, 5000}, Row{4, false, 5000}, Row{4, true, 1500}}) {
        const int drives = row.drives;
        SCOPED_TRACE(std::to_string(drives) + " drives" + (row.batches ? ", synced in batches" : ""));
        ScopedTempDir temp;
        const std::string place = RealPath(temp.path());
        const auto body = [&](std::string& message) {
            if (!MountTmpfs(place, "256m", message))
                return false;
            FixtureGenerator generator(19);
            for (int index = 0; index < row.files; ++index)
                generator.writeFile(place + "/CARD/" + std::to_string(index % 10) + "/f" + std::to_string(index) +
                                        ".bin",
                                    static_cast<size_t>(index) * 37 % 2048);
            std::vector<std::string> arguments = {"--job-id", "Limit", "--source", place + "/CARD"};
            for (int drive = 1; drive <= drives; ++drive) {
                const std::string destination = place + "/D" + std::to_string(drive);
                std::filesystem::create_directories(destination);
                arguments.insert(arguments.end(), {"--dest", destination});
            }
            if (row.batches)
                arguments.insert(arguments.end(), {"--sync-delay-ms", "1"});
            message = WriteTemplate(0, false);
            if (!message.empty())
                return false;
            DriverProcess driver(arguments, 64);
            const int exit = driver.wait();
            if (exit != 1 || driver.lines().find("end 1 finished error 0 clean-up 0\n") == std::string::npos)
                message = "exit " + std::to_string(exit) + ": " + driver.lines().substr(0, 2000) + "; ";
            for (int drive = 1; drive <= drives; ++drive) {
                const std::string destination = place + "/D" + std::to_string(drive);
                if (!RunShell("diff -r " + ShellQuoted(place + "/CARD") + " " + ShellQuoted(destination + "/CARD")))
                    message += "the copies on " + destination + " differ from the card; ";
            }
            return message.empty();
        };
        MAVREL_IN_MOUNT_NAMESPACE(body);
    }
}

// Many small files to a healthy folder and to a drive that fills during the copy (taken up from
// outside once the copy has begun, so no check before the job can foresee it), with the PDF report,
// the checksum list and the MHL on. The job ends failed with the full drive's 281; the healthy
// folder still receives its PDF, list and MHL, each checked by a tool of its own, and Make Reports
// Again on the job's archive makes them again. Under the sanitizers fewer files, still enough for
// the PDF's rows of the failed copies to run over pages after its fonts forgot tens of thousands
// of texts.
TEST_F(JobEndToEndDriverMount, ADriveThatFillsLeavesTheHealthyFolderItsReportListAndMHL)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int kFiles = 10000;
#else
    constexpr int kFiles = 20000;
#endif
    // Room the drive keeps once it is taken up: a few thousand of the copies, none of the reports.
    constexpr uint64_t kRoomLeft = 12ull << 20;
    ScopedTempDir temp;
    const std::string place = RealPath(temp.path());
    const std::string card = place + "/card/CARD";
    const std::string healthy = place + "/healthy";
    const std::string full = place + "/full";
    const auto body = [&](std::string& message) {
        // The card and the healthy folder in memory, so the test waits on no disk. Every small file
        // takes a block of 4 KiB: the drive that fills has room for the card when the job starts.
        if (!MountTmpfs(place + "/card", "128m", message) || !MountTmpfs(healthy, "192m", message) ||
            !MountTmpfs(full, "160m", message))
            return false;
        FixtureGenerator generator(41);
        for (int index = 0; index < kFiles; ++index)
            generator.writeFile(card + "/DIR" + std::to_string(index / 1000) + "/F" + std::to_string(index) + ".bin",
                                size_t(index) * 409 % 4097);
        message = WriteUserTemplate([](QvTemplateRec& record) {
            record.checksumType = 0; // xxHash-64
            record.reportFormat = 1; // PDF
            record.checksumStorageOption = 1;
            record.generateMHLReport = true;
        });
        if (!message.empty())
            return false;

        DriverProcess driver({"--job-id", "Full", "--source", card, "--dest", healthy, "--dest", full});
        std::string line;
        if (!driver.readUntil("job ", &line) || !driver.readUntil("status 4 ")) {
            message = "the copy never started: " + driver.lines();
            return false;
        }
        const std::string uuid = line.substr(4);
        struct statvfs volume = {};
        const int filler = ::open((full + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (::statvfs(full.c_str(), &volume) != 0 || filler < 0 ||
            uint64_t(volume.f_bavail) * volume.f_frsize <= kRoomLeft) {
            message = "cannot take up the drive: " + std::string(std::strerror(errno));
            return false;
        }
        const int taken = ::posix_fallocate(filler, 0, off_t(uint64_t(volume.f_bavail) * volume.f_frsize - kRoomLeft));
        ::close(filler);
        if (taken != 0) {
            message = "cannot take up the drive: " + std::string(std::strerror(taken));
            return false;
        }
        const int exit = driver.wait();

        std::string problems;
        if (exit != 2 || driver.lines().find("\nend 2 errored error 281 ") == std::string::npos)
            problems += "exit " + std::to_string(exit) + ": " + driver.lines() + "; ";
        const std::string files = std::to_string(kFiles);
        // Every copy in the folder, checked by its list from inside the folder.
        if (RunShell("cd " + ShellQuoted(healthy) +
                     " && xxhsum -c --strict xxhash64ChecksumFile.xxhash64 | grep -c ': OK$'") != files)
            problems += "the folder's checksum list does not check every copy; ";
        const std::string mhl = healthy + "/Full.mhl";
        if (!RunShell("xmllint --noout " + ShellQuoted(mhl)) ||
            RunShell("xmllint --xpath 'count(//hash)' " + ShellQuoted(mhl)) != files)
            problems += "the folder's MHL is not read whole; ";
        const std::string pdf = healthy + "/Full_Reports/Full.pdf";
        if (RunShell("qpdf --check " + ShellQuoted(pdf) + " 2>&1")
                .value_or("")
                .find("No syntax or stream encoding errors") == std::string::npos)
            problems += "the folder's PDF does not pass qpdf; ";
        // Every file in its rows: the source path in both, each drive's copy, the failed copy's
        // hidden name.
        if (RunShell("pdftotext " + ShellQuoted(pdf) +
                     " - | tr -d ' \\n\\f' | grep -o 'F[0-9]*\\.bin' | sort | "
                     "uniq -c | awk '$1 >= 4' | wc -l") != files)
            problems += "the PDF does not show every file in its rows; ";

        // The drive that filled holds copies under their hidden names, and no report, list or MHL
        // cut short under its name.
        if (!RunShell("find " + ShellQuoted(full + "/CARD") + " -name '.*.partial' | grep -q ."))
            problems += "no copy failed on the full drive; ";
        const std::string cut = RunShell("find " + ShellQuoted(full) +
                                         " -maxdepth 2 \\( -name Full.pdf -o -name Full.mhl -o -name '*.xxhash64' \\)")
                                    .value_or("find failed");
        if (!cut.empty())
            problems += "the full drive holds " + cut + "; ";

        // Made again from the archive, as the archive window does: for the healthy folder the same
        // list, the same MHL but for the date it was made, and the same PDF.
        const std::string chosen = place + "/Chosen";
        std::filesystem::create_directories(chosen);
        DriverProcess again({"--make-reports-again", uuid, chosen});
        if (again.wait() != 0 || again.lines().find("reports made again: 0\n") == std::string::npos)
            problems += "reports not made again: " + again.lines() + "; ";
        const std::string made = chosen + "/Full_Reports";
        const auto same = [](const std::string& command, const std::string& first, const std::string& second) {
            const std::optional<std::string> one = RunShell(command + " " + ShellQuoted(first));
            return one && one == RunShell(command + " " + ShellQuoted(second));
        };
        if (!same("cat", made + "/healthy/xxhash64ChecksumFile.xxhash64", healthy + "/xxhash64ChecksumFile.xxhash64"))
            problems += "the checksum list made again differs from the folder's; ";
        if (!same("sed '/<creationdate>/d'", made + "/healthy/Full.mhl", mhl))
            problems += "the MHL made again differs from the folder's; ";
        if (!RunShell("cmp -s " + ShellQuoted(made + "/Full.pdf") + " " + ShellQuoted(pdf)))
            problems += "the PDF made again differs from the folder's; ";
        message = problems;
        return problems.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

struct FatPlace
{
    const char* name;
    bool fuse; // mounted through FUSE (fusefat) rather than the kernel's vfat
};

class JobEndToEndDriverFatMount : public JobEndToEndDriver, public ::testing::WithParamInterface<FatPlace>
{
};

// A card holding a clip of 4 GiB (a sparse file) and a FAT drive, the kernel's or FUSE's: the job is
// refused before anything is made, the alert naming the clip and the drive; nothing is written to
// the drive.
TEST_P(JobEndToEndDriverFatMount, AClipFatCannotHoldIsRefusedBeforeTheJob)
{
    const FatPlace fat = GetParam();
    if (!fat.fuse && ReadFile("/proc/filesystems").find("\tvfat\n") == std::string::npos)
        GTEST_SKIP() << "the kernel cannot mount vfat here";
    if (fat.fuse && ::access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "the kernel offers no FUSE here (/dev/fuse)";
    if (fat.fuse && !RunShell("command -v fusefat"))
        GTEST_SKIP() << "fusefat is missing (scripts/install-deps.sh installs it)";
    if (!RunShell("command -v mkfs.vfat"))
        GTEST_SKIP() << "mkfs.vfat is missing (scripts/install-deps.sh installs it)";
    ScopedTempDir temp;
    const std::string place = RealPath(temp.path());
    const std::string drive = place + "/FAT";
    const auto body = [&](std::string& message) {
        ::mkdir(drive.c_str(), 0755);
        const std::string image = ShellQuoted(place + "/fat.img");
        if (!RunShell("truncate -s 64M " + image + " && mkfs.vfat -F 32 " + image + " >/dev/null 2>&1")) {
            message = "mkfs.vfat failed";
            return false;
        }
        const std::string mount = fat.fuse ? "fusefat -o rw+ " + image + " " + ShellQuoted(drive) + " >/dev/null 2>&1"
                                           : "mount -o loop " + image + " " + ShellQuoted(drive) + " 2>/dev/null";
        if (!RunShell(mount)) {
            message = "cannot mount the image: " + mount;
            return false;
        }
        WriteFile(place + "/CARD/A001/small.mov", "small");
        WriteFile(place + "/CARD/A001/big.mov", "");
        if (::truncate((place + "/CARD/A001/big.mov").c_str(), off_t(4) << 30) != 0) {
            message = "truncate: " + std::string(std::strerror(errno));
            return false;
        }
        const std::string before = Listing(drive);
        DriverProcess driver({"--job-id", "Big", "--source", place + "/CARD", "--dest", drive});
        const int exit = driver.wait();
        const std::string alert = "\nalert 38 error " + QvErrorCodeText(250) + ": The file '" + place +
                                  "/CARD/A001/big.mov' (4.00 GB) is too large for the destination '" + drive +
                                  "': its file system (FAT) holds only files smaller than 4.00 GB.\n";
        if (exit != 70 || driver.lines().find(alert) == std::string::npos)
            message += "exit " + std::to_string(exit) + ": " + driver.lines() + "; ";
        if (Listing(drive) != before)
            message += "something was written to the drive: " + Listing(drive) + "; ";
        RunShell("umount " + ShellQuoted(drive));
        return message.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

INSTANTIATE_TEST_SUITE_P(Places, JobEndToEndDriverFatMount,
                         ::testing::Values(FatPlace{"vfat", false}, FatPlace{"fusefat", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mavrel::test
