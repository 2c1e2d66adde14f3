// A finished file takes its name without replacing anything, whichever way the file system allows:
// the no-replace flag, a hard link where the flag is refused, a check that the name is free and a
// plain rename where links are refused too. A name taken (also by a dangling link) stays as it was;
// a failure leaves the file where it was and nothing new beside it; and nothing stands under the
// name before the whole file is moved there.

#include "foundation/QvRenameNoReplace.h"

#include "support/FaultInjectingFileIO.h"
#include "support/FolderLockHolder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

// The gap between a name's check and its plain rename, widened.
void WidenTheGapBeforeEachRename(FaultInjectingFileIO& io, std::chrono::microseconds gap)
{
    IOFault fault;
    fault.operation = IOOperation::kRenameReplacing;
    fault.count = 0;
    fault.latency = gap;
    io.addFault(fault);
}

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
            WidenTheGapBeforeEachRename(io, std::chrono::milliseconds(2));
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

// Another program holds one folder (a shared flock, as any reader may take): a name taken there by a
// check and a plain rename waits for it, and meanwhile a name in another folder is taken; once the
// folder is let go, the waiting name is taken too.
TEST(RenameNoReplaceHeldFolder, ANameInAnotherFolderDoesNotWaitForAHeldOne)
{
    ScopedTempDir place;
    const std::string held = place / "held";
    const std::string other = place / "other";
    std::filesystem::create_directories(held);
    std::filesystem::create_directories(other);
    WriteFile(held + "/.a.partial", "a");
    WriteFile(other + "/.b.partial", "b");
    FolderLockHolder holder;
    ASSERT_EQ(holder.hold(held), 0);
    FaultInjectingFileIO io;
    RefuseNoReplaceAndLinks(io);

    std::atomic<int> heldResult{1};
    std::atomic<bool> heldDone{false};
    std::thread waiting([&] {
        QvFolderLockWait wait;
        wait.patience = std::chrono::minutes(2);
        heldResult = QvRenameNoReplace(io, held + "/.a.partial", held + "/a", nullptr, wait);
        heldDone = true;
    });
    // Its folder opened for the lock: from here on it waits for the folder (a lock of the whole
    // program, as there once was, is held by then).
    ASSERT_TRUE(PollUntil([&] { return !io.calls(IOOperation::kOpenFolder, held).empty(); }, std::chrono::seconds(30)));
    std::atomic<int> otherResult{1};
    std::atomic<bool> otherDone{false};
    std::thread naming([&] {
        otherResult = QvRenameNoReplace(io, other + "/.b.partial", other + "/b");
        otherDone = true;
    });
    // Generous: a name that does not wait takes a few calls; one that waits never comes while the
    // folder is held.
    EXPECT_TRUE(PollUntil([&] { return otherDone.load(); }, std::chrono::seconds(30)))
        << "the name in the other folder waited for the held folder";
    EXPECT_FALSE(heldDone.load()) << "the held folder was named in";
    holder.release();
    naming.join();
    waiting.join();
    EXPECT_EQ(otherResult.load(), 0);
    EXPECT_EQ(heldResult.load(), 0);
    EXPECT_EQ(ReadFile(other + "/b"), "b");
    EXPECT_EQ(ReadFile(held + "/a"), "a");
    EXPECT_TRUE(io.openDescriptors().empty());
}

