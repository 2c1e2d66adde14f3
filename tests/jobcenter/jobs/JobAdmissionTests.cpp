// A job's admission checks: space on each destination's file system, destinations and sources given
// twice, destinations that cannot take the copies, the report folder, a path both source and
// destination, a source without files. Volumes are fake mounts on temporary folders with space
// figures set by the test.

#include "jobcenter/jobs/JobPreparationFixture.h"

#include "foundation/QvPathNames.h"
#include "foundation/QvString.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "jobcenter/jobs/RequiredOffloadSpace.h"
#include "jobcenter/volumes/VolumeItem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace mavrel::test;

// ---- Space ----

TEST(JobPreparationSpace, MarginIsATenthCappedAt100GiB)
{
    struct Case
    {
        unsigned long long offload;
        unsigned long long required;
    };
    const Case cases[] = {
        {0, 0},
        {50 * kGiB, 55 * kGiB},
        {1000 * kGiB, 1100 * kGiB},      // the margin reaches the cap exactly
        {5 * kTB, 5 * kTB + 100 * kGiB}, // capped
        {~0ull - 5, ~0ull},              // saturates instead of wrapping to a small figure
    };
    for (const Case& test : cases)
        EXPECT_EQ(RequiredOffloadSpace(test.offload), test.required) << test.offload;
}

TEST_F(JobPreparationTest, DestinationVolumeNeedsTheOffloadAndItsMargin)
{
    WriteFile(fCard + "/DCIM/A001.mov", "clip");
    struct Case
    {
        unsigned long long offload;
        unsigned long long available;
        int destinationsOnTheVolume;
        bool runs;
    };
    const Case cases[] = {
        {50 * kGiB, 55 * kGiB, 1, true},
        {50 * kGiB, 55 * kGiB - 1, 1, false},
        {5 * kTB, 5 * kTB + 100 * kGiB, 1, true},
        {5 * kTB, 5 * kTB + 100 * kGiB - 1, 1, false},
        // Two destinations on one file system take two copies.
        {50 * kGiB, 110 * kGiB, 2, true},
        {50 * kGiB, 110 * kGiB - 1, 2, false},
    };
    // What the copies take alone: the job writes no report.
    templateRecord.reportFormat = 0;
    templateRecord.generateMHLReport = false;
    MakeFolder(fDest + "/first");
    MakeFolder(fDest + "/second");
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.offload << " on " << test.available << " x"
                                        << test.destinationsOnTheVolume);
        setAvailable(fDest, test.available);
        PathInfoList destinations = {{fDest + "/first"}};
        if (test.destinationsOnTheVolume == 2)
            destinations.push_back({fDest + "/second"});
        const size_t alertsBefore = alerts().size();
        JobRef job = makeJob({fCard}, destinations, test.offload);
        QvError error = -1;
        EXPECT_EQ(job->canJobRun(&error), test.runs);
        EXPECT_EQ(error, test.runs ? kQvNoError : kQvJobCannotRun);
        const std::vector<RecordedShellCall> raised = alerts();
        ASSERT_EQ(raised.size(), alertsBefore + (test.runs ? 0 : 1));
        if (!test.runs) {
            EXPECT_EQ(raised.back().alertType, kQvAlertRequiredSpace);
            EXPECT_EQ(raised.back().code, kQvJobCannotRun);
            // Named by the destinations that lack the room.
            const std::string named =
                "'" + fDest + "/first'" + (test.destinationsOnTheVolume == 2 ? ", '" + fDest + "/second'" : "");
            EXPECT_TRUE(raised.back().text.starts_with("The volume of " + named + " needs at least "))
                << raised.back().text;
        }
    }
}

