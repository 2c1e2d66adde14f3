// The engine end to end on real files: chunk-boundary sizes to two destinations, with checksum and
// with sizes-only verification, odd names, nested and empty folders, and the digests against the
// reference tools.

#include "jobcenter/support/EngineFixture.h"

#include "jobcenter/engine/JobTaskFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fcntl.h>
#include <set>
#include <sys/stat.h>

namespace mavrel::test {
namespace {

struct Mode
{
    const char* name;
    int32_t verificationType;
};

class EngineCopyVerify : public ::testing::TestWithParam<Mode>
{
};

TEST_P(EngineCopyVerify, ChunkBoundarySizesCopyIdenticallyToTwoDestinations)
{
    EngineRig rig;
    rig.templateRecord.verificationType = GetParam().verificationType;
    FixtureGenerator generator(7);
    const std::string card = rig.path("src/CARD");
    std::vector<std::string> files;
    uint64_t total = 0;
    for (uint64_t size : ChunkBoundarySizes()) {
        files.push_back(card + "/A/clip " + std::to_string(size) + ".bin");
        generator.writeFile(files.back(), size);
        total += size;
    }
    // Names a copy must carry byte for byte: a newline and bytes that are no UTF-8.
    files.push_back(card + "/B/line\nbreak \xff\xfe.bin");
    generator.writeFile(files.back(), 1000);
    total += 1000;
    ASSERT_EQ(mkdir((card + "/Empty").c_str(), 0755), 0);

    const std::string first = rig.path("dst1");
    const std::string second = rig.path("dst2");
    ASSERT_EQ(mkdir(first.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(second.c_str(), 0755), 0);
    ASSERT_EQ(rig.addSource(card, {first, second}), 0);

    ASSERT_EQ(rig.copy(), 0);
    ASSERT_EQ(rig.verify(), 0);

    for (const std::string& file : files) {
        const std::string rest = file.substr(rig.path("src").size());
        EXPECT_TRUE(SameFiles(file, first + rest)) << rest;
        EXPECT_TRUE(SameFiles(file, second + rest)) << rest;
        JobTask* task = rig.task(file);
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->fTaskError.get(), 0);
        EXPECT_EQ(task->fSubTaskState.get(), kQvSubTaskDone);
        EXPECT_TRUE(dynamic_cast<JobTaskFile*>(task)->copied());
        const std::string reference = ReferenceDigest("xxhsum -H1", file);
        EXPECT_EQ(task->source()->checksumText(), reference) << rest;
        const auto digests = task->destinationChecksums(nullptr);
        for (const std::string& digest : digests)
            EXPECT_EQ(digest, GetParam().verificationType == 1 ? std::string() : reference) << rest;
    }
    struct stat info = {};
    EXPECT_EQ(stat((first + "/CARD/Empty").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(stat((second + "/CARD/Empty").c_str(), &info), 0);

    EXPECT_EQ(rig.context().bytesRead(), total);
    EXPECT_EQ(rig.context().bytesWritten(), 2 * total);
    if (GetParam().verificationType == 0) {
        EXPECT_EQ(rig.context().bytesVerified(), 2 * total);
    }
    EXPECT_TRUE(rig.io().openDescriptors().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, EngineCopyVerify, ::testing::Values(Mode{"Checksums", 0}, Mode{"SizesOnly", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every checksum type is computed once on the source at copy time and once per destination at
// verification; both must equal the reference tool.
TEST(EngineChecksumTypes, SourceAndDestinationDigestsEqualTheReferenceTools)
{
    const struct
    {
        QvChecksum type;
        const char* tool;
    } cases[] = {
        {kQvChecksumXXHash64, "xxhsum -H1"}, {kQvChecksumMD5, "md5sum"},       {kQvChecksumSHA1, "sha1sum"},
        {kQvChecksumSHA256, "sha256sum"},    {kQvChecksumSHA512, "sha512sum"},
    };
    for (const auto& entry : cases) {
        EngineRig rig;
        rig.templateRecord.checksumType = entry.type;
        const std::string file = rig.path("src/f.bin");
        FixtureGenerator(11).writeFile(file, kQvChunkSize + 1);
        ASSERT_EQ(rig.addSource(file, {rig.path("dst")}), 0);
        ASSERT_EQ(rig.copy(), 0);
        ASSERT_EQ(rig.verify(), 0);
        const std::string reference = ReferenceDigest(entry.tool, file);
        EXPECT_EQ(rig.task(file)->source()->checksumText(), reference) << entry.tool;
        EXPECT_EQ(rig.task(file)->destinationChecksums(nullptr).at(0), reference) << entry.tool;
    }
}

TEST(EngineCopyVerifyEdges, AnEmptyTaskListCopiesAndVerifiesNothing)
{
    EngineRig rig;
    EXPECT_EQ(rig.copy(), 0);
    EXPECT_EQ(rig.verify(kQvVerifyDestinations), 0);
    EXPECT_EQ(rig.verify(kQvVerifySourceIntegrity), 0);
    EXPECT_TRUE(rig.io().calls(IOOperation::kOpenSource).empty());
}

TEST(EngineCopyVerifyEdges, SizesOnlyVerificationOpensNoDestination)
{
    EngineRig rig;
    rig.templateRecord.verificationType = 1;
    const std::string file = rig.path("src/f.bin");
    FixtureGenerator(3).writeFile(file, 20 << 20);
    ASSERT_EQ(rig.addSource(file, {rig.path("d1"), rig.path("d2")}), 0);
    ASSERT_EQ(rig.copy(), 0);
    rig.io().clearCalls();
    ASSERT_EQ(rig.verify(), 0);
    EXPECT_TRUE(rig.io().calls(IOOperation::kOpenForVerify).empty());
    EXPECT_TRUE(rig.io().calls(IOOperation::kRead).empty());
    EXPECT_EQ(rig.context().bytesVerified(), 2u * (20 << 20));
}

// A copy that differs in length from its source fails, whichever destination it is: the pass ends
// only when every path is read to its end, so stale bytes beyond the source's end are hashed too.
TEST(EngineCopyVerifyEdges, ACopyLongerOrShorterThanItsSourceFailsVerification)
{
    const struct
    {
        int destination;
        long change; // bytes appended (positive) or cut (negative)
        int32_t verificationType;
        QvError expected;
    } cases[] = {
        {0, 1, 0, 89}, {1, 1, 0, 89}, {0, -1, 0, 89}, {0, 1, 1, 116}, {1, -1, 1, 116},
    };
    for (const auto& entry : cases) {
        EngineRig rig;
        rig.templateRecord.verificationType = entry.verificationType;
        const std::string file = rig.path("src/f.bin");
        FixtureGenerator(5).writeFile(file, kQvChunkSize + 10);
        const std::vector<std::string> roots = {rig.path("d1"), rig.path("d2")};
        ASSERT_EQ(rig.addSource(file, roots), 0);
        ASSERT_EQ(rig.copy(), 0);
        const std::string copy = roots[entry.destination] + "/f.bin";
        ASSERT_EQ(truncate(copy.c_str(), static_cast<off_t>(kQvChunkSize + 10 + entry.change)), 0);
        EXPECT_EQ(rig.verify(), entry.expected) << "destination " << entry.destination << " change " << entry.change;
        EXPECT_EQ(rig.task(file)->fTaskError.get(), entry.expected);
        EXPECT_TRUE(rig.io().openDescriptors().empty());
    }
}

TEST(EngineCopyVerifyEdges, AnEmptyCopyOfAFileFailsButAFolderReportingSizeZeroVerifies)
{
    EngineRig rig;
    const std::string file = rig.path("src/CARD/f.bin");
    FixtureGenerator(5).writeFile(file, 100);
    ASSERT_EQ(mkdir(rig.path("src/CARD/E").c_str(), 0755), 0);
    ASSERT_EQ(rig.addSource(rig.path("src/CARD"), {rig.path("d")}), 0);
    ASSERT_EQ(rig.copy(), 0);
    // Some file systems report 0 for a folder; that says nothing about the copy.
    IOFault folderSize;
    folderSize.operation = IOOperation::kStatPath;
    folderSize.pattern = rig.path("d/CARD/E");
    folderSize.count = 0;
    folderSize.reportedSize = 0;
    rig.io().addFault(folderSize);
    ASSERT_EQ(truncate(rig.path("d/CARD/f.bin").c_str(), 0), 0);
    EXPECT_EQ(rig.verify(), kQvTaskEmptyDestination);
    EXPECT_EQ(rig.task(file)->fTaskError.get(), kQvTaskEmptyDestination);
    EXPECT_EQ(rig.task(rig.path("src/CARD/E"))->fTaskError.get(), 0);
}

// Without standard input the first file opened gets descriptor 0; it must be used and closed like
// any other.
TEST(EngineCopyVerifyEdges, DescriptorZeroIsOpenedUsedAndClosed)
{
    const int savedInput = dup(0);
    ASSERT_GE(savedInput, 0);
    close(0);
    QvError copyResult = -1;
    QvError verifyResult = -1;
    bool zeroUsed = false;
    std::set<int> leftOpen;
    std::string different;
    {
        EngineRig rig;
        const std::string file = rig.path("src/f.bin");
        FixtureGenerator(9).writeFile(file, kQvChunkSize + 3);
        if (rig.addSource(file, {rig.path("d")}) == 0) {
            copyResult = rig.copy();
            verifyResult = rig.verify();
        }
        // The source is opened in its folder, so the folder may be the one to get it.
        for (const IOCall& call : rig.io().calls())
            zeroUsed = zeroUsed ||
                       ((call.operation == IOOperation::kOpenSource || call.operation == IOOperation::kOpenFolder) &&
                        call.result == 0);
        leftOpen = rig.io().openDescriptors();
        if (!SameFiles(file, rig.path("d/f.bin")))
            different = "copy differs";
    }
    struct stat info = {};
    const bool zeroStillOpen = fstat(0, &info) == 0;
    dup2(savedInput, 0);
    close(savedInput);
    EXPECT_EQ(copyResult, 0);
    EXPECT_EQ(verifyResult, 0);
    EXPECT_TRUE(zeroUsed);
    EXPECT_TRUE(leftOpen.empty());
    EXPECT_FALSE(zeroStillOpen);
    EXPECT_EQ(different, "");
}

} // namespace
} // namespace mavrel::test
