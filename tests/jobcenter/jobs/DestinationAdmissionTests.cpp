// The arithmetic of a destination's room and the rules of the names it holds, on swept items made
// up here: the cases a real drive cannot show (a block size of 0, sizes at the top of the range, a
// folder shared by many items, the rules of every kind of FAT and exFAT mount).

#include "jobcenter/jobs/DestinationNameRules.h"
#include "jobcenter/jobs/DestinationSpace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// The largest 64-bit value; the cases below expect sums that pass it to stop at it, not wrap to a
// small figure.
constexpr uint64_t kMost = std::numeric_limits<uint64_t>::max();

// Differs from EmptyFolder only in its fifth field and in having a size, so the code under test
// tells a file from a folder by that field.
SourceInfo File(const std::string& path, const std::string& base, uint64_t size)
{
    return {path, kDefaultFileSystemKey, base, true, false, size};
}

SourceInfo EmptyFolder(const std::string& path, const std::string& base)
{
    return {path, kDefaultFileSystemKey, base, true, true, 0};
}

// The files and folders the job must create for a list of items; the base folder itself is never
// counted.
struct CountCase
{
    const char* name;
    SourceInfoList items;
    uint64_t files;
    uint64_t folders;
};

// Worked counts: the shared card yields folders /m/CARD and /m/CARD/A001, so 2; forty F folders
// plus CARD yield 41; the empty folder yields EMPTY and CARD but adds no file. A base of "/m" does
// not match "/mm", so base matching goes by whole path components.
TEST(DestinationSpace, CountsEveryFileAndEachFolderTheJobMakesOnce)
{
    const CountCase cases[] = {
        {"a file given as the source makes no folder", {File("/m/clip.mov", "/m", 5)}, 1, 0},
        {"a file below the root", {File("/clip.mov", "/", 5)}, 1, 0},
        {"folders shared by many files are made once",
         {File("/m/CARD/A001/a.mov", "/m", 1), File("/m/CARD/A001/b.mov", "/m", 1), File("/m/CARD/c.txt", "/m", 1)},
         3,
         2},
        {"forty folders of one file each",
         [] {
             // A braced list cannot loop, so this lambda builds the forty items in place.
             SourceInfoList items;
             for (int index = 0; index < 40; ++index)
                 items.push_back(File("/m/CARD/F" + std::to_string(index) + "/a.mov", "/m", 1));
             return items;
         }(),
         40, 41},
        {"an empty folder is made as itself", {EmptyFolder("/m/CARD/EMPTY", "/m"), File("/m/CARD/a", "/m", 0)}, 1, 2},
        {"two cards of one name are two folders", {File("/a/CARD/x", "/a", 1), File("/b/CARD/x", "/b", 1)}, 2, 2},
        {"an item outside its base makes no folder", {File("/elsewhere/x/y", "/m", 1)}, 1, 0},
        {"a base that is only a prefix of the name", {File("/mm/x/y", "/m", 1)}, 1, 0},
    };
    for (const CountCase& test : cases) {
        // Labels any failure with the case's name, since all cases share one loop.
        SCOPED_TRACE(test.name);
        const QvOffloadCounts counts = QvCountOffloadItems(test.items);
        EXPECT_EQ(counts.files, test.files);
        EXPECT_EQ(counts.folders, test.folders);
    }
}

// Sizes of the files, the folders to add, the allocation unit and the expected bytes taken.
struct BytesCase
{
    const char* name;
    std::vector<uint64_t> sizes;
    uint64_t folders;
    uint64_t unit;
    uint64_t taken;
};