// Each copy takes its size rounded up to the destination's block or cluster, an empty file none,
// and each folder the job makes (here the card's and its DCIM) one block or cluster: small files
// whose bytes fit but whose blocks do not are refused before the job with the space alert's words,
// and the log names the figures.
TEST_F(JobPreparationTest, DestinationSpaceCountsTheBlocksTheCopiesTake)
{
    struct Case
    {
        const char* name;
        std::vector<uint64_t> sizes;
        uint64_t unit;
        unsigned long long taken; // by the copies and their two folders, in whole units
        unsigned long long available;
        bool runs;
    };
    const std::vector<uint64_t> small(20, 100); // 2,000 bytes; 88 KiB in 4 KiB blocks, 96.8 KiB with the margin
    std::vector<uint64_t> empties(30, 0);       // no block at all, beside one file of one block
    empties.push_back(4096);
    const Case cases[] = {
        {"bytes fit, blocks do not", small, 4096, 90112, 99122, false},
        {"blocks fit exactly", small, 4096, 90112, 99123, true},
        {"empty files take no block", empties, 4096, 12288, 13516, true},
        {"empty files, a byte short", empties, 4096, 12288, 13515, false},
        // 1 MiB clusters: three files of 1,000 bytes and two folders take 5 MiB.
        {"clusters", {1000, 1000, 1000}, 1 << 20, 5242880, 5767168, true},
        {"clusters, a byte short", {1000, 1000, 1000}, 1 << 20, 5242880, 5767167, false},
    };
    // What the copies take alone: the job writes no report.
    templateRecord.reportFormat = 0;
    templateRecord.generateMHLReport = false;
    int number = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string card = fCard + "/" + std::to_string(number++);
        unsigned long long bytes = 0;
        FixtureGenerator generator(5);
        for (size_t index = 0; index < test.sizes.size(); ++index) {
            generator.writeFile(card + "/DCIM/" + std::to_string(index) + ".bin", test.sizes[index]);
            bytes += test.sizes[index];
        }
        fStatus->setSpace(fDest, {.fTotalBytes = test.available + kGiB,
                                  .fAvailableBytes = test.available,
                                  .fUsedBytes = kGiB,
                                  .fAllocationUnit = test.unit});
        const size_t alertsBefore = alerts().size();
        QvError error = -1;
        EXPECT_EQ(makeJob({card}, {{fDest}}, bytes)->canJobRun(&error), test.runs);
        EXPECT_EQ(error, test.runs ? kQvNoError : kQvJobCannotRun);
        const std::vector<RecordedShellCall> raised = alerts();
        ASSERT_EQ(raised.size(), alertsBefore + (test.runs ? 0 : 1));
        if (test.runs)
            continue;
        EXPECT_EQ(raised.back().alertType, kQvAlertRequiredSpace);
        EXPECT_EQ(raised.back().code, kQvJobCannotRun);
        // A byte short: the rounded figures read alike, so the bytes are given too.
        const unsigned long long required = test.available + 1;
        EXPECT_EQ(raised.back().text, "The volume of '" + fDest + "' needs at least " +
                                          QvStringGetByteConvertedNSString(required) + " (" + std::to_string(required) +
                                          " bytes) of free space for this offload; it has " +
                                          QvStringGetByteConvertedNSString(test.available) + " (" +
                                          std::to_string(test.available) + " bytes).");
        EXPECT_TRUE(logged("(Job ID: Card A) The volume of '" + fDest + "' has " + std::to_string(test.available) +
                           " bytes free; the offload needs " + std::to_string(required) + " (1 x " +
                           std::to_string(test.taken) + " bytes in units of " + std::to_string(test.unit) +
                           " bytes, 2 folders and 0 bytes of reports among them, and the margin)"));
    }
}

