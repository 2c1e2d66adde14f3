// The headless services object: data folder, archive folders, safe answers and log lines.

#include "foundation/HeadlessShellServices.h"
#include "foundation/QvPacket.h"

#include "support/PacketOwner.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>

using namespace mavrel::test;

namespace {

// Gives the permission bits of path, setuid, setgid and sticky included, or 0 when stat fails, so
// a missing path reads as having no permissions at all.
mode_t PermissionsOf(const std::string& path)
{
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// True only when stat succeeds and the entry is a directory; stat follows links, so a link to a
// directory also counts.
bool IsDirectory(const std::string& path)
{
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A headless object installed for the test, its log lines going to a file.
class HeadlessFixture : public ::testing::Test
{
protected:
    // Members are built in declaration order, so the temporary folder exists before the log file
    // is opened inside it, and the services object is handed a descriptor that is already open, in
    // append mode with mode 0600.
    HeadlessFixture()
        : fLogPath(fFolder / "stderr.log"),
          fDescriptor(open(fLogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)),
          fServices(std::make_shared<QvHeadlessShellServices>(fDescriptor)), fInstalled(fServices)
    {
    }
    // The body runs before any member is destroyed; the members then go in reverse order,
    // fInstalled first and fFolder last.
    ~HeadlessFixture() override { close(fDescriptor); }

    // Reads the whole log back; lines the services object writes land here because they go to
    // fDescriptor.
    std::string logged() const { return ReadFile(fLogPath); }

    ScopedTempDir fFolder;
    std::string fLogPath;
    int fDescriptor;
    std::shared_ptr<QvHeadlessShellServices> fServices;
    // The tests call free functions such as ApplicationDataFolder, Alert and QvLog and rely on
    // this member to have them answer through fServices.
    ScopedShellServices fInstalled;
};

using HeadlessShellServices = HeadlessFixture;

// Each case sets or unsets both variables, then checks that the data folder is
// XDG_DATA_HOME/Mavrel when XDG_DATA_HOME is absolute, otherwise HOME/.local/share/Mavrel when
// HOME is absolute, and that there is no folder when neither is.
TEST_F(HeadlessShellServices, DataFolderFollowsTheXdgRule)
{
    ScopedTempDir root;
    const std::string xdg = root / "xdg";
    const std::string home = root / "home";
    const std::string xdgWithSlash = xdg + "/";
    const std::string fromHome = home + "/.local/share/Mavrel";
    const struct
    {
        const char* name;
        const char* xdgDataHome; // null: unset
        const char* home;
        std::string expected; // "": none (176)
    } cases[] = {
        {"absolute XDG_DATA_HOME", xdg.c_str(), home.c_str(), xdg + "/Mavrel"},
        {"trailing slash", xdgWithSlash.c_str(), home.c_str(), xdg + "/Mavrel"},
        {"XDG_DATA_HOME unset", nullptr, home.c_str(), fromHome},
        {"XDG_DATA_HOME empty", "", home.c_str(), fromHome},
        {"XDG_DATA_HOME relative", "relative/data", home.c_str(), fromHome},
        {"XDG_DATA_HOME relative, HOME unset", "relative/data", nullptr, ""},
        {"both unset", nullptr, nullptr, ""},
        {"HOME empty", nullptr, "", ""},
        {"HOME relative", "", "home", ""},
    };
    for (const auto& testCase : cases) {
        // A null value unsets the variable, as the "unset" cases need.
        ScopedEnv xdgEnv("XDG_DATA_HOME", testCase.xdgDataHome);
        ScopedEnv homeEnv("HOME", testCase.home);
        // -99 is a value the call must overwrite; the exact code is checked afterwards, so a call
        // that left the error alone would fail.
        QvError error = -99;
        const char* folder = ApplicationDataFolder(&error);
        QvError archiveError = -99;
        char* archive = TopMavrelArchiveFolder(&archiveError);
        // An empty expected string marks the cases with no data folder: both calls return null and
        // each reports its own code, 176 for the data folder and 28 for the archive folder.
        if (testCase.expected.empty()) {
            EXPECT_EQ(folder, nullptr) << testCase.name;
            EXPECT_EQ(error, 176) << testCase.name;
            EXPECT_EQ(archive, nullptr) << testCase.name;
            EXPECT_EQ(archiveError, 28) << testCase.name;
        } else {
            ASSERT_NE(folder, nullptr) << testCase.name;
            // A const char* compared with a std::string compares the text, not the pointer.
            EXPECT_EQ(folder, testCase.expected) << testCase.name;
            EXPECT_EQ(error, 0) << testCase.name;
            EXPECT_TRUE(IsDirectory(folder)) << testCase.name;
            // Only the group and other bits are checked: nobody but the owner may have any access.
            EXPECT_EQ(PermissionsOf(folder) & 0077, 0u) << testCase.name; // made private
            ASSERT_NE(archive, nullptr) << testCase.name;
            // The trailing-slash case shows the slash is not doubled: xdg + "/" still gives xdg +
            // "/Mavrel/Archives".
            EXPECT_EQ(std::string(archive), testCase.expected + "/Archives") << testCase.name;
            EXPECT_TRUE(IsDirectory(archive)) << testCase.name;
        }
        // The archive text is the caller's to free, and free(nullptr) does nothing, so the failing
        // cases need no branch.
        free(archive);
    }
    // The folders made on the way are private too.
    EXPECT_EQ(PermissionsOf(xdg), 0700u);
    // The check reaches up to .local/share, not only the Mavrel folder beneath it, and it is exact
    // 0700 rather than the mask used at each case.
    EXPECT_EQ(PermissionsOf(home + "/.local/share"), 0700u);
}

// Two different failures: when the data folder itself cannot be made both calls fail (176, then
// 28), and when only the Archives entry is a file the archive call alone fails with 170.
TEST_F(HeadlessShellServices, FoldersThatCannotBeMadeAreReported)
{
    ScopedTempDir root;
    WriteFile(root / "file", "not a folder");
    {
        // The data folder would lie inside a regular file.
        ScopedEnv xdgEnv("XDG_DATA_HOME", (root / "file").c_str());
        QvError error = -99;
        EXPECT_EQ(ApplicationDataFolder(&error), nullptr);
        EXPECT_EQ(error, 176);
        // The same error variable is reused, so the archive call must replace the 176 left by the
        // first call with its own 28.
        EXPECT_EQ(TopMavrelArchiveFolder(&error), nullptr);
        EXPECT_EQ(error, 28);
    }
    {
        // The data folder exists but "Archives" is taken by a file.
        ScopedEnv xdgEnv("XDG_DATA_HOME", (root / "data").c_str());
        // WriteFile makes data/Mavrel on the way, so only the last step, Archives, is blocked.
        WriteFile(root / "data/Mavrel/Archives", "not a folder");
        QvError error = -99;
        EXPECT_EQ(TopMavrelArchiveFolder(&error), nullptr);
        EXPECT_EQ(error, 170);
    }
}

// The pointers differ while the text is equal, so each call hands out its own allocation that the
// caller must free; the expected path comes from XDG_DATA_HOME as the test run provides it.
TEST_F(HeadlessShellServices, ArchiveFolderIsANewCopyOnEveryCall)
{
    QvError error = -99;
    char* first = TopMavrelArchiveFolder(&error);
    char* second = TopMavrelArchiveFolder(&error);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_STREQ(first, second);
    EXPECT_EQ(std::string(first), std::string(getenv("XDG_DATA_HOME")) + "/Mavrel/Archives");
    free(first);
    free(second);
}

TEST_F(HeadlessShellServices, QuestionsGetTheSafeAnswersWithoutWaiting)
{
    QvError error = -99;
    // Permission is refused while the error is 0, so a refusal is not an error.
    EXPECT_FALSE(AskPermissionForType(208, "/media/A is a source and a destination", &error));
    EXPECT_EQ(error, 0);

    // The question goes back as the answer: rename this item to the proposed free path.
    QvPacketRec* question = QvPacketCreate(1, nullptr);
    // The answer is the question packet itself, now held by PacketOwner, so the test does not free
    // question separately.
    PacketOwner answer(WarnDuplicatesForJobWithUUID("JOB-UUID", question, &error));
    EXPECT_EQ(answer.get(), question);
    EXPECT_EQ(error, 0);
    // With no question there is nothing to hand back: null, and a nonzero error.
    EXPECT_EQ(WarnDuplicatesForJobWithUUID("JOB-UUID", nullptr, &error), nullptr);
    EXPECT_NE(error, 0);

    Alert(34, "Destination /media/DEST does not exist", 250); // returns at once
    EXPECT_EQ(NotifyJobFinishedWith(2, "Day 1", "JOB-UUID"), 0);
    RemovePathFromFileSystemStacks("/media/CARD");
    UpdateLogWindow("dropped text");
    // Fixed answers: archives may be cleaned up, no job is on display, no path is used in a
    // template, and the system info record is not null.
    EXPECT_TRUE(TopMavrelCanCleanUpArchives());
    EXPECT_FALSE(IsAnOnGoingJobDisplaying());
    EXPECT_FALSE(IsPathBeingUsedInTemplate("/media/DEST"));
    EXPECT_NE(TopMavrelGetSystemInfoRec(), nullptr);

    // Every answer leaves a line with what was asked; the log window's text is not logged.
    const std::string log = logged();
    // Each argument given above, the numbers 208, 34 and 250 included, must show up somewhere in
    // the log; "status 2" shows the job status is written with that word in front of it.
    for (const char* part : {"208", "/media/A is a source and a destination", "JOB-UUID", "34", "250",
                             "Destination /media/DEST does not exist", "Day 1", "status 2", "/media/CARD"})
        EXPECT_NE(log.find(part), std::string::npos) << part << " missing from:\n" << log;
    EXPECT_EQ(log.find("dropped text"), std::string::npos);
}

TEST_F(HeadlessShellServices, LogLineIsLocalTimeAndTheTextVerbatim)
{
    // A zone with a half-hour offset shows a wrong conversion at once.
    ScopedTimeZone zone("Asia/Kolkata");
    const time_t before = time(nullptr);
    // The text holds %d and %s but no arguments are passed; the check at 208 shows log() writes it
    // without formatting.
    fServices->log("copied 100%d of %s");
    // QvLog formats its arguments and reaches the same installed services, so its line goes to the
    // same file.
    QvLog("%s", "second line");
    fServices->log(""); // nothing
    const time_t after = time(nullptr);

    std::set<std::string> expectedTimes;
    // Every second from before to after is accepted, since a line may be stamped in any second the
    // calls spanned; date is run under the same zone for each one.
    for (time_t second = before; second <= after; ++second) {
        const auto text = RunShell("TZ=Asia/Kolkata date -d @" + std::to_string(second) + " '+%Y.%m.%d - %H:%M:%S'");
        ASSERT_TRUE(text);
        expectedTimes.insert(*text);
    }

    const std::string log = logged();
    const std::string firstText = ": copied 100%d of %s\n";
    const std::string secondText = ": second line\n";
    // 21 characters: "2023.11.14 - 22:13:20" has that length.
    const size_t timeLength = std::string("yyyy.MM.dd - HH:mm:ss").size();
    // The exact total, 2 × 21 plus both texts, proves there is no third line, no padding and
    // nothing at all from the empty message.
    ASSERT_EQ(log.size(), 2 * timeLength + firstText.size() + secondText.size()) << log;
    EXPECT_EQ(expectedTimes.count(log.substr(0, timeLength)), 1u) << log;
    EXPECT_EQ(log.substr(timeLength, firstText.size()), firstText);
    const std::string secondLine = log.substr(timeLength + firstText.size());
    EXPECT_EQ(expectedTimes.count(secondLine.substr(0, timeLength)), 1u) << log;
    EXPECT_EQ(secondLine.substr(timeLength), secondText);
}

} // namespace
