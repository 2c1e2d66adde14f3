// The empty reservations an older build left under copies' final names: removed below a destination
// only where everything says so (an empty regular file, beside a hidden copy of exactly its name made
// by another job, not empty, written no later than the empty file was made); every other file, the
// hidden copies included, stays.

#include "jobcenter/engine/OldReservations.h"

#include "platform/FileIO.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mavrel::test {
namespace {

constexpr const char* kThisJob = "11111111-2222-3333-4444-555555555555";

// What sits under the copy's final name in each row; only an empty regular file can qualify for
// removal.
enum class AtTheName
{
    kEmptyFile,
    kFileWithBytes,
    kFolder,
    kLinkToAnEmptyFile,
};

struct Row
{
    const char* name;
    const char* folder; // below the destination
    AtTheName atTheName;
    // The hidden copy is named "." + name + this suffix, so the suffix carries the job UUID, an
    // optional "-2" style counter and the ".partial" ending.
    const char* hiddenSuffix; // after ".<name>"
    const char* hiddenBytes;
    // True sets the file at the name to 999999999, one second before the hidden copy's 1000000000;
    // false gives both the same second, which still counts as "no later than".
    bool madeBeforeTheCopy; // the file at the name is older than the hidden copy's last write
    bool removed;
};

// The first three rows are removed whatever the depth below the destination; each later row breaks
// exactly one condition: a lowercase UUID, an empty hidden copy, bytes at the name, this job's own
// UUID, a cut UUID, a ".tmp" ending, an older file, a folder or a symlink.
const Row kRows[] = {
    {"a.mov", "CARD/A", AtTheName::kEmptyFile, ".0A1B2C3D-4E5F-6789-ABCD-EF0123456789.partial", "copy", false, true},
    {"b.mov", "CARD/A", AtTheName::kEmptyFile, ".0A1B2C3D-4E5F-6789-ABCD-EF0123456789-2.partial", "copy", false, true},
    {"deep.mov", "OTHER/X/Y/Z", AtTheName::kEmptyFile, ".0A1B2C3D-4E5F-6789-ABCD-EF0123456789.partial", "copy", false,
     true},
    // Everything else stays.
    {"lower.mov", "CARD/A", AtTheName::kEmptyFile, ".0a1b2c3d-4e5f-6789-abcd-ef0123456789.partial", "copy", false,
     false},
    {"empty-copy.mov", "CARD/A", AtTheName::kEmptyFile, ".0A1B2C3D-4E5F-6789-ABCD-EF0123456789.partial", "", false,
     false},
    {"with-bytes.mov", "CARD/A", AtTheName::kFileWithBytes, ".0A1B2C3D-4E5F-6789-ABCD-EF0123456789.partial", "copy",
     false, false},
    {"this-job.mov", "CARD/A", AtTheName::kEmptyFile, ".11111111-2222-3333-4444-555555555555.partial", "copy", false,
     false},
    {"no-uuid.mov", "CARD/A", AtTheName::kEmptyFile, ".0A1B2C3D-4E5F-6789-ABCD.partial", "copy", false, false},
    {"no-partial.mov", "CARD/A", AtTheName::kEmptyFile, ".0A1B2C3D-4E5F-6789-ABCD-EF0123456789.tmp", "copy", false,
     false},
    {"older.mov", "CARD/A", AtTheName::kEmptyFile, ".0A1B2C3D-4E5F-6789-ABCD-EF0123456789.partial", "copy", true,
     false},
    {"folder.mov", "CARD/A", AtTheName::kFolder, ".0A1B2C3D-4E5F-6789-ABCD-EF0123456789.partial", "copy", false, false},
    {"link.mov", "CARD/A", AtTheName::kLinkToAnEmptyFile, ".0A1B2C3D-4E5F-6789-ABCD-EF0123456789.partial", "copy",
     false, false},
};

// Sets access and modification time to whole seconds; AT_SYMLINK_NOFOLLOW makes the link row time
// the link itself rather than its target.
void SetModificationTime(const std::string& path, time_t seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(EngineOldReservations, OnlyAnEmptyFileBesideItsWholeHiddenCopyIsRemoved)
{
    ScopedTempDir destination;
    // The symlink row's target, an empty regular file in the same folder; it must survive, so
    // following the link is never enough for removal.
    WriteFile(destination / "CARD/A/target", "");
    size_t expected = 0;
    for (const Row& row : kRows) {
        const std::string folder = destination / row.folder;
        const std::string atTheName = folder + "/" + row.name;
        const std::string hidden = folder + "/." + row.name + row.hiddenSuffix;
        WriteFile(hidden, row.hiddenBytes);
        SetModificationTime(hidden, 1000000000);
        switch (row.atTheName) {
        case AtTheName::kEmptyFile:
            WriteFile(atTheName, "");
            break;
        case AtTheName::kFileWithBytes:
            WriteFile(atTheName, "someone's");
            break;
        case AtTheName::kFolder:
            std::filesystem::create_directories(atTheName);
            break;
        case AtTheName::kLinkToAnEmptyFile:
            ASSERT_EQ(::symlink("target", atTheName.c_str()), 0);
            break;
        }
        SetModificationTime(atTheName, row.madeBeforeTheCopy ? 999999999 : 1000000000);
        // Counts the rows expected to go; with these rows that is 3.
        expected += row.removed ? 1 : 0;
    }

    std::vector<std::string> lines;
    // The call returns how many files it removed and hands each log line to the callback,
    // collected here for the checks below.
    EXPECT_EQ(QvRemoveOldReservations(destination.path(), kThisJob, QvFileIODefault(),
                                      [&](const std::string& line) { lines.push_back(line); }),
              expected);
    size_t logged = 0;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const std::string folder = destination / row.folder;
        const std::string atTheName = folder + "/" + row.name;
        const std::string hidden = folder + "/." + row.name + row.hiddenSuffix;
        struct stat info = {};
        // lstat, so the symlink row is judged by the link and not by its target.
        EXPECT_EQ(::lstat(atTheName.c_str(), &info) == 0, !row.removed);
        // Every hidden copy keeps its bytes, including those beside a removed file.
        EXPECT_EQ(ReadFile(hidden), row.hiddenBytes) << "the hidden copy was touched";
        const std::string line = "Removed the empty file '" + atTheName +
                                 "' that an earlier run left under the name of the copy '" + hidden + "'";
        for (const std::string& text : lines)
            logged += text == line ? 1 : 0;
    }
    // Each removal is logged once with both paths.
    EXPECT_EQ(logged, expected);
    // Nothing else is logged, so the kept rows produce no lines.
    EXPECT_EQ(lines.size(), expected);
    EXPECT_EQ(ReadFile(destination / "CARD/A/target"), "");
}

} // namespace
} // namespace mavrel::test