// The job's own report folder, report, checksum list and MHL take their room on each destination in
// whole clusters: a 29 MiB clip onto 33 MiB free in 1 MiB clusters fits alone (31.9 MiB with the
// margin), but not with a report folder and its MHL (34.1 MiB), nor with more reports. Figures that
// read apart are given without their bytes.
TEST_F(JobPreparationTest, TheJobsOwnReportsTakeTheirRoomOnEachDestination)
{
    constexpr uint64_t kMiB = 1 << 20;
    std::filesystem::create_directories(fCard + "/DCIM");
    WriteFile(fCard + "/DCIM/A001.mov", "");
    std::filesystem::resize_file(fCard + "/DCIM/A001.mov", 29 * kMiB);
    fStatus->setSpace(
        fDest,
        {.fTotalBytes = 64 * kMiB, .fAvailableBytes = 33 * kMiB, .fUsedBytes = 31 * kMiB, .fAllocationUnit = kMiB});
    struct Case
    {
        const char* name;
        int32_t format; // 0 none, 1 PDF, 2 TXT, 3 CSV
        bool checksumList;
        bool mhl;
        uint64_t reportUnits; // the report folder and each report, in clusters
    };
    const Case cases[] = {
        {"no report", 0, false, false, 0},
        {"the MHL", 0, false, true, 2},
        {"TXT, checksum list and MHL", 2, true, true, 4},
        {"CSV", 3, false, false, 2},
        {"PDF and MHL", 1, false, true, 7}, // the PDF's faces counted as 4 MiB
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        templateRecord.reportFormat = test.format;
        templateRecord.checksumStorageOption = test.checksumList ? 1 : 0;
        templateRecord.generateMHLReport = test.mhl;
        const bool runs = test.reportUnits == 0;
        const size_t alertsBefore = alerts().size();
        QvError error = -1;
        EXPECT_EQ(makeJob({fCard + "/DCIM"}, {{fDest}}, 29 * kMiB)->canJobRun(&error), runs);
        EXPECT_EQ(error, runs ? kQvNoError : kQvJobCannotRun);
        ASSERT_EQ(alerts().size(), alertsBefore + (runs ? 0 : 1));
        if (runs)
            continue;
        // The clip, the card's folder and the reports, and a tenth of it.
        const uint64_t taken = (30 + test.reportUnits) * kMiB;
        const uint64_t need = taken + taken / 10;
        EXPECT_EQ(alerts().back().text, "The volume of '" + fDest + "' needs at least " +
                                            QvStringGetByteConvertedNSString(need) +
                                            " of free space for this offload; it has 33.00 MB.");
        EXPECT_TRUE(logged("(Job ID: Card A) The volume of '" + fDest + "' has " + std::to_string(33 * kMiB) +
                           " bytes free; the offload needs " + std::to_string(need) + " (1 x " + std::to_string(taken) +
                           " bytes in units of 1048576 bytes, 1 folders and " +
                           std::to_string(test.reportUnits * kMiB) + " bytes of reports among them, and the margin)"));
    }
}

// Destinations on one file system share its room whatever mount shows each of them: "view" is a
// bind mount of DEST's folder "sub", beside DEST's folder "other". A card that fits the file system
// once, through either, is refused for the two copies it would take, naming both destinations.
TEST_F(JobPreparationTest, DestinationsOnOneFileSystemThroughTwoMountsShareItsRoom)
{
    const std::string view = fRoot + "/view";
    for (const std::string& folder : {view, fDest + "/sub", fDest + "/other"})
        MakeFolder(folder);
    QvMountTableProviderInstall(
        std::make_shared<QvFixtureMountTableProvider>(fTable + "23 1 0:4051 /sub " + view + " rw - tmpfs tmpfs rw\n"));
    templateRecord.reportFormat = 0;
    templateRecord.generateMHLReport = false;
    WriteFile(fCard + "/DCIM/A001.mov", "clip");
    // One copy of 10 GiB with its margin: 11 GiB; two: 22 GiB.
    for (const std::string& mount : {fDest, view})
        setAvailable(mount, 15 * kGiB);
    struct Case
    {
        PathInfoList destinations;
        bool runs;
    };
    const Case cases[] = {
        {{{view}}, true},
        {{{fDest + "/other"}}, true},
        {{{view}, {fDest + "/other"}}, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.destinations.size());
        const size_t alertsBefore = alerts().size();
        QvError error = -1;
        EXPECT_EQ(makeJob({fCard}, test.destinations, 10 * kGiB)->canJobRun(&error), test.runs);
        ASSERT_EQ(alerts().size(), alertsBefore + (test.runs ? 0 : 1));
        if (!test.runs) {
            EXPECT_EQ(alerts().back().alertType, kQvAlertRequiredSpace);
            EXPECT_TRUE(alerts().back().text.starts_with("The volume of '" + view + "', '" + fDest +
                                                         "/other' needs at least 22.00 GB"))
                << alerts().back().text;
        }
    }
}

