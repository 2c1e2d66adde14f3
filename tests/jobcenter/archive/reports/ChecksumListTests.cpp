// The checksum list against the reference tools: every line is "<checksum> TAB <path> LF" (two
// spaces for xxHash-64) and is checked as written by the tool that reads the type's lists; exactly
// the verified copies are listed, never an unverified or corrupt one.

#include "foundation/QvFileSystem.h"
#include "jobcenter/archive/JobArchive.h"
#include "jobcenter/support/ReportTestBase.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <sstream>

namespace mavrel::test {
namespace {

// One row per checksum type: the value the template stores, the name used for both the list's file
// name and its extension, the command that prints a reference hash, the command that checks a
// whole list, and the text between checksum and path.
struct ChecksumCase
{
    int32_t type;
    const char* shortName;
    const char* tool; // prints "<hash>  <path>"
    // Reads the list as it is written and checks every line.
    const char* checker;
    // Two spaces for xxhash64 and a TAB for the others; ParseLines splits every line at its first
    // occurrence.
    const char* separator;
};

// Names the case in test listings (instead of its bytes, which hold pointers).
void PrintTo(const ChecksumCase& test, std::ostream* stream)
{
    *stream << test.shortName;
}

class ChecksumListTest : public ReportTestBase, public ::testing::WithParamInterface<ChecksumCase>
{
};

// Splits at the first separator, so a path that itself holds the separator stays whole:
// "abc\tA001/clip a.mov" gives path "A001/clip a.mov", checksum "abc". A line without the
// separator fails the test and is skipped.
std::map<std::string, std::string> ParseLines(const std::string& text, const std::string& separator)
{
    std::map<std::string, std::string> lines; // path -> checksum
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        const size_t at = line.find(separator);
        EXPECT_NE(at, std::string::npos) << line;
        if (at == std::string::npos)
            continue;
        // emplace keeps the first entry, so a path listed twice fails here.
        EXPECT_TRUE(lines.emplace(line.substr(at + separator.size()), line.substr(0, at)).second) << "twice: " << line;
    }
    return lines;
}

TEST_P(ChecksumListTest, ListsExactlyTheVerifiedCopiesWithCheckableChecksums)
{
    const ChecksumCase& param = GetParam();
    FixtureJob job;
    job.templateRec.checksumType = param.type;
    // Option 2 also writes one list per output folder, checked at the end of the test.
    job.templateRec.checksumStorageOption = 2;
    // The nested destination checks that lists hold paths below a subfolder too.
    job.destinations = {"Destination 1", "Destination 2", "Deep/Destination 3"};
    // Of the eight tasks, only 0, 1 and 6 are listed for every destination, and 7 for destinations
    // 0 and 2; the folder, the copy still verifying, the corrupt copy and the uncopied file must
    // not appear.
    job.tasks.resize(8);
    job.tasks[0].relativePath = "A001/clip a.mov";
    job.tasks[0].size = 5000;
    // Spaces, "&" and angle brackets reach the shell only through Quoted and must survive the
    // checker's parsing.
    job.tasks[1].relativePath = "A001/nested/b & <c>.bin";
    job.tasks[1].size = 1;
    job.tasks[2].relativePath = "A001";
    job.tasks[2].folder = true;
    job.tasks[3].relativePath = "still verifying.bin";
    job.tasks[3].subTaskState = 3;
    job.tasks[4].relativePath = "corrupt.bin";
    job.tasks[4].corruptDestination = 1;
    job.tasks[4].error = 89;
    job.tasks[5].relativePath = "never copied.bin";
    job.tasks[5].subTaskState = 0;
    job.tasks[5].copied = false;
    job.tasks[6].relativePath = "sizes only.bin";
    // A copy whose destination checksums are off is still expected in the list.
    job.tasks[6].destinationChecksums = false;
    // The second drive failed under this copy: the two others are verified on their own.
    job.tasks[7].relativePath = "one drive failed.bin";
    job.tasks[7].subTaskState = 3;
    job.tasks[7].error = 281;
    job.tasks[7].corruptDestination = 1;
    // Only the middle copy failed, so copies 0 and 2 of this task are expected.
    job.tasks[7].copyStates = {4, 2, 4};
    job.tasks[7].copyErrors = {0, 281, 0};
    const BuiltArchive built = build(job);

    // Starting at -1 makes the next assertion prove that the constructor wrote the code.
    QvError code = -1;
    JobArchive archive(built.folder.c_str(), &code);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(archive.generateReport(kQvReportFormatChecksumList, built.destinationFolders), 0);

    // For md5 this is "md5ChecksumFile.md5".
    const std::string name = std::string(param.shortName) + "ChecksumFile." + param.shortName;
    const std::string report = ReadFile(built.folder + "/reports/" + name);
    const std::map<std::string, std::string> lines = ParseLines(report, param.separator);

    std::set<std::string> expected;
    for (size_t task : {0u, 1u, 6u})
        expected.insert(built.destinationPaths[task].begin(), built.destinationPaths[task].end());
    expected.insert(built.destinationPaths[7][0]);
    expected.insert(built.destinationPaths[7][2]);
    std::set<std::string> listed;
    for (const auto& [path, checksum] : lines)
        listed.insert(path);
    // Equality of the sets catches both a missing copy and an extra one.
    EXPECT_EQ(listed, expected);

    for (const auto& [path, checksum] : lines) {
        const std::optional<std::string> reference =
            RunShell(std::string(param.tool) + " " + Quoted(path) + " 2>/dev/null");
        ASSERT_TRUE(reference.has_value()) << path;
        // The tool prints "<hash>  <path>", so the text up to the first space is the hash to
        // compare.
        EXPECT_EQ(checksum, reference->substr(0, reference->find(' '))) << path;
    }
    // Storage option 2: in "ChecksumFiles" of every output folder, the lines of that folder's copies.
    for (size_t folder = 0; folder < built.destinationFolders.size(); ++folder) {
        // A folder owns the expected paths that sit at its own index in a task's destination
        // paths; for task 7, folder 1 owns nothing.
        std::set<std::string> own;
        for (const std::string& path : expected)
            for (const std::vector<std::string>& copies : built.destinationPaths)
                if (copies.size() > folder && copies[folder] == path)
                    own.insert(path);
        std::set<std::string> ownListed;
        const std::string list = built.destinationFolders[folder] + "/ChecksumFiles/" + name;
        for (const auto& [path, checksum] : ParseLines(ReadFile(list), param.separator)) {
            ownListed.insert(path);
            const auto whole = lines.find(path);
            // Every line of a folder's list must carry the same checksum as in the archive's whole
            // list.
            EXPECT_TRUE(whole != lines.end() && whole->second == checksum) << path;
        }
        EXPECT_EQ(ownListed, own) << built.destinationFolders[folder];
        // The tool that reads this type's lists reads every line as it stands.
        const std::optional<std::string> checked =
            RunShell(std::string(param.checker) + " " + Quoted(list) + " 2>&1 | grep -c ': OK$'");
        // grep -c counts only lines ending in ": OK"; when the shell gives no value, the fallback
        // text can never equal the count.
        EXPECT_EQ(checked.value_or("the check failed"), std::to_string(own.size())) << list;
    }
}

// The name generator labels each instance by its short name, such as "md5".
INSTANTIATE_TEST_SUITE_P(EveryType, ChecksumListTest,
                         ::testing::Values(ChecksumCase{0, "xxhash64", "xxhsum -H1", "xxhsum -c --strict", "  "},
                                           ChecksumCase{1, "md5", "md5sum", "md5sum -c --strict", "\t"},
                                           ChecksumCase{2, "sha1", "sha1sum", "sha1sum -c --strict", "\t"},
                                           ChecksumCase{3, "sha256", "sha256sum", "sha256sum -c --strict", "\t"},
                                           ChecksumCase{4, "sha512", "sha512sum", "sha512sum -c --strict", "\t"}),
                         [](const ::testing::TestParamInfo<ChecksumCase>& info) {
                             return std::string(info.param.shortName);
                         });

class ChecksumListPlacesTest : public ReportTestBase
{
};

// With no tasks, option 1 puts the list straight into the destination folder under its fixed name,
// and it is empty.
TEST_F(ChecksumListPlacesTest, NoTasksGiveAnEmptyListBesideTheFolderAndOptionZeroCopiesNothing)
{
    FixtureJob job;
    job.templateRec.checksumType = 1;
    job.templateRec.checksumStorageOption = 1;
    job.templateRec.reportCustomName = "custom"; // the checksum list keeps its own name
    BuiltArchive built = build(job);
    QvError code = -1;
    JobArchive archive(built.folder.c_str(), &code);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(archive.generateReport(kQvReportFormatChecksumList, built.destinationFolders), 0);
    EXPECT_EQ(ReadFile(built.destinationFolders[0] + "/md5ChecksumFile.md5"), "");

    FixtureJob other = job;
    // A different uuid and destination give this second job its own archive and folder.
    other.uuid = "5A1E0C4D-0000-4000-8000-000000000002";
    other.destinations = {"Elsewhere"};
    other.templateRec.checksumStorageOption = 0;
    built = build(other);
    JobArchive second(built.folder.c_str(), &code);
    ASSERT_EQ(second.generateReport(kQvReportFormatChecksumList, built.destinationFolders), 0);
    EXPECT_TRUE(IsFile((built.folder + "/reports/md5ChecksumFile.md5").c_str()));
    // "ls -A" counts hidden entries too, so "0" means option 0 wrote nothing at all into the
    // destination.
    EXPECT_EQ(*RunShell("ls -A " + Quoted(built.destinationFolders[0]) + " | wc -l"), "0");
}

} // namespace
} // namespace mavrel::test