// Each file rounds up to whole units and each folder takes one unit: 1, 4096 and 4097 bytes at
// 4096 give 4096 + 4096 + 8192. A 1000-byte file plus 41 folders at 1 MiB give 42 MiB. A unit of 0
// adds the plain sizes (4098) and ignores folders, while a unit of 1 counts each folder as a byte
// (4098 + 3).
TEST(DestinationSpace, BytesAreWholeUnitsForEachFileAndFolder)
{
    const BytesCase cases[] = {
        {"rounded up to the block", {1, 4096, 4097}, 0, 4096, 4096 + 4096 + 8192},
        {"an empty file takes no block", {0, 0}, 0, 4096, 0},
        {"a folder takes a cluster", {1000}, 41, 1 << 20, 42ull << 20},
        {"a unit of 0 counts bytes and no folder", {1, 4097}, 3, 0, 4098},
        {"a unit of 1 counts bytes", {1, 4097}, 3, 1, 4101},
        {"a file near the top of the range saturates", {kMost - 10}, 0, 4096, kMost},
        {"files that add up past the range saturate", {kMost / 2 + 1, kMost / 2 + 1}, 0, 1, kMost},
        {"folders past the range saturate", {}, kMost / 2, 4096, kMost},
    };
    for (const BytesCase& test : cases) {
        SCOPED_TRACE(test.name);
        SourceInfoList items;
        for (size_t index = 0; index < test.sizes.size(); ++index)
            items.push_back(File("/m/CARD/" + std::to_string(index), "/m", test.sizes[index]));
        // Folders come only from the third argument here, not from the items' paths.
        EXPECT_EQ(QvOffloadBytesTaken(items, test.folders, test.unit), test.taken);
    }
}

// The bytes taken, the counts, the copies on one volume, the volume's room, and which shortage is
// expected.
struct RoomCase
{
    const char* name;
    uint64_t taken;
    QvOffloadCounts counts;
    uint64_t copies;
    QvDestinationRoom room;
    QvDestinationShortOf shortOf;
};

// Bytes need a tenth more: 1000 bytes need 1100, and two copies need 2200, so 2199 is short. Each
// copy needs its files and folders plus kOwn entries. When the room's last two fields are 0,
// entries are not checked. When bytes and entries are both short, the result is kBytes. In the
// last case, bytes saturate at kMost and fit, but entries need kMost against kMost - 1.
TEST(DestinationSpace, AVolumeIsShortOfBytesOrOfFileEntries)
{
    constexpr uint64_t kOwn = kQvJobOwnEntriesPerDestination;
    const RoomCase cases[] = {
        {"bytes and their margin fit exactly", 1000, {1, 0}, 1, {1100, 0, 0}, QvDestinationShortOf::kNothing},
        {"a byte short", 1000, {1, 0}, 1, {1099, 0, 0}, QvDestinationShortOf::kBytes},
        {"two copies on the volume", 1000, {1, 0}, 2, {2199, 0, 0}, QvDestinationShortOf::kBytes},
        {"no entries counted where the file system has none",
         1000,
         {5000, 1},
         1,
         {1100, 0, 0},
         QvDestinationShortOf::kNothing},
        {"entries fit exactly", 1000, {5000, 1}, 1, {1100, 10000, 5001 + kOwn}, QvDestinationShortOf::kNothing},
        {"an entry short", 1000, {5000, 1}, 1, {1100, 10000, 5000 + kOwn}, QvDestinationShortOf::kEntries},
        {"entries for each copy",
         1000,
         {5000, 1},
         2,
         {2200, 20000, 2 * (5001 + kOwn) - 1},
         QvDestinationShortOf::kEntries},
        {"bytes are told before entries", 1000, {5000, 1}, 1, {1099, 10000, 0}, QvDestinationShortOf::kBytes},
        {"copies past the range need everything",
         kMost / 2,
         {kMost / 2, kMost / 2},
         3,
         {kMost, 1, kMost - 1},
         QvDestinationShortOf::kEntries},
    };
    for (const RoomCase& test : cases) {
        SCOPED_TRACE(test.name);
        const QvDestinationNeed need = QvDestinationNeedFor(test.taken, test.counts, test.copies);
        EXPECT_EQ(QvDestinationShortfall(need, test.room), test.shortOf);
    }
    // Saturated, never wrapped to a small figure.
    const QvDestinationNeed huge = QvDestinationNeedFor(kMost / 2, {kMost / 2, kMost / 2}, 3);
    EXPECT_EQ(huge.bytes, kMost);
    EXPECT_EQ(huge.entries, kMost);
}

// A mount's type and device as the mount table gives them.
struct MountRulesCase
{
    const char* type;
    const char* device;
    const char* fileSystem; // "" for none
    bool plainAsciiOnly;
};