// A source or a destination given twice is refused before the job with alert 19 naming both (the
// inner one first): one folder by two paths (the same text, a bind mount) or one inside the other (a
// bind mount of a subfolder, a subfolder). Two folders apart on one drive, and two files of one
// card, are no such thing. "view" is a bind mount of DEST's "sub", "cardview" a bind mount of CARD,
// "ov" a folder the table calls an overlay writing to DEST's "upper": the table's text alone places
// nothing, so the two are apart (an overlay and its upper folder on real mounts: JobAdmissionMountTests).
TEST_F(JobPreparationTest, ASourceOrDestinationGivenTwiceByAnyPathIsRefusedNamingBoth)
{
    const std::string view = fRoot + "/view";
    const std::string overlay = fRoot + "/ov";
    const std::string cardView = fRoot + "/cardview";
    for (const std::string& folder : {view, overlay, cardView, fDest + "/sub", fDest + "/upper", fDest + "/work"})
        MakeFolder(folder);
    WriteFile(fCard + "/DCIM/A001.mov", "clip");
    WriteFile(fCard + "/DCIM/A002.mov", "clip");
    QvMountTableProviderInstall(std::make_shared<QvFixtureMountTableProvider>(
        fTable + "23 1 0:4051 /sub " + view + " rw - tmpfs tmpfs rw\n" + "24 1 0:4060 / " + overlay +
        " rw - overlay overlay rw,lowerdir=/lower,upperdir=" + fDest + "/upper,workdir=" + fDest + "/work\n" +
        "25 1 0:4050 / " + cardView + " rw - tmpfs tmpfs rw\n"));
    for (const std::string& mount : {view, overlay, cardView})
        setAvailable(mount, 100 * kTB);

    const std::string destinationInside =
        "The destination '%s' lies inside the destination '%s' on the same drive: the job would count two "
        "copies where one drive holds both. Remove one of them.";
    const std::string oneDestination =
        "The destinations '%s' and '%s' are the same folder: it would receive one copy, not two. Remove one of them.";
    const std::string oneSource =
        "The sources '%s' and '%s' are the same: every file would be copied twice. Remove one of them.";
    const std::string sourceInside =
        "The source '%s' lies inside the source '%s': its files would be copied twice. Remove one of them.";
    struct Case
    {
        const char* name;
        std::vector<std::string> sources;
        std::vector<std::string> destinations;
        std::string words; // "" when the job may run
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {"a bind mount of a subfolder", {fCard}, {fDest, view}, destinationInside, {view, fDest}},
        {"a folder and a bind mount of it", {fCard}, {fDest + "/sub", view}, oneDestination, {fDest + "/sub", view}},
        {"a folder the table alone calls an overlay writing to another", {fCard}, {overlay, fDest + "/upper"}, "", {}},
        {"a folder and its subfolder", {fCard}, {fDest + "/sub", fDest}, destinationInside, {fDest + "/sub", fDest}},
        {"two folders apart on one drive", {fCard}, {view, fDest + "/upper"}, "", {}},
        {"one source twice", {fCard, fCard}, {fDest}, oneSource, {fCard, fCard}},
        {"a source and a bind mount of it", {fCard, cardView}, {fDest}, oneSource, {fCard, cardView}},
        {"a source inside another", {fCard, fCard + "/DCIM"}, {fDest}, sourceInside, {fCard + "/DCIM", fCard}},
        {"two files of one card", {fCard + "/DCIM/A001.mov", fCard + "/DCIM/A002.mov"}, {fDest}, "", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PathInfoList destinations;
        for (const std::string& path : test.destinations)
            destinations.push_back({path});
        const bool runs = test.words.empty();
        const size_t alertsBefore = alerts().size();
        QvError error = -1;
        EXPECT_EQ(makeJob(test.sources, destinations)->canJobRun(&error), runs);
        EXPECT_EQ(error, runs ? kQvNoError : kQvJobCannotRun);
        ASSERT_EQ(alerts().size(), alertsBefore + (runs ? 0 : 1));
        if (runs)
            continue;
        std::string words = test.words;
        for (const std::string& path : test.named)
            words.replace(words.find("%s"), 2, path);
        EXPECT_EQ(alerts().back().alertType, kQvAlertPathGivenTwice);
        EXPECT_EQ(alerts().back().code, kQvJobCannotRun);
        EXPECT_EQ(alerts().back().text, words);
    }
}

TEST_F(JobPreparationTest, StartupVolumeKeepsOneGiBFree)
{
    WriteFile(fCard + "/DCIM/A001.mov", "clip");
    const std::pair<unsigned long long, bool> cases[] = {{kGiB, true}, {kGiB - 1, false}};
    for (const auto& [available, runs] : cases) {
        SCOPED_TRACE(available);
        setAvailable("/", available);
        const size_t alertsBefore = alerts().size();
        QvError error = -1;
        EXPECT_EQ(makeJob({fCard}, {{fDest}}, kGiB)->canJobRun(&error), runs);
        EXPECT_EQ(error, runs ? kQvNoError : kQvJobCannotRun);
        const std::vector<RecordedShellCall> raised = alerts();
        ASSERT_EQ(raised.size(), alertsBefore + (runs ? 0 : 1));
        if (!runs) {
            EXPECT_EQ(raised.back().alertType, kQvAlertStartupVolumeSpace);
            EXPECT_EQ(raised.back().code, kQvJobCannotRun);
            EXPECT_NE(raised.back().text.find("1.00 GB"), std::string::npos) << raised.back().text;
        }
    }
}

TEST_F(JobPreparationTest, ANewlyPluggedDestinationVolumeIsCheckedToo)
{
    // The monitor has never met DEST2: the check adds it rather than passing it over.
    setAvailable(fDest2, kGiB);
    ASSERT_FALSE(fMonitor->doesVolumeAtPathExistInArray(fDest2, nullptr));
    QvError error = -1;
    EXPECT_FALSE(makeJob({fCard}, {{fDest2}}, 10 * kGiB)->canJobRun(&error));
    EXPECT_EQ(error, kQvJobCannotRun);
}

TEST_F(JobPreparationTest, PlannedBytesAreRecordedOnceOnMountedVolumesOnly)
{
    FixtureGenerator generator(7);
    generator.writeFile(fCard + "/DCIM/a.bin", 1000);
    generator.writeFile(fCard + "/DCIM/b.bin", 24);
    JobRef job = makeJob({fCard + "/DCIM"}, {{fDest}, {fPlain}}, 1024);
    ASSERT_EQ(prepare(*job), kQvNoError);

    VolumeItem* card = fMonitor->getVolumeItemForPath(fCard, nullptr);
    VolumeItem* dest = fMonitor->getVolumeItemForPath(fDest, nullptr);
    ASSERT_NE(card, nullptr);
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(card->byteActivity().fBytesToRead.get(), 1024u);
    EXPECT_EQ(dest->byteActivity().fBytesToWrite.get(), 1024u);
    EXPECT_EQ(dest->byteActivity().fBytesToVerify.get(), 1024u);
    // "/" is no mounted volume: the plain destination plans nothing on it.
    EXPECT_EQ(fMonitor->startupVolumeItem()->byteActivity().fBytesToWrite.get(), 0u);

    // The second sweep only looks.
    EXPECT_EQ(job->examineSourcesForChanges(), kQvNoError);
    EXPECT_EQ(card->byteActivity().fBytesToRead.get(), 1024u);
}

// A file that a destination's file system cannot hold (FAT: 4 GiB less one byte at most) refuses the
// job before anything is made, with alert 38 naming the file and the destination in words; the log
// names every such file. Files are sparse: their size costs no disk.
TEST_F(JobPreparationTest, AFileADestinationsFileSystemCannotHoldIsRefusedByName)
{
    const std::string fat = fRoot + "/FAT";
    const std::string fuseFat = fRoot + "/FUSEFAT";
    for (const std::string& folder : {fat, fuseFat})
        MakeFolder(folder);
    QvMountTableProviderInstall(std::make_shared<QvFixtureMountTableProvider>(
        fTable + "23 1 0:4053 / " + fat + " rw - vfat /dev/sdb1 rw\n24 1 0:4054 / " + fuseFat +
        " rw - fuse.fusefat fusefat rw\n"));
    for (const std::string& mount : {fat, fuseFat})
        setAvailable(mount, 100 * kTB);
    const auto sparse = [&](const std::string& name, uint64_t size) {
        const std::string path = fCard + "/" + name;
        MakeFolder(QvPathParentFolder(path));
        WriteFile(path, "");
        EXPECT_EQ(::truncate(path.c_str(), off_t(size)), 0) << path;
        return path;
    };
    constexpr uint64_t kFourGiB = 4 * kGiB;
    struct Row
    {
        const char* name;
        std::vector<std::pair<std::string, uint64_t>> files; // below the card
        std::string destination;
        std::string prompt; // "" when the job may run; "@" stands for the card, "#" for the destination
    };
    const Row rows[] = {
        {"the largest file FAT holds", {{"A001/big.mov", kFourGiB - 1}}, fat, ""},
        {"a byte more",
         {{"A001/big.mov", kFourGiB}, {"A001/small.mov", 10}},
         fat,
         "The file '@/A001/big.mov' (4.00 GB) is too large for the destination '#': its file system (FAT) "
         "holds only files smaller than 4.00 GB."},
        {"FAT through FUSE",
         {{"A001/big.mov", 5 * kGiB}},
         fuseFat,
         "The file '@/A001/big.mov' (5.00 GB) is too large for the destination '#': its file system (FAT) "
         "holds only files smaller than 4.00 GB."},
        {"three such files", {{"A/1.mov", kFourGiB}, {"B/2.mov", 6 * kGiB}, {"C/3.mov", 9 * kGiB}}, fat, "3 files"},
        {"a file system without the limit", {{"A001/big.mov", 6 * kGiB}}, fDest, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(fCard + "/A001");
        for (const char* folder : {"/A", "/B", "/C"})
            std::filesystem::remove_all(fCard + folder);
        for (const auto& [name, size] : row.files)
            sparse(name, size);
        const size_t alertsBefore = alerts().size();
        QvError error = -1;
        // Another destination beside it, without a limit: the narrower one is named.
        const bool runs = makeJob({fCard}, {{fDest2}, {row.destination}})->canJobRun(&error);
        EXPECT_EQ(runs, row.prompt.empty());
        EXPECT_EQ(error, row.prompt.empty() ? kQvNoError : kQvJobCannotRun);
        ASSERT_EQ(alerts().size(), alertsBefore + (row.prompt.empty() ? 0 : 1));
        if (row.prompt.empty())
            continue;
        EXPECT_EQ(alerts().back().alertType, kQvAlertDestinationNotWritable);
        EXPECT_EQ(alerts().back().code, kQvJobCannotRun);
        std::string prompt = row.prompt;
        if (prompt == "3 files") {
            // The count, and the first file in byte order.
            prompt = "3 files of this offload are too large for the destination '#', among them '@/A/1.mov' "
                     "(4.00 GB): its file system (FAT) holds only files smaller than 4.00 GB.";
        }
        prompt.replace(prompt.find('@'), 1, fCard);
        prompt.replace(prompt.find('#'), 1, row.destination);
        EXPECT_EQ(alerts().back().text, prompt);
        for (const auto& [name, size] : row.files)
            EXPECT_EQ(size >= kFourGiB, logged("(Job ID: Card A) The file '" + fCard + "/" + name + "' (" +
                                               std::to_string(size) + " bytes) is too large for the destination '" +
                                               row.destination + "' (FAT: at most 4294967295 bytes per file)"))
                << name;
    }
}

// ---- Destinations, report folder, paths both source and destination ----

// A destination copies cannot go to refuses the job before anything is made, with a prompt that
// names it: missing (alert 34), a file or a folder that cannot be written to (alert 38).
TEST_F(JobPreparationTest, DestinationThatIsMissingOrCannotTakeCopies)
{
    WriteFile(fRoot + "/file", "x");
    MakeFolder(fRoot + "/read-only");
    ASSERT_EQ(chmod((fRoot + "/read-only").c_str(), 0555), 0);
    struct Row
    {
        std::string destination;
        QvAlertType alert;
        std::string prompt;
    };
    const Row rows[] = {
        {fRoot + "/gone", kQvAlertDestinationMissing, "The destination '" + fRoot + "/gone' does not exist."},
        {fRoot + "/file", kQvAlertDestinationNotWritable, "The destination '" + fRoot + "/file' is not a folder."},
        {fRoot + "/read-only", kQvAlertDestinationNotWritable,
         "Mavrel cannot write to the destination '" + fRoot +
             "/read-only': it is read-only, or this account may not write there."},
    };
    // Root may write into any folder unless it gives up that right.
    ScopedNoPermissionOverride asAnyUser;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.destination);
        const size_t alertsBefore = alerts().size();
        QvError error = -1;
        EXPECT_FALSE(makeJob({fCard}, {{fDest}, {row.destination}})->canJobRun(&error));
        EXPECT_EQ(error, kQvJobCannotRun);
        ASSERT_EQ(alerts().size(), alertsBefore + 1);
        EXPECT_EQ(alerts().back().alertType, row.alert);
        EXPECT_EQ(alerts().back().code, kQvJobCannotRun);
        EXPECT_EQ(alerts().back().text, row.prompt);
    }

    // A destination replaced by a file after admission still gets no offload folder.
    JobRef job = makeJob({fCard}, {{fRoot + "/file"}});
    EXPECT_EQ(job->setOffloadDestinations(), kQvJobDestinationNotAFolder);
    EXPECT_TRUE(logged("(Job ID: Card A) Destination path '" + fRoot + "/file' does not exist"));
    EXPECT_TRUE(job->offloadPaths().empty());
}

