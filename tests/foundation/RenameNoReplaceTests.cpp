// A finished file takes its name without replacing anything, whichever way the file system allows:
// the no-replace flag, a hard link where the flag is refused, a check that the name is free and a
// plain rename where links are refused too. A name taken (also by a dangling link) stays as it was;
// a failure leaves the file where it was and nothing new beside it; and nothing stands under the
// name before the whole file is moved there.

#include "foundation/QvRenameNoReplace.h"

#include "support/FaultInjectingFileIO.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace mavrel::test {
namespace {

std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

enum class Taken
{
    kNothing,
    kFile,
    kDanglingLink, // a link to nothing: the name is taken, though following it finds nothing
};

struct Row
{
    const char* name;
    int flagError;    // renameNoReplace fails with this errno (0: the real call)
    int linkError;    // linkFile fails with this errno
    int checkError;   // the check of the name (statNameAt) fails with this errno
    int replaceError; // renameReplacing fails with this errno
    Taken taken;      // what is at the name already
    int result;       // 0 or the negative errno
    QvRenameMethod method;
};

const Row kRows[] = {
    {"Flag", 0, 0, 0, 0, Taken::kNothing, 0, QvRenameMethod::kNoReplaceFlag},
    {"FlagTaken", 0, 0, 0, 0, Taken::kFile, -EEXIST, QvRenameMethod::kNoReplaceFlag},
    {"LinkWhereTheFlagIsRefused", EINVAL, 0, 0, 0, Taken::kNothing, 0, QvRenameMethod::kHardLink},
    {"LinkTaken", EINVAL, 0, 0, 0, Taken::kFile, -EEXIST, QvRenameMethod::kHardLink},
    {"LinkWhereTheFlagIsUnknown", ENOSYS, 0, 0, 0, Taken::kNothing, 0, QvRenameMethod::kHardLink},
    {"CheckedWhereLinksAreNotPermitted", EINVAL, EPERM, 0, 0, Taken::kNothing, 0, QvRenameMethod::kCheckedRename},
    {"CheckedWhereLinksAreUnsupported", EINVAL, EOPNOTSUPP, 0, 0, Taken::kNothing, 0, QvRenameMethod::kCheckedRename},
    {"CheckedTaken", EINVAL, EPERM, 0, 0, Taken::kFile, -EEXIST, QvRenameMethod::kNoReplaceFlag},
    {"CheckedTakenByADanglingLink", EINVAL, EPERM, 0, 0, Taken::kDanglingLink, -EEXIST, QvRenameMethod::kNoReplaceFlag},
    // Failures of the move itself come back as they are.
    {"FlagFails", EACCES, 0, 0, 0, Taken::kNothing, -EACCES, QvRenameMethod::kNoReplaceFlag},
    {"LinkFails", EINVAL, EIO, 0, 0, Taken::kNothing, -EIO, QvRenameMethod::kNoReplaceFlag},
    {"CheckFails", EINVAL, EPERM, EACCES, 0, Taken::kNothing, -EACCES, QvRenameMethod::kNoReplaceFlag},
    {"RenameAfterTheCheckFails", EINVAL, EPERM, 0, EIO, Taken::kNothing, -EIO, QvRenameMethod::kNoReplaceFlag},
};

class RenameNoReplace : public ::testing::TestWithParam<Row>
{
};

TEST_P(RenameNoReplace, TakesTheNameOrLeavesEverythingAsItWas)
{
    const Row& row = GetParam();
    ScopedTempDir folder;
    const std::string from = folder / ".clip.mov.partial";
    const std::string to = folder / "clip.mov";
    WriteFile(from, "the whole copy");
    if (row.taken == Taken::kFile)
        WriteFile(to, "someone else's");
    if (row.taken == Taken::kDanglingLink) {
        ASSERT_EQ(::symlink("nowhere", to.c_str()), 0);
    }

    FaultInjectingFileIO io;
    for (const auto& [operation, error] :
         {std::pair{IOOperation::kRenameNoReplace, row.flagError}, std::pair{IOOperation::kLink, row.linkError},
          std::pair{IOOperation::kStatName, row.checkError},
          std::pair{IOOperation::kRenameReplacing, row.replaceError}}) {
        if (error == 0)
            continue;
        IOFault fault;
        fault.operation = operation;
        fault.error = error;
        io.addFault(fault);
    }
    // What stands in the folder the moment a plain rename is made: a kill then must leave nothing
    // under the name.
    std::optional<std::set<std::string>> beforeRename;
    IOFault watch;
    watch.operation = IOOperation::kRenameReplacing;
    watch.before = [&] { beforeRename = Names(folder.path()); };
    io.addFault(watch);
    // Failures are told by the result: the method is left as it was given.
    QvRenameMethod method = QvRenameMethod::kNoReplaceFlag;
    EXPECT_EQ(QvRenameNoReplace(io, from, to, &method), row.result);
    if (beforeRename) {
        EXPECT_EQ(*beforeRename, std::set<std::string>{".clip.mov.partial"});
    }
    // Only a name found free is renamed to.
    const bool linksRefused = row.linkError == EPERM || row.linkError == EOPNOTSUPP;
    EXPECT_EQ(beforeRename.has_value(), linksRefused && row.checkError == 0 && row.taken == Taken::kNothing);
    if (row.result == 0) {
        EXPECT_EQ(method, row.method);
        EXPECT_EQ(ReadFile(to), "the whole copy");
        EXPECT_EQ(Names(folder.path()), std::set<std::string>{"clip.mov"});
    } else {
        EXPECT_EQ(ReadFile(from), "the whole copy");
        if (row.taken == Taken::kNothing) {
            // Nothing is left behind under the name.
            EXPECT_EQ(Names(folder.path()), std::set<std::string>{".clip.mov.partial"});
        } else {
            EXPECT_EQ(Names(folder.path()), (std::set<std::string>{".clip.mov.partial", "clip.mov"}));
            if (row.taken == Taken::kFile) {
                EXPECT_EQ(ReadFile(to), "someone else's");
            } else {
                EXPECT_TRUE(std::filesystem::is_symlink(to));
            }
        }
    }
    EXPECT_TRUE(io.openDescriptors().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, RenameNoReplace, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Two processes name their own files to one name by a check and a plain rename, at once, round
// after round, with time between each one's check and its rename: one takes the name, the other is
// told it is taken and keeps its file; never both.
TEST(RenameNoReplaceProcesses, TwoProcessesNeverBothTakeOneName)
{
    constexpr int kRounds = 40;
    ScopedTempDir folder;
    const std::string name = folder / "clip.mov";
    struct Child
    {
        pid_t pid = -1;
        int go = -1;     // the parent's end: a byte starts a round
        int result = -1; // the parent's end: '0' named, 'E' taken, 'X' another failure
    };
    Child children[2];
    for (int index = 0; index < 2; ++index) {
        int go[2];
        int result[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(result), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(go[1]);
            ::close(result[0]);
            // The other child's ends stay with the parent: its child sees its end when the parent
            // closes them.
            for (int other = 0; other < index; ++other) {
                ::close(children[other].go);
                ::close(children[other].result);
            }
            FaultInjectingFileIO io;
            RefuseNoReplaceAndLinks(io);
            // The gap between the check and the rename, widened.
            IOFault gap;
            gap.operation = IOOperation::kRenameReplacing;
            gap.count = 0;
            gap.latency = std::chrono::milliseconds(2);
            io.addFault(gap);
            const std::string own = folder / (".clip.mov." + std::to_string(index));
            char byte = 0;
            for (int round = 0; ::read(go[0], &byte, 1) == 1; ++round) {
                WriteFile(own, std::to_string(index) + "/" + std::to_string(round));
                const int renamed = QvRenameNoReplace(io, own, name);
                const char answer = renamed == 0 ? '0' : renamed == -EEXIST ? 'E' : 'X';
                if (::write(result[1], &answer, 1) != 1)
                    break;
            }
            ::_exit(0);
        }
        ::close(go[0]);
        ::close(result[1]);
        children[index] = {pid, go[1], result[0]};
    }
    int bothNamed = 0;
    for (int round = 0; round < kRounds; ++round) {
        ::unlink(name.c_str());
        for (const Child& child : children)
            ASSERT_EQ(::write(child.go, "g", 1), 1);
        std::string answers;
        for (const Child& child : children) {
            char answer = 0;
            ASSERT_EQ(::read(child.result, &answer, 1), 1);
            answers += answer;
        }
        bothNamed += answers == "00" ? 1 : 0;
        ASSERT_TRUE(answers == "0E" || answers == "E0" || answers == "00") << "round " << round << ": " << answers;
        if (answers != "00") {
            const int winner = answers[0] == '0' ? 0 : 1;
            EXPECT_EQ(ReadFile(name), std::to_string(winner) + "/" + std::to_string(round)) << "round " << round;
            EXPECT_EQ(ReadFile(folder / (".clip.mov." + std::to_string(1 - winner))),
                      std::to_string(1 - winner) + "/" + std::to_string(round))
                << "the loser's file is kept";
        }
    }
    for (const Child& child : children) {
        ::close(child.go);
        ::close(child.result);
    }
    for (const Child& child : children) {
        int status = 0;
        EXPECT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    }
    EXPECT_EQ(bothNamed, 0) << "both processes were told they took the name";
}

} // namespace
} // namespace mavrel::test