// A folder another program holds is waited for only as the caller says: up to the patience, until a
// cancel, or not at all; nothing is moved and nothing made under the name.
TEST(RenameNoReplaceHeldFolder, AHeldFolderIsWaitedForOnlyUntilThePatienceOrACancel)
{
    struct Row
    {
        const char* name;
        bool held;
        std::chrono::milliseconds patience;
        bool tryOnly;
        int cancelAtAsk; // the cancel answers true from this ask on (0: never cancelled)
        int result;
    };
    const Row rows[] = {
        {"held for the whole patience", true, std::chrono::milliseconds(200), false, 0, -EWOULDBLOCK},
        {"cancelled while waiting", true, std::chrono::minutes(2), false, 3, -ECANCELED},
        {"tried only", true, std::chrono::minutes(2), true, 0, -EBUSY},
        {"tried only, cancelled", true, std::chrono::minutes(2), true, 1, -ECANCELED},
        {"tried only, free", false, std::chrono::minutes(2), true, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedTempDir folder;
        const std::string from = folder / ".clip.mov.partial";
        const std::string to = folder / "clip.mov";
        WriteFile(from, "the whole copy");
        FolderLockHolder holder;
        if (row.held) {
            ASSERT_EQ(holder.hold(folder.path()), 0);
        }
        FaultInjectingFileIO io;
        RefuseNoReplaceAndLinks(io);
        std::atomic<int> asked{0};
        QvFolderLockWait wait;
        wait.patience = row.patience;
        wait.tryOnly = row.tryOnly;
        wait.cancelled = [&] { return ++asked >= row.cancelAtAsk && row.cancelAtAsk > 0; };
        std::atomic<int> result{1};
        std::atomic<bool> done{false};
        std::thread naming([&] {
            result = QvRenameNoReplace(io, from, to, nullptr, wait);
            done = true;
        });
        // Generous beside the longest patience of a row that ends by itself (0.2 s); a wait that
        // never ends is ended by letting the folder go.
        EXPECT_TRUE(PollUntil([&] { return done.load(); }, std::chrono::seconds(30))) << "still waiting";
        holder.release();
        naming.join();
        EXPECT_EQ(result.load(), row.result);
        if (row.result == 0) {
            EXPECT_EQ(Names(folder.path()), std::set<std::string>{"clip.mov"});
        } else {
            EXPECT_EQ(Names(folder.path()), std::set<std::string>{".clip.mov.partial"});
            EXPECT_TRUE(io.calls(IOOperation::kStatName).empty());
        }
        if (!row.held) {
            EXPECT_EQ(asked.load(), 0) << "a cancel keeps no free folder from being named in";
        }
        if (row.cancelAtAsk > 1) {
            EXPECT_EQ(asked.load(), row.cancelAtAsk) << "the cancel is asked again while the folder stays held";
        }
        EXPECT_TRUE(io.openDescriptors().empty());
    }
}

// Threads naming their files in two folders, through one descriptor of each (as a job's copies
// share their folder's), every thread trying each name in turn, where names are taken by a check and
// a plain rename (a lock on that descriptor would not keep the threads of one process apart): each
// name is taken by exactly one file, and every other file is left where it was.
TEST(RenameNoReplaceConcurrency, ThreadsSharingAFolderDescriptorNeverBothTakeOneName)
{
    constexpr int kThreads = 6;
    constexpr int kNames = 12;
    ScopedTempDir place;
    FaultInjectingFileIO io;
    RefuseNoReplaceAndLinks(io);
    WidenTheGapBeforeEachRename(io, std::chrono::microseconds(500));
    std::vector<std::string> folders = {place / "a", place / "b"};
    std::vector<int> descriptors;
    for (const std::string& folder : folders) {
        std::filesystem::create_directories(folder);
        descriptors.push_back(io.openFolder(folder));
        ASSERT_GE(descriptors.back(), 0);
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&, thread] {
            for (int name = 0; name < kNames; ++name) {
                const size_t folder = static_cast<size_t>(name % 2);
                const std::string own = ".clip" + std::to_string(name) + "." + std::to_string(thread);
                WriteFile(folders[folder] + "/" + own, std::to_string(thread));
                const int result =
                    QvRenameNoReplace(io, descriptors[folder], own, "clip" + std::to_string(name) + ".mov");
                if (result != 0 && result != -EEXIST)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const int descriptor : descriptors)
        io.closeFile(descriptor);
    EXPECT_EQ(failures.load(), 0);
    for (int name = 0; name < kNames; ++name) {
        const std::string folder = folders[static_cast<size_t>(name % 2)];
        const std::string taken = ReadFile(folder + "/clip" + std::to_string(name) + ".mov");
        int left = 0;
        for (int thread = 0; thread < kThreads; ++thread) {
            const std::string own = folder + "/.clip" + std::to_string(name) + "." + std::to_string(thread);
            if (std::filesystem::exists(own)) {
                ++left;
                EXPECT_EQ(ReadFile(own), std::to_string(thread));
            } else {
                EXPECT_EQ(taken, std::to_string(thread)) << "name " << name << ": a file is lost";
            }
        }
        EXPECT_EQ(left, kThreads - 1) << "name " << name;
    }
    EXPECT_TRUE(io.openDescriptors().empty());
}

} // namespace
} // namespace mavrel::test