// A source that is a symbolic link is refused before the job is made, with or without a trailing
// slash, as the job page refuses one (alert 3); the job's log names it. A folder reached through a
// link above it is no link.
TEST_F(JobPreparationTest, SourceThatIsASymbolicLinkIsRefused)
{
    WriteFile(fCard + "/DCIM/A001.mov", "clip");
    ASSERT_EQ(symlink(fCard.c_str(), (fRoot + "/card-link").c_str()), 0);
    ASSERT_EQ(symlink(fRoot.c_str(), (fRoot + "/root-link").c_str()), 0);
    const std::pair<std::string, bool> rows[] = {
        {fRoot + "/card-link", false},
        {fRoot + "/card-link/", false},
        {fRoot + "/root-link/CARD", true},
    };
    for (const auto& [source, runs] : rows) {
        SCOPED_TRACE(source);
        const size_t alertsBefore = alerts().size();
        QvError error = -1;
        EXPECT_EQ(makeJob({source}, {{fDest}})->canJobRun(&error), runs);
        EXPECT_EQ(error, runs ? kQvNoError : kQvJobCannotRun);
        ASSERT_EQ(alerts().size(), alertsBefore + (runs ? 0 : 1));
        if (!runs) {
            EXPECT_EQ(alerts().back().alertType, kQvAlertSymbolicLinkInSources);
            EXPECT_EQ(alerts().back().code, kQvJobCannotRun);
            EXPECT_TRUE(logged("(Job ID: Card A) The source '" + source + "' is a symbolic link"));
        }
    }
}

