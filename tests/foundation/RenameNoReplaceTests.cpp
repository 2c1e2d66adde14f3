// A finished file takes its name without replacing anything, whichever way the file system allows:
// the no-replace flag, a hard link where the flag is refused, a check that the name is free and a
// plain rename where links are refused too. A name taken (also by a dangling link) stays as it was;
// a failure leaves the file where it was and nothing new beside it; and nothing stands under the
// name before the whole file is moved there.

#include "foundation/QvRenameNoReplace.h"

#include "support/FaultInjectingFileIO.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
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

} // namespace
} // namespace mavrel::test
