// Whole jobs on a drive that others write too: where copies take their names by a check and a plain
// rename (the file system refuses the no-replace flag and links), nothing the job did not write is
// removed or moved, whatever lies beside it.

#include "jobcenter/support/EndToEndRig.h"
#include "jobcenter/support/JobPackets.h"
#include "support/CardGenerator.h"
#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace mavrel::test {
namespace {

// Names are taken by a check and a plain rename everywhere.
void RefuseNoReplaceAndLinks(FaultInjectingFileIO& io)
{
    for (const auto& [operation, error] :
         {std::pair{IOOperation::kRenameNoReplace, EINVAL}, std::pair{IOOperation::kLink, EPERM}}) {
        IOFault refused;
        refused.operation = operation;
        refused.count = 0;
        refused.error = error;
        io.addFault(refused);
    }
}

void SetModificationTime(const std::string& path, time_t seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class JobEndToEndSharedDrive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string message;
        ASSERT_TRUE(GenerateCard(place / "src/CARD", CardOptions{}, card, &message)) << message;
    }

    ScopedTempDir place;
    GeneratedCard card;
};

// An earlier job failed and left its whole copy under its hidden name; the user then made an empty
// file of the clip's name beside it, newer than the copy. A later job into another folder of the
// same drive leaves both as they are.
TEST_F(JobEndToEndSharedDrive, AUsersEmptyFileBesideAnOldHiddenCopyStays)
{
    EndToEndRig rig;
    RefuseNoReplaceAndLinks(rig.io());
    ASSERT_EQ(rig.open(), 0);
    const std::string destination = place / "dst";
    const std::string hidden = destination + "/OLD/A001/.clip.mov.0A1B2C3D-4E5F-6789-ABCD-EF0123456789.partial";
    const std::string users = destination + "/OLD/A001/clip.mov";
    WriteFile(hidden, "the whole copy of an earlier job");
    SetModificationTime(hidden, 1000000000);
    WriteFile(users, "");
    SetModificationTime(users, 1000000001);

    std::string uuid;
    ASSERT_EQ(rig.createJob("Next", {card.root}, {destination}, &uuid), 0);
    ASSERT_TRUE(rig.waitForEnd(uuid));
    EXPECT_EQ(rig.job(uuid)->statusCode(), kQvStatusFinished) << rig.traceText(uuid);
    EXPECT_FALSE(rig.io().calls(IOOperation::kRenameReplacing).empty()) << "no copy took its name by a check";

    EXPECT_EQ(ReadFile(hidden), "the whole copy of an earlier job");
    struct stat info = {};
    ASSERT_EQ(::lstat(users.c_str(), &info), 0) << "the user's file was removed";
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 0);
    EXPECT_TRUE(rig.io().calls(IOOperation::kRemove, destination + "/OLD/*").empty());
    EXPECT_FALSE(rig.logged("Removed the empty file"));
    rig.close();
}

} // namespace
} // namespace mavrel::test