TEST_F(JobPreparationTest, CustomReportFolderWithoutRoomRefusesTheJob)
{
    WriteFile(fCard + "/DCIM/A001.mov", "clip");
    // The reports need more than 2 GiB on the report folder's volume, counted after the writes that
    // other jobs still plan there.
    templateRecord.saveReportToReportFolder = true;
    templateRecord.customReportFolderPath = fDest2;
    struct Case
    {
        unsigned long long free;
        unsigned long long planned;
        unsigned long long written;
        bool runs;
    };
    // `free` is the volume's space before any planned write was made; the written part has left it.
    for (const Case& test :
         {Case{kGiB, 0, 0, false}, Case{3 * kGiB, 0, 0, true}, Case{3 * kGiB, kGiB, 0, false},
          Case{3 * kGiB, kGiB / 2, 0, true}, Case{4 * kGiB, kGiB, kGiB, true}, Case{4 * kGiB, 2 * kGiB, kGiB, false}}) {
        SCOPED_TRACE(std::to_string(test.free) + " free, " + std::to_string(test.planned) + " planned, " +
                     std::to_string(test.written) + " written");
        setAvailable(fDest2, test.free - test.written);
        ASSERT_EQ(fMonitor->recordBytesToWriteAndVerifySizeForSomePath(test.planned, fDest2), kQvNoError);
        ASSERT_EQ(fMonitor->recordBytesWrittenForSomePath(test.written, fDest2), kQvNoError);
        const size_t alertsBefore = alerts().size();
        QvError error = -1;
        EXPECT_EQ(makeJob({fCard}, {{fDest}})->canJobRun(&error), test.runs);
        EXPECT_EQ(error, test.runs ? kQvNoError : kQvJobCannotRun);
        ASSERT_EQ(alerts().size(), alertsBefore + (test.runs ? 0 : 1));
        if (!test.runs) {
            EXPECT_EQ(alerts().back().alertType, kQvAlertRequiredSpace);
        }
        ASSERT_EQ(fMonitor->withdrawBytesToWriteAndVerifyForSomePath(test.planned - test.written,
                                                                     test.planned - test.written, fDest2),
                  kQvNoError);
    }
}

