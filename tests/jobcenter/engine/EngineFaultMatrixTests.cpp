// One table over the file layer: failures, short counts and interruptions at every step of the
// copy and verification, each with cancel-on-error on and off. A fault on one file must stay with
// that file (or end the run when cancel-on-error is on), a fault on one of its copies with that
// copy, never pass as a good copy, never leave a copy found wrong under the file's name, and never
// leave a thread waiting.

#include "jobcenter/support/EngineFixture.h"

#include "foundation/QvFileSystem.h"
#include "jobcenter/engine/JobTaskFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

namespace mavrel::test {
namespace {

enum class Scope
{
    kTask,      // the fault stays with the faulted file's task
    kCopyRun,   // the copy run itself fails
    kVerifyRun, // the verify run itself fails
};

struct FaultRow
{
    const char* name;
    IOOperation operation;
    const char* pattern; // below the rig's folder
    uint64_t firstCall;
    uint64_t count;
    int error;
    size_t partialCount;
    Scope scope;
    QvError copyError;                         // the faulted task's error after the copy
    QvError verifyError;                       // its error after verification (when the copy was good)
    std::optional<uint64_t> reportedSize = {}; // stat calls: the size they report
};

constexpr uint64_t kFaultedSize = 2 * kQvChunkSize + 3;

// Copies are written under their temporary names until they are whole.
const FaultRow kRows[] = {
    {"SourceReadEIO", IOOperation::kRead, "/src/CARD/f.bin", 2, 1, EIO, 0, Scope::kTask, 79, 0},
    {"SourceReadENOSPC", IOOperation::kRead, "/src/CARD/f.bin", 1, 1, ENOSPC, 0, Scope::kTask, 79, 0},
    {"SourceReadPartial", IOOperation::kRead, "/src/CARD/f.bin", 1, 0, 0, 65536 + 7, Scope::kTask, 0, 0},
    {"SourceReadEINTR", IOOperation::kRead, "/src/CARD/f.bin", 1, 3, EINTR, 0, Scope::kTask, 0, 0},
    {"SourceOpenEACCES", IOOperation::kOpenSource, "/src/CARD/f.bin", 1, 1, EACCES, 0, Scope::kTask, 137, 0},
    {"DestinationWriteENOSPC", IOOperation::kWrite, "/d1/CARD/.f.bin.*.partial", 2, 0, ENOSPC, 0, Scope::kTask, 281, 0},
    {"DestinationWriteEIO", IOOperation::kWrite, "/d1/CARD/.f.bin.*.partial", 1, 0, EIO, 0, Scope::kTask, 281, 0},
    {"DestinationWritePartial", IOOperation::kWrite, "/d1/CARD/.f.bin.*.partial", 1, 0, 0, 4096 + 3, Scope::kTask, 0,
     0},
    {"DestinationWriteEINTR", IOOperation::kWrite, "/d1/CARD/.f.bin.*.partial", 1, 2, EINTR, 0, Scope::kTask, 0, 0},
    {"DestinationCreateEROFS", IOOperation::kCreateDestination, "/d1/CARD/.f.bin.*.partial", 1, 1, EROFS, 0,
     Scope::kTask, 137, 0},
    {"DestinationCreateENAMETOOLONG", IOOperation::kCreateDestination, "/d2/CARD/.f.bin.*.partial", 1, 1, ENAMETOOLONG,
     0, Scope::kTask, 137, 0},
    {"DestinationSyncEIO", IOOperation::kSync, "/d1/CARD/.f.bin.*.partial", 2, 1, EIO, 0, Scope::kTask, 281, 0},
    {"DestinationSyncEINTR", IOOperation::kSync, "/d1/CARD/.f.bin.*.partial", 1, 1, EINTR, 0, Scope::kTask, 0, 0},
    // A whole copy that cannot take its name keeps its temporary one and is given up.
    {"DestinationRenameEIO", IOOperation::kRenameNoReplace, "/d1/CARD/f.bin", 1, 1, EIO, 0, Scope::kTask, 281, 0},
    // A copy that cannot be read back, or ends before its size, is its destination's fault, not
    // the source's (79).
    {"VerifyReadEIO", IOOperation::kRead, "/d2/CARD/f.bin", 2, 1, EIO, 0, Scope::kTask, 0, kQvTaskCopyReadBackFailed},
    {"VerifyReadEndsEarly", IOOperation::kStatDescriptor, "/d2/CARD/f.bin", 1, 1, 0, 0, Scope::kTask, 0,
     kQvTaskCopyReadBackFailed, kFaultedSize + 4096},
    {"VerifyReadPartial", IOOperation::kRead, "/d2/CARD/f.bin", 1, 0, 0, 100000, Scope::kTask, 0, 0},
    {"VerifyReadEINTR", IOOperation::kRead, "/d1/CARD/f.bin", 1, 2, EINTR, 0, Scope::kTask, 0, 0},
    {"VerifyOpenEACCES", IOOperation::kOpenForVerify, "/d1/CARD/f.bin", 1, 1, EACCES, 0, Scope::kTask, 0, 137},
    {"CopyWorkerFails", IOOperation::kStartThread, "copy worker", 3, 1, EAGAIN, 0, Scope::kCopyRun, 3, 0},
    // Without the syncer no copy of a small file could ever take its name: the run does not start.
    {"SyncerFails", IOOperation::kStartThread, "syncer", 1, 1, EAGAIN, 0, Scope::kCopyRun, 3, 0},
    // A syncer's lane that cannot start leaves its share to the others.
    {"SyncLaneFails", IOOperation::kStartThread, "syncer", 2, 0, EAGAIN, 0, Scope::kTask, 0, 0},
    {"VerifyWorkerFails", IOOperation::kStartThread, "verify worker", 2, 1, EAGAIN, 0, Scope::kVerifyRun, 0, 3},
};

// The calls of the operation on the path that come after its first failure.
size_t CallsAfterFirstFailure(FaultInjectingFileIO& io, IOOperation failed, IOOperation later, const std::string& path)
{
    const auto failures = io.calls(failed, path);
    for (const IOCall& call : failures) {
        if (call.result >= 0 || call.result == -EINTR)
            continue;
        size_t after = 0;
        for (const IOCall& other : io.calls(later, path))
            if (other.start > call.end)
                ++after;
        return after;
    }
    return 0;
}

class EngineFaultMatrix : public ::testing::TestWithParam<std::tuple<FaultRow, bool>>
{
};

TEST_P(EngineFaultMatrix, AFaultStaysWithItsFileOrEndsTheRun)
{
    const FaultRow& row = std::get<0>(GetParam());
    const bool cancelOnError = std::get<1>(GetParam());
    EngineRig rig;
    rig.settings.cancelJobOnError = cancelOnError;
    FixtureGenerator generator(23);
    const std::string faulted = rig.path("src/CARD/f.bin");
    const std::string healthy = rig.path("src/CARD/g.bin");
    generator.writeFile(faulted, kFaultedSize);
    generator.writeFile(healthy, 5000);
    ASSERT_EQ(rig.addSource(rig.path("src/CARD"), {rig.path("d1"), rig.path("d2")}), 0);

    IOFault fault;
    fault.operation = row.operation;
    fault.pattern = row.operation == IOOperation::kStartThread ? row.pattern : rig.root() + row.pattern;
    fault.firstCall = row.firstCall;
    fault.count = row.count;
    fault.error = row.error;
    fault.partialCount = row.partialCount;
    fault.reportedSize = row.reportedSize;
    // Faults of the verification read only: the copy reads nothing of the destinations, but the
    // source's read calls would match otherwise.
    const bool verifyPhase = row.verifyError != 0 || std::string(row.name).rfind("Verify", 0) == 0;
    if (!verifyPhase)
        rig.io().addFault(fault);

    const QvError copyResult = rig.copy();
    JobTask* task = rig.task(faulted);
    JobTask* other = rig.task(healthy);
    ASSERT_NE(task, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(rig.io().openDescriptors().empty());

    if (row.scope == Scope::kCopyRun) {
        EXPECT_EQ(copyResult, row.copyError);
        return;
    }
    EXPECT_EQ(copyResult, cancelOnError ? row.copyError : 0);
    EXPECT_EQ(task->fTaskError.get(), row.copyError);
    auto* file = dynamic_cast<JobTaskFile*>(task);
    EXPECT_EQ(file->copied(), row.copyError == 0);

    const std::string firstCopy = rig.path("d1/CARD/f.bin");
    const std::string secondCopy = rig.path("d2/CARD/f.bin");
    if (row.copyError == 0) {
        EXPECT_TRUE(SameFiles(faulted, firstCopy));
        EXPECT_TRUE(SameFiles(faulted, secondCopy));
    } else if (row.operation == IOOperation::kWrite || row.operation == IOOperation::kSync) {
        // The other destination is completed; the failed one gets nothing more and never takes the
        // file's name.
        EXPECT_TRUE(SameFiles(faulted, secondCopy));
        EXPECT_EQ(CallsAfterFirstFailure(rig.io(), row.operation, IOOperation::kWrite, TemporaryCopyPattern(firstCopy)),
                  0u);
        EXPECT_FALSE(PathExists(firstCopy));
    } else if (row.operation == IOOperation::kRenameNoReplace) {
        EXPECT_TRUE(SameFiles(faulted, secondCopy));
        EXPECT_FALSE(PathExists(firstCopy));
        const auto leftovers = FilesMatching(TemporaryCopyPattern(firstCopy));
        ASSERT_EQ(leftovers.size(), 1u);
        EXPECT_TRUE(SameFiles(faulted, leftovers[0]));
    } else if (row.operation == IOOperation::kRead) {
        EXPECT_EQ(CallsAfterFirstFailure(rig.io(), IOOperation::kRead, IOOperation::kRead, faulted), 0u);
        EXPECT_EQ(CallsAfterFirstFailure(rig.io(), IOOperation::kRead, IOOperation::kWrite, faulted), 0u);
        for (const IOCall& write :
             rig.io().calls(IOOperation::kWrite, TemporaryCopyPattern(rig.root() + "/d?/CARD/f.bin"))) {
            EXPECT_LT(write.offset, kQvChunkSize) << "a chunk after the failed read was written";
        }
    }
    if (!cancelOnError) {
        EXPECT_TRUE(SameFiles(healthy, rig.path("d1/CARD/g.bin")));
    }

    if (copyResult != 0)
        return; // the job skips verification after a failed copy with cancel-on-error on
    if (verifyPhase)
        rig.io().addFault(fault);
    const QvError verifyResult = rig.verify();
    EXPECT_TRUE(rig.io().openDescriptors().empty());
    if (row.scope == Scope::kVerifyRun) {
        EXPECT_EQ(verifyResult, row.verifyError);
        return;
    }
    const QvError expected = row.copyError != 0 ? row.copyError : row.verifyError;
    EXPECT_EQ(verifyResult, expected);
    EXPECT_EQ(task->fTaskError.get(), expected);
    EXPECT_EQ(task->fSubTaskState.get() == kQvSubTaskDone, expected == 0);

    // A fault on one copy stays with that copy: the other one is whole and verified. A fault of
    // the source leaves no copy verified.
    const std::string pattern = row.pattern;
    const int faultedCopy = pattern.starts_with("/d1/") ? 0 : pattern.starts_with("/d2/") ? 1 : -1;
    const std::vector<JobTaskPath*> copies = task->destinations();
    ASSERT_EQ(copies.size(), 2u);
    for (int index = 0; index < 2; ++index) {
        const bool failed = expected != 0 && (faultedCopy < 0 || faultedCopy == index);
        EXPECT_EQ(copies[index]->copyError(), failed && faultedCopy >= 0 ? expected : 0) << index;
        EXPECT_EQ(copies[index]->fVerified.load(), !failed) << index;
        if (!failed) {
            EXPECT_EQ(copies[index]->checksumText(), task->source()->checksumText()) << index;
            EXPECT_TRUE(SameFiles(faulted, index == 0 ? firstCopy : secondCopy)) << index;
        } else if (verifyPhase && faultedCopy == index) {
            // A copy its verification found unreadable leaves the card's name for a hidden one, its
            // bytes kept; one that could only not be opened keeps its name.
            const std::string finalPath = index == 0 ? firstCopy : secondCopy;
            EXPECT_EQ(copies[index]->setAside(), QvCopyFoundWrong(expected)) << index;
            EXPECT_EQ(PathExists(finalPath), !QvCopyFoundWrong(expected)) << index;
            if (QvCopyFoundWrong(expected)) {
                EXPECT_EQ(FilesMatching(TemporaryCopyPattern(finalPath)),
                          std::vector<std::string>{copies[index]->temporaryPath()});
                EXPECT_TRUE(SameFiles(faulted, copies[index]->temporaryPath())) << index;
            }
        }
    }
    if (!cancelOnError) {
        EXPECT_EQ(other->fTaskError.get(), 0);
        EXPECT_EQ(other->fSubTaskState.get(), kQvSubTaskDone);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EngineFaultMatrix, ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_CancelOnError" : "_GoOn");
                         });

// A drive may report a failed flush only when a copy is closed (ENOSPC from a network or USB drive's
// write-back). The copy is proven by reading it back, so its outcome stays the verification's; the
// log names the copy and the error, at the close after the copy and at the close after verifying.
TEST(EngineCloseErrors, AreLoggedWithTheCopyAndLeaveItsOutcomeToTheVerification)
{
    EngineRig rig;
    FixtureGenerator generator(29);
    const std::string source = rig.path("src/CARD/f.bin");
    generator.writeFile(source, kFaultedSize);
    ASSERT_EQ(rig.addSource(rig.path("src/CARD"), {rig.path("d1"), rig.path("d2")}), 0);
    IOFault written;
    written.operation = IOOperation::kClose;
    written.pattern = TemporaryCopyPattern(rig.path("d1/CARD/f.bin"));
    written.error = ENOSPC;
    rig.io().addFault(written);
    IOFault verified = written;
    verified.pattern = rig.path("d2/CARD/f.bin");
    verified.error = EIO;
    rig.io().addFault(verified);

    EXPECT_EQ(rig.copy(), 0);
    EXPECT_EQ(rig.verify(), 0);
    JobTask* task = rig.task(source);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->fTaskError.get(), 0);
    for (JobTaskPath* copy : task->destinations())
        EXPECT_TRUE(copy->fVerified.load()) << copy->path();
    EXPECT_TRUE(SameFiles(source, rig.path("d1/CARD/f.bin")));
    EXPECT_TRUE(rig.io().openDescriptors().empty());

    const auto logged = [&](const std::string& start, const std::string& end) {
        size_t count = 0;
        for (const std::string& line : rig.shell().loggedTexts())
            count += line.find("Closing '" + start) != std::string::npos && line.ends_with(end);
        return count;
    };
    const std::string temporaryStart = rig.path("d1/CARD/.f.bin.");
    EXPECT_EQ(logged(temporaryStart, ".partial' reported an error: No space left on device"), 1u);
    EXPECT_EQ(logged(rig.path("d2/CARD/f.bin"), "' reported an error: Input/output error"), 1u);
    EXPECT_EQ(logged("", ""), 2u) << "a close that succeeded was logged";
}

} // namespace
} // namespace mavrel::test
