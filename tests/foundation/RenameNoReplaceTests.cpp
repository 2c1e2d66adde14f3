// A finished file takes its name without replacing anything, whichever way the file system allows:
// the no-replace flag, a hard link where the flag is refused, a reservation made with an exclusive
// creation where links are refused too. A name taken stays as it was; a failure leaves the file
// where it was and nothing new beside it.

#include "foundation/QvRenameNoReplace.h"

#include "support/FaultInjectingFileIO.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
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

struct Row
{
    const char* name;
    int flagError;    // renameNoReplace fails with this errno (0: the real call)
    int linkError;    // linkFile fails with this errno
    int replaceError; // renameReplacing fails with this errno
    bool targetTaken; // something is at the name already
    int result;       // 0 or the negative errno
    QvRenameMethod method;
};

const Row kRows[] = {
    {"Flag", 0, 0, 0, false, 0, QvRenameMethod::kNoReplaceFlag},
    {"FlagTaken", 0, 0, 0, true, -EEXIST, QvRenameMethod::kNoReplaceFlag},
    {"LinkWhereTheFlagIsRefused", EINVAL, 0, 0, false, 0, QvRenameMethod::kHardLink},
    {"LinkTaken", EINVAL, 0, 0, true, -EEXIST, QvRenameMethod::kHardLink},
    {"LinkWhereTheFlagIsUnknown", ENOSYS, 0, 0, false, 0, QvRenameMethod::kHardLink},
    {"ReservationWhereLinksAreNotPermitted", EINVAL, EPERM, 0, false, 0, QvRenameMethod::kReservation},
    {"ReservationWhereLinksAreUnsupported", EINVAL, EOPNOTSUPP, 0, false, 0, QvRenameMethod::kReservation},
    {"ReservationTaken", EINVAL, EPERM, 0, true, -EEXIST, QvRenameMethod::kReservation},
    // Failures of the move itself come back as they are.
    {"FlagFails", EACCES, 0, 0, false, -EACCES, QvRenameMethod::kNoReplaceFlag},
    {"LinkFails", EINVAL, EIO, 0, false, -EIO, QvRenameMethod::kNoReplaceFlag},
    {"RenameOverTheReservationFails", EINVAL, EPERM, EIO, false, -EIO, QvRenameMethod::kNoReplaceFlag},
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
    if (row.targetTaken)
        WriteFile(to, "someone else's");

    FaultInjectingFileIO io;
    for (const auto& [operation, error] :
         {std::pair{IOOperation::kRenameNoReplace, row.flagError}, std::pair{IOOperation::kLink, row.linkError},
          std::pair{IOOperation::kRenameReplacing, row.replaceError}}) {
        if (error == 0)
            continue;
        IOFault fault;
        fault.operation = operation;
        fault.error = error;
        io.addFault(fault);
    }
    // Failures are told by the result: the method is left as it was given.
    QvRenameMethod method = QvRenameMethod::kNoReplaceFlag;
    EXPECT_EQ(QvRenameNoReplace(io, from, to, &method), row.result);
    if (row.result == 0) {
        EXPECT_EQ(method, row.method);
        EXPECT_EQ(ReadFile(to), "the whole copy");
        EXPECT_EQ(Names(folder.path()), std::set<std::string>{"clip.mov"});
    } else {
        EXPECT_EQ(ReadFile(from), "the whole copy");
        if (row.targetTaken) {
            EXPECT_EQ(ReadFile(to), "someone else's");
            EXPECT_EQ(Names(folder.path()), (std::set<std::string>{".clip.mov.partial", "clip.mov"}));
        } else {
            // No reservation is left behind.
            EXPECT_EQ(Names(folder.path()), std::set<std::string>{".clip.mov.partial"});
        }
    }
    EXPECT_TRUE(io.openDescriptors().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, RenameNoReplace, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mavrel::test