// A destination that is a source, lies inside one, or holds one (whole components, links
// resolved) is written only on the user's yes; the question names both paths.
TEST_F(JobPreparationTest, ADestinationThatIsOrHoldsOrLiesInASourceNeedsTheUsersYes)
{
    WriteFile(fDest + "/CARD/BACKUP/A001.mov", "clip");
    ASSERT_EQ(symlink(fDest.c_str(), (fRoot + "/link").c_str()), 0);
    const std::string same = "'" + fDest + "' is both a source and a destination of this offload. Continue anyway?";
    const std::string destinationInside = "The destination '" + fDest + "/CARD/BACKUP' lies inside the source '" +
                                          fDest +
                                          "/CARD': the copies would be written into the source. Continue anyway?";
    const std::string sourceInside = "The source '" + fDest + "/CARD' lies inside the destination '" + fDest +
                                     "': the offload would copy a folder of the destination into the destination "
                                     "itself. Continue anyway?";
    struct Case
    {
        const char* name;
        std::string source;
        std::string destination;
        std::string question; // "" when none is asked
    };
    const Case cases[] = {
        {"same text", fDest, fDest, same},
        {"trailing slash and dot", fDest, fDest + "/./", same},
        {"through a link", fDest, fRoot + "/link", same},
        {"destination inside the source", fDest + "/CARD", fDest + "/CARD/BACKUP", destinationInside},
        {"destination inside the source through a link", fRoot + "/link/CARD", fDest + "/CARD/BACKUP",
         destinationInside},
        {"source inside the destination", fDest + "/CARD", fDest, sourceInside},
        {"source inside the destination through a link", fDest + "/CARD", fRoot + "/link", sourceInside},
        {"a sibling whose name begins with the source's", fDest, fDest2, ""},
        {"a source beside the destination", fDest + "/CARD/BACKUP", fDest2, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        expectQuestion({test.source}, test.destination, kQvQuestionSourceIsDestination, test.question);
    }
}

// A source that holds no file to copy (the empty mount point of a card that is not mounted looks
// so) is named in question 209 before the job, once for all such sources; "no" refuses the job
// (250) before anything is made, "yes" lets it run. A source holding a file, even an empty one,
// asks nothing.
TEST_F(JobPreparationTest, ASourceThatHoldsNoFileIsNamedInAQuestion)
{
    const std::string empty = fRoot + "/unmounted";
    const std::string folders = fRoot + "/folders";
    const std::string emptyFile = fRoot + "/empty file";
    MakeFolder(empty);
    MakeFolder(folders + "/DCIM/100");
    MakeFolder(folders + "/PRIVATE");
    WriteFile(emptyFile + "/DCIM/0.bin", "");
    WriteFile(fCard + "/DCIM/a.bin", "a");
    const std::string tail =
        " holds no file to copy: a card that is not mounted leaves its folder empty. Offload it anyway?";
    struct Case
    {
        const char* name;
        std::vector<std::string> sources;
        std::string question; // "" when none is asked
    };
    const Case cases[] = {
        {"an empty folder", {empty}, "The source '" + empty + "'" + tail},
        {"only empty folders, beside a card", {fCard, folders}, "The source '" + folders + "'" + tail},
        {"two empty sources",
         {empty, fCard, folders + "/"},
         "The sources '" + empty + "', '" + folders +
             "' hold no file to copy: a card that is not mounted leaves its folder empty. Offload them anyway?"},
        {"a card", {fCard}, ""},
        {"a card holding an empty file", {emptyFile}, ""},
        {"a file", {fCard + "/DCIM/a.bin"}, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        expectQuestion(test.sources, fDest, kQvQuestionSourceHoldsNoFile, test.question);
    }
    EXPECT_TRUE(logged("(Job ID: Card A) The source '" + empty + "' holds no file to copy"));
    EXPECT_TRUE(std::filesystem::is_empty(fDest));
}

TEST(JobPreparationPrompt, ValuesAreInsertedAsTextNeverAsFormats)
{
    // The table's text has one "%s"; a value full of conversions stays as it is.
    const std::string value = "/media/%s%n%d 100%";
    const std::string prompt = QvLocalizedPrompt("kQvAlertTypeWarningMachineStorageSpacePrompt", {value, "extra"});
    EXPECT_NE(prompt.find(value), std::string::npos) << prompt;
    EXPECT_EQ(prompt.find("extra"), std::string::npos) << prompt;
    EXPECT_EQ(QvLocalizedPrompt("kNoSuchPromptKey", {value}), "kNoSuchPromptKey");
}