// The device only matters for fuseblk: an ext4 mount with an exfat device gets no rules. Only
// fuse.fusefat is limited to plain ASCII.
TEST(DestinationNameRules, FatAndExfatMountsOfEveryKindHaveRules)
{
    const MountRulesCase cases[] = {
        {"vfat", "", "FAT", false},        {"msdos", "", "FAT", false},
        {"exfat", "", "exFAT", false},     {"fuseblk", "exfat", "exFAT", false},
        {"fuseblk", "vfat", "FAT", false}, {"fuse.fusefat", "", "FAT", true},
        {"fuseblk", "ntfs", "", false},    {"fuseblk", "", "", false},
        {"ext4", "exfat", "", false},      {"tmpfs", "", "", false},
    };
    for (const MountRulesCase& test : cases) {
        SCOPED_TRACE(std::string(test.type) + " " + test.device);
        const std::optional<QvNameRules> rules = QvNameRulesForMount(test.type, test.device);
        // Rules must exist exactly when a file system name is expected.
        ASSERT_EQ(rules.has_value(), test.fileSystem[0] != '\0');
        if (rules) {
            EXPECT_EQ(rules->fileSystem, test.fileSystem);
            EXPECT_EQ(rules->plainAsciiOnly, test.plainAsciiOnly);
        }
    }
}

struct NameCase
{
    std::string name;
    bool plainAsciiOnly;
    const char* words; // "" when the name is held
};

// Each refused character is listed once, in the order it first appears: "a?b:c?d" gives '?' then
// ':'. Control characters appear as U+ codes between the marks the cases show. A trailing dot or
// space is accepted. DEL and non-ASCII bytes pass unless plainAsciiOnly is set; then valid UTF-8
// is quoted as itself and a stray byte is shown in hex.
TEST(DestinationNameRules, RefusedCharactersAreToldOnceEachAndCodesForWhatIsNoText)
{
    const NameCase cases[] = {
        {"A001C001.mov", false, ""},
        {"trailing. ", false, ""},
        {"caf\xC3\xA9.mov", false, ""},
        {"a:b.mov", false, "':'"},
        {"a?b:c?d*e\"f<g>h|i\\j", false, "'?', ':', '*', '\"', '<', '>', '|', '\\'"},
        {"tab\there", false, "\xE2\x9F\xA8U+0009\xE2\x9F\xA9"},
        {std::string("a\x01") + "b\x1F", false, "\xE2\x9F\xA8U+0001\xE2\x9F\xA9, \xE2\x9F\xA8U+001F\xE2\x9F\xA9"},
        {"del\x7F", false, ""},
        // FUSE's FAT driver holds plain ASCII only.
        {"caf\xC3\xA9.mov", true, "'\xC3\xA9'"},
        {"del\x7F", true, "\xE2\x9F\xA8U+007F\xE2\x9F\xA9"},
        {"byte\xE9", true,
         "\xE2\x9F\xA8"
         "0xE9\xE2\x9F\xA9"},
        {"byte\xE9", false, ""},
    };
    for (const NameCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Built directly, so only plainAsciiOnly varies between cases.
        const QvNameRules rules{"FAT", test.plainAsciiOnly};
        EXPECT_EQ(QvRefusedCharactersText(QvRefusedCharacters(test.name, rules)), test.words);
    }
}

// Both files under A:1 give one entry, cut at the first refused component. The expected list is in
// path order, not input order: e* comes before ok/c|d. /x:y lies above the base, so it is not
// checked.
TEST(DestinationNameRules, EachRefusedNameIsFoundOnceUpToItsFirstRefusedPart)
{
    const SourceInfoList items = {
        File("/m/CARD/A:1/a.mov", "/m", 1),
        File("/m/CARD/A:1/b?.mov", "/m", 1),
        File("/m/CARD/ok/c|d", "/m", 1),
        File("/m/CARD/ok/fine.mov", "/m", 1),
        EmptyFolder("/m/CARD/e*", "/m"),
        // The folders above the base keep no name at the destination.
        File("/x:y/CARD/z.mov", "/x:y", 1),
    };
    const std::vector<std::string_view> refused = QvPathsWithRefusedNames(items, {"exFAT", false});
    EXPECT_EQ(refused, (std::vector<std::string_view>{"/m/CARD/A:1", "/m/CARD/e*", "/m/CARD/ok/c|d"}));
}

} // namespace
