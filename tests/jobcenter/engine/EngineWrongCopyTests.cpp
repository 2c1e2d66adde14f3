// A copy its verification finds wrong or unreadable leaves the card's name: it is moved to a hidden
// name in its folder (the next free one, replacing nothing), the folder is synced after the move, and
// nothing is deleted. The other drive's copy keeps its name and its verification. A move or a sync
// that fails is logged and kept with the copy.

#include "jobcenter/support/EngineFixture.h"

#include "foundation/QvFileSystem.h"
#include "jobcenter/engine/JobTaskFile.h"
#include "jobcenter/engine/TemporaryCopyName.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>

namespace mavrel::test {
namespace {

constexpr uint64_t kSize = 100000;

struct WrongCopyRow
{
    const char* name;
    int32_t verificationType; // 1: sizes only
    bool flipped;             // the copy's first byte is flipped as it is written, the write reporting success
    // A fault of the verification phase (none when `pattern` is null), on a path below the rig's folder.
    IOOperation operation;
    const char* pattern;
    int error;
    std::optional<uint64_t> reportedSize;
    bool hiddenNameTaken; // a file lies at the first hidden name before the verification
    QvError expected;
    bool moved;        // the copy left its name
    int setAsideError; // the reason kept with the copy: a move or a folder sync that failed
};

const WrongCopyRow kRows[] = {
    {"ByteFlippedAsWritten", 0, true, IOOperation::kRead, nullptr, 0, {}, false, kQvChecksumMismatch, true, 0},
    {"UnreadableWhenReadBack",
     0,
     false,
     IOOperation::kRead,
     "/d2/CARD/f.bin",
     EIO,
     {},
     false,
     kQvTaskCopyReadBackFailed,
     true,
     0},
    {"EmptyWhenOpened", 0, false, IOOperation::kStatDescriptor, "/d2/CARD/f.bin", 0, 0, false, kQvTaskEmptyDestination,
     true, 0},
    {"SizeDiffersSizesOnly", 1, false, IOOperation::kStatPath, "/d2/CARD/f.bin", 0, kSize + 1, false,
     kQvTaskSizeMismatch, true, 0},
    {"HiddenNameTaken", 0, true, IOOperation::kRead, nullptr, 0, {}, true, kQvChecksumMismatch, true, 0},
    {"FolderSyncFails", 0, true, IOOperation::kSync, "/d2/CARD", EIO, {}, false, kQvChecksumMismatch, true, EIO},
    {"MoveRefused",
     0,
     true,
     IOOperation::kRenameNoReplace,
     "/d2/CARD/.f.bin.*.partial",
     EIO,
     {},
     false,
     kQvChecksumMismatch,
     false,
     EIO},
};

void PrintTo(const WrongCopyRow& row, std::ostream* out)
{
    *out << row.name;
}

// The card's file "src/CARD/f.bin" copied to d1 and d2, the copy on d2 with its first byte flipped
// as it is written (the write reporting success) when `flipped`. The bytes that copy holds; "" when
// the copy failed.
std::string CopyToTwoDrives(EngineRig& rig, uint64_t seed, bool flipped)
{
    std::string written = FixtureGenerator(seed).writeFile(rig.path("src/CARD/f.bin"), kSize);
    if (rig.addSource(rig.path("src/CARD"), {rig.path("d1"), rig.path("d2")}) != 0)
        return {};
    if (flipped) {
        IOFault flip;
        flip.operation = IOOperation::kWrite;
        flip.pattern = TemporaryCopyPattern(rig.path("d2/CARD/f.bin"));
        flip.flipFirstByte = true;
        rig.io().addFault(flip);
        written[0] = static_cast<char>(written[0] ^ 0xFF);
    }
    return rig.copy() == 0 ? written : std::string();
}

class EngineWrongCopy : public ::testing::TestWithParam<WrongCopyRow>
{
};

std::set<std::string> NamesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

bool LoggedWith(EngineRig& rig, const std::string& part)
{
    for (const std::string& line : rig.shell().loggedTexts())
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

TEST_P(EngineWrongCopy, LeavesTheCardsNameForAHiddenOne)
{
    const WrongCopyRow& row = GetParam();
    EngineRig rig;
    rig.templateRecord.verificationType = row.verificationType;
    const std::string source = rig.path("src/CARD/f.bin");
    const std::string written = CopyToTwoDrives(rig, 31, row.flipped);
    ASSERT_FALSE(written.empty());
    const std::string folder = rig.path("d2/CARD");
    const std::string finalCopy = folder + "/f.bin";
    ASSERT_EQ(ReadFile(finalCopy), written) << "the copy took its name with the bytes it was written with";

    // The next free hidden name takes the copy.
    const std::string uuid = rig.context().jobUUID();
    const std::string hiddenName = QvTemporaryCopyName("f.bin", uuid, row.hiddenNameTaken ? 1 : 0);
    const std::string hidden = folder + "/" + hiddenName;
    std::set<std::string> names = {hiddenName};
    if (row.hiddenNameTaken) {
        WriteFile(folder + "/" + QvTemporaryCopyName("f.bin", uuid, 0), "another file");
        names.insert(QvTemporaryCopyName("f.bin", uuid, 0));
    }
    rig.io().clearFaults();
    if (row.pattern != nullptr) {
        IOFault fault;
        fault.operation = row.operation;
        fault.pattern = rig.root() + row.pattern;
        fault.count = 0;
        fault.error = row.error;
        fault.reportedSize = row.reportedSize;
        rig.io().addFault(fault);
    }

    EXPECT_EQ(rig.verify(), row.expected);
    EXPECT_TRUE(rig.io().openDescriptors().empty());
    JobTask* task = rig.task(source);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->fTaskError.get(), row.expected);
    const std::vector<JobTaskPath*> copies = task->destinations();
    ASSERT_EQ(copies.size(), 2u);

    // The other drive's copy is verified under its name.
    EXPECT_EQ(copies[0]->copyError(), 0);
    EXPECT_TRUE(copies[0]->fVerified.load());
    EXPECT_FALSE(copies[0]->setAside());
    EXPECT_TRUE(SameFiles(source, rig.path("d1/CARD/f.bin")));

    // The wrong one: off its name where it could be moved, its bytes untouched, nothing deleted.
    EXPECT_EQ(copies[1]->copyError(), row.expected);
    EXPECT_FALSE(copies[1]->fVerified.load());
    EXPECT_TRUE(copies[1]->setAside());
    EXPECT_EQ(copies[1]->setAsideError(), row.setAsideError);
    EXPECT_EQ(copies[1]->path(), finalCopy);
    if (row.moved) {
        EXPECT_FALSE(PathExists(finalCopy));
        EXPECT_EQ(copies[1]->temporaryPath(), hidden);
        EXPECT_EQ(ReadFile(hidden), written);
        if (row.hiddenNameTaken) {
            EXPECT_EQ(ReadFile(folder + "/" + QvTemporaryCopyName("f.bin", uuid, 0)), "another file");
        }
        EXPECT_EQ(NamesIn(folder), names);
        // The folder is synced after the move.
        const std::vector<IOCall> moves = rig.io().calls(IOOperation::kRenameNoReplace, hidden);
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0].result, 0);
        bool syncedAfter = false;
        for (const IOCall& sync : rig.io().calls(IOOperation::kSync, folder))
            syncedAfter = syncedAfter || sync.start >= moves[0].end;
        EXPECT_TRUE(syncedAfter);
        EXPECT_TRUE(LoggedWith(rig, row.setAsideError == 0 ? "now lies under the hidden name '" + hidden + "'"
                                                           : "was moved to the hidden name '" + hidden +
                                                                 "', but its folder cannot be synced"));
    } else {
        EXPECT_EQ(ReadFile(finalCopy), written);
        EXPECT_EQ(copies[1]->temporaryPath(), "");
        EXPECT_EQ(NamesIn(folder), std::set<std::string>{"f.bin"});
        EXPECT_TRUE(LoggedWith(rig, "cannot be moved off its name: " + std::string(strerror(row.setAsideError)) +
                                        "; it stays under its name"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EngineWrongCopy, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Another program puts its own file under the copy's name (a plain rename over it, as a program
// naming its copies by a check and a rename may): the job never moves that file, whether it arrives
// before the copy is read back or between the job's look at the name and its move.
TEST(EngineWrongCopyForeign, AnotherProgramsFileUnderTheNameIsNeverMoved)
{
    struct Row
    {
        const char* name;
        IOOperation when; // the other program's file arrives just before this call
        const char* pattern;
        bool flipped;
    };
    for (const Row& row : {Row{"before the read-back", IOOperation::kOpenForVerify, "/d2/CARD/f.bin", false},
                           Row{"before the move", IOOperation::kRenameNoReplace, "/d2/CARD/.f.bin.*.partial", true}}) {
        SCOPED_TRACE(row.name);
        EngineRig rig;
        const std::string source = rig.path("src/CARD/f.bin");
        ASSERT_FALSE(CopyToTwoDrives(rig, 33, row.flipped).empty());
        const std::string folder = rig.path("d2/CARD");
        const std::string finalCopy = folder + "/f.bin";
        rig.io().clearFaults();
        // Of the source's size: only its bytes tell it apart.
        const std::string theirs(kSize, 'x');
        IOFault intruder;
        intruder.operation = row.when;
        intruder.pattern = rig.root() + row.pattern;
        intruder.before = [&] {
            WriteFile(folder + "/.theirs", theirs);
            ASSERT_EQ(::rename((folder + "/.theirs").c_str(), finalCopy.c_str()), 0);
        };
        rig.io().addFault(intruder);

        EXPECT_EQ(rig.verify(), kQvChecksumMismatch);
        JobTaskPath* copy = rig.task(source)->destinations().at(1);
        EXPECT_FALSE(copy->fVerified.load());
        EXPECT_EQ(copy->temporaryPath(), "");
        EXPECT_EQ(ReadFile(finalCopy), theirs);
        EXPECT_EQ(NamesIn(folder), std::set<std::string>{"f.bin"});
        EXPECT_TRUE(rig.io().calls(IOOperation::kRemove, folder + "/*").empty());
        EXPECT_TRUE(LoggedWith(rig, "so nothing is moved"));
        EXPECT_TRUE(SameFiles(source, rig.path("d1/CARD/f.bin")));
    }
}

// A source that cannot be read again for its integrity check is the card's fault: the copies,
// verified already, keep their names.
TEST(EngineWrongCopySource, ASourceThatFailsItsIntegrityCheckLeavesTheCopiesTheirNames)
{
    EngineRig rig;
    const std::string source = rig.path("src/CARD/f.bin");
    FixtureGenerator(37).writeFile(source, kSize);
    ASSERT_EQ(rig.addSource(rig.path("src/CARD"), {rig.path("d1"), rig.path("d2")}), 0);
    ASSERT_EQ(rig.copy(), 0);
    ASSERT_EQ(rig.verify(), 0);
    IOFault unreadable;
    unreadable.operation = IOOperation::kRead;
    unreadable.pattern = source;
    unreadable.count = 0;
    unreadable.error = EIO;
    rig.io().addFault(unreadable);
    EXPECT_EQ(rig.verify(kQvVerifySourceIntegrity), kQvTaskShortRead);
    for (JobTaskPath* copy : rig.task(source)->destinations()) {
        EXPECT_FALSE(copy->setAside()) << copy->path();
        EXPECT_EQ(copy->temporaryPath(), "") << copy->path();
        EXPECT_TRUE(SameFiles(source, copy->path())) << copy->path();
    }
}

// Where the run verifies by reading the copies back, a copy keeps its hidden name through the copy
// run and its verification: the copy found equal takes its name (the next automatic one when another
// file took it meanwhile), its folder synced after; the wrong one never takes it, and is told as a
// copy under a hidden name.
TEST(EngineNamesOnceVerified, OnlyACopyFoundEqualTakesItsName)
{
    EngineRig rig;
    rig.context().setCopiesNamedOnceVerified(true);
    const std::string source = rig.path("src/CARD/f.bin");
    const std::string bytes = FixtureGenerator(41).writeFile(source, kSize);
    ASSERT_EQ(rig.addSource(rig.path("src/CARD"), {rig.path("d1"), rig.path("d2")}), 0);
    IOFault flip;
    flip.operation = IOOperation::kWrite;
    flip.pattern = TemporaryCopyPattern(rig.path("d2/CARD/f.bin"));
    flip.flipFirstByte = true;
    rig.io().addFault(flip);
    ASSERT_EQ(rig.copy(), 0);
    const std::string uuid = rig.context().jobUUID();
    const std::string hiddenName = QvTemporaryCopyName("f.bin", uuid, 0);
    for (const char* folder : {"d1/CARD", "d2/CARD"})
        EXPECT_EQ(NamesIn(rig.path(folder)), std::set<std::string>{hiddenName}) << folder;
    // Another program takes the name on d1 meanwhile.
    WriteFile(rig.path("d1/CARD/f.bin"), "another program's file");
    rig.io().clearFaults();

    EXPECT_EQ(rig.verify(), kQvChecksumMismatch);
    EXPECT_TRUE(rig.io().openDescriptors().empty());
    const std::vector<JobTaskPath*> copies = rig.task(source)->destinations();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_TRUE(copies[0]->fVerified.load());
    EXPECT_EQ(copies[0]->path(), rig.path("d1/CARD/f_1.bin"));
    EXPECT_EQ(copies[0]->temporaryPath(), "");
    EXPECT_EQ(ReadFile(rig.path("d1/CARD/f_1.bin")), bytes);
    EXPECT_EQ(ReadFile(rig.path("d1/CARD/f.bin")), "another program's file");
    const std::vector<IOCall> named = rig.io().calls(IOOperation::kRenameNoReplace, rig.path("d1/CARD/f_1.bin"));
    ASSERT_EQ(named.size(), 1u);
    bool syncedAfter = false;
    for (const IOCall& sync : rig.io().calls(IOOperation::kSync, rig.path("d1/CARD")))
        syncedAfter = syncedAfter || sync.start >= named[0].end;
    EXPECT_TRUE(syncedAfter) << "the name was not put on the medium";

    const std::string hidden = rig.path("d2/CARD/" + hiddenName);
    EXPECT_EQ(copies[1]->copyError(), kQvChecksumMismatch);
    EXPECT_FALSE(copies[1]->fVerified.load());
    EXPECT_TRUE(copies[1]->setAside());
    EXPECT_EQ(copies[1]->temporaryPath(), hidden);
    EXPECT_EQ(NamesIn(rig.path("d2/CARD")), std::set<std::string>{hiddenName});
    EXPECT_TRUE(rig.io().calls(IOOperation::kRenameNoReplace, rig.path("d2/CARD/f.bin")).empty());
    EXPECT_TRUE(LoggedWith(rig, "now lies under the hidden name '" + hidden + "'"));
}

} // namespace
} // namespace mavrel::test
