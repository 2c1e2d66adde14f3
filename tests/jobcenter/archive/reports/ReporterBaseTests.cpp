// The reporter base: the factory, reading task frames, damaged archives, the report file and
// copying it out without ever leaving a half-written copy under a report's name.

#include "foundation/QvDateTime.h"
#include "foundation/QvFileSystem.h"
#include "foundation/QvPacketPlist.h"
#include "jobcenter/archive/JobArchive.h"
#include "jobcenter/archive/reports/MHLReporter.h"
#include "jobcenter/common/SafeFileNameComponent.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/support/ReportTestBase.h"
#include "support/PacketOwner.h"

#include "support/FaultInjectingFileIO.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>

namespace mavrel::test {
namespace {

TEST(SafeFileNameComponentTest, KeepsEveryNameInsideItsFolderAndOnFatVolumes)
{
    struct Case
    {
        std::string text;
        std::string safe;
    };
    for (const Case& test : std::vector<Case>{{"Card A", "Card A"},
                                              {"Day 1/../../etc", "Day 1_.._.._etc"},
                                              {"..", "__"},
                                              {".hidden", "_hidden"},
                                              {"a:b*c?d\"e<f>g|h\\i", "a_b_c_d_e_f_g_h_i"},
                                              {"line\nbreak\ttab\x7f", "line_break_tab_"},
                                              {"trailing. .", "trailing___"},
                                              {"Ünïcode ok", "Ünïcode ok"},
                                              {"", "_"}})
        EXPECT_EQ(QvSafeFileNameComponent(test.text), test.safe) << test.text;
}

// A fault of every call of the operation, with the error.
IOFault EveryCallFails(IOOperation operation, int error)
{
    IOFault fault;
    fault.operation = operation;
    // A count of zero makes the fault hit every call of the operation rather than a fixed number
    // of them, which the tests below rely on when each call must be refused.
    fault.count = 0;
    fault.error = error;
    return fault;
}

// Builds two-task jobs and asks the reporter factory for reporters, so each test below works
// against a real archive folder.
class ReporterBaseTest : public ReportTestBase
{
protected:
    FixtureJob smallJob()
    {
        FixtureJob job;
        // Two tasks here are why the factory test expects two items to write and the async run
        // expects two items written.
        job.tasks = FixturePlainTasks(2, 100);
        return job;
    }

    ReporterOwner reporterFor(JobArchive& archive, QvReportFormat format, QvError* code)
    {
        // The owner releases the reporter at scope end; the factory's error lands in code whether
        // or not a reporter is made.
        return ReporterOwner(Reporter::createReporter(format, &archive, code));
    }
};

TEST_F(ReporterBaseTest, FactoryAnswersEveryFormat)
{
    const BuiltArchive built = build(smallJob());
    QvError code = -1;
    JobArchive archive(built.folder.c_str(), &code);
    ASSERT_EQ(code, 0);

    struct Case
    {
        QvReportFormat format;
        bool made;
        QvError code;
        const char* extension;
    };
    // Format 0 yields no reporter yet no error, while 6 and -1 fall outside the range on either
    // side and say so; only 4 and 5 build reporters.
    for (const Case& test :
         {Case{0, false, 0, ""}, Case{4, true, 0, "xxhash64"}, Case{5, true, 0, "mhl"},
          Case{6, false, kQvReportFormatOutOfRange, ""}, Case{-1, false, kQvReportFormatOutOfRange, ""}}) {
        // Reset before each call, so a factory that leaves code untouched fails the comparison
        // rather than passing on a stale 0.
        code = -1;
        ReporterOwner reporter = reporterFor(archive, test.format, &code);
        EXPECT_EQ(reporter != nullptr, test.made) << test.format;
        EXPECT_EQ(code, test.code) << test.format;
        if (reporter) {
            EXPECT_EQ(reporter->extension(), test.extension);
            EXPECT_EQ(reporter->jobID(), "Card A");
            EXPECT_EQ(reporter->jobEndDate(), "2026-01-01 01:01:12");
            EXPECT_EQ(reporter->itemsToWrite(), 2u);
            EXPECT_EQ(reporter->destinationPaths(), built.destinationFolders);
        }
    }
    code = -1;
    // A null archive is refused even for a format that otherwise builds, and the code tells this
    // apart from a bad format.
    EXPECT_EQ(Reporter::createReporter(5, nullptr, &code), nullptr);
    EXPECT_EQ(code, kQvReportNoArchive);
}

// Each case damages a valid archive; the archive check, the archive object or the report says so.
TEST_F(ReporterBaseTest, DamagedArchivesAreRefusedWithAClearCode)
{
    // Each row runs up to three stages and stops at the first one meant to refuse: the validity
    // check, then the archive object, then an MHL report.
    struct Case
    {
        const char* what;
        std::function<void(FixtureJob&)> job;           // before building
        std::function<void(const std::string&)> damage; // the archive folder, after building
        bool valid;                                     // isArchiveDataValidAtPath
        QvError readCode;                               // its error, then the archive object's
        QvError reportCode;                             // an MHL from the archive
    };
    const auto remove = [](const char* name) {
        return [name](const std::string& folder) { std::filesystem::remove(folder + "/" + name); };
    };
    // Keeps the first half of the file, so a 400-byte plist becomes 200 bytes and is cut off
    // inside its structure.
    const auto truncate = [](const char* name) {
        return [name](const std::string& folder) {
            const std::string text = ReadFile(folder + "/" + name);
            WriteFile(folder + "/" + name, text.substr(0, text.size() / 2));
        };
    };
    // The edit goes to the second task's frame as the archive is built, so the damage sits inside
    // an otherwise valid Task.plist.
    const auto frameEdit = [](std::function<void(QvFrameRec*)> edit) {
        return [edit](FixtureJob& job) { job.tasks[1].adjustFrame = edit; };
    };
    const auto none = [](const std::string&) {};
    const auto plain = [](FixtureJob&) {};
    const std::vector<Case> cases = {
        {"no Job.plist", plain, remove("Job.plist"), false, 0, 0},
        {"no Task.plist", plain, remove("Task.plist"), false, 0, 0},
        {"no Template.plist", plain, remove("Template.plist"), false, 0, 0},
        {"template without a report format", plain,
         [](const std::string& folder) {
             // A template with the frame-type list but no report format key makes the validity
             // check answer false.
             WriteFile(folder + "/Template.plist",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                       "<key>kChecksumsAndReportsFrameType</key><array/></dict></plist>");
         },
         false, 0, 0},
        {"truncated Template.plist", plain, truncate("Template.plist"), true, kQvPlistHandlerParseFailed, 0},
        {"truncated Job.plist", plain, truncate("Job.plist"), true, kQvPlistHandlerParseFailed, 0},
        {"truncated Task.plist", plain, truncate("Task.plist"), true, 0, kQvPlistHandlerParseFailed},
        {"destination lists of unequal length", frameEdit([](QvFrameRec* frame) {
             // Swaps the sizes for a two-entry list, so its length no longer matches the task's
             // other destination lists and the report refuses with kQvReportListLengths.
             QvPayloadRec* sizes = QvFrameGetPayloadForKey(frame, "kJobTaskDestinationFileSizeKey", nullptr);
             void** elements = static_cast<void**>(calloc(2, sizeof(void*)));
             QvPayloadSetList(sizes, QvListCreate(kQvDataTypeULongLong, elements, 2, nullptr, nullptr));
         }),
         none, true, 0, kQvReportListLengths},
        {"an error code stored as text", frameEdit([](QvFrameRec* frame) {
             QvPayloadRec* payload = QvFrameGetPayloadForKey(frame, "kErrorCodeKey", nullptr);
             // Only the type tag and data change, so the value is found but the numeric read fails
             // with a data-type error.
             payload->fDataType = kQvDataTypeString;
             QvPayloadSetStringData(payload, "zero");
         }),
         none, true, 0, kQvPacketErrorDataType},
        {"an unreadable copy time", frameEdit([](QvFrameRec* frame) {
             // A copy time that does not match the expected date text fails the report with
             // kQvDateTimeTextMismatch.
             QvPayloadSetStringData(QvFrameGetPayloadForKey(frame, "kCopyStartTimeKey", nullptr), "yesterday");
         }),
         none, true, 0, kQvDateTimeTextMismatch},
    };
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        FixtureJob job = smallJob();
        char uuid[64];
        // Each case gets its own UUID with the index as two digits, so case 3 ends in "03" and its
        // archive is built apart from the others'.
        std::snprintf(uuid, sizeof uuid, "DA3A6E00-0000-4000-8000-0000000000%02d", index++);
        job.uuid = uuid;
        // The job hook runs before building and the damage step after it, so a row can change the
        // data or the files on disk.
        test.job(job);
        const BuiltArchive built = build(job);
        test.damage(built.folder);

        QvError validity = -1;
        EXPECT_EQ(JobArchive::isArchiveDataValidAtPath(built.folder.c_str(), &validity), test.valid);
        if (!test.valid)
            continue;
        QvError objectCode = -1;
        JobArchive archive(built.folder.c_str(), &objectCode);
        // The check can answer true yet leave a nonzero code, as the truncated Template and Job
        // rows expect; that code takes precedence over the constructor's.
        EXPECT_EQ(validity != 0 ? validity : objectCode, test.readCode);
        if (test.readCode != 0)
            continue;
        // A truncated Task.plist passes both earlier stages and fails only here, when the task
        // frames are first read.
        EXPECT_EQ(archive.generateReport(kQvReportFormatMHL, built.destinationFolders), test.reportCode);
        // A refused report leaves nothing behind, either in the archive's reports folder or in the
        // first destination.
        EXPECT_FALSE(PathExists(built.folder + "/reports/Card A.mhl"));
        EXPECT_FALSE(PathExists(built.destinationFolders[0] + "/Card A.mhl"));
    }
}

TEST_F(ReporterBaseTest, TaskFramesAreReadWhole)
{
    FixtureJob job = smallJob();
    job.destinations = {"D1", "D2"};
    // Four 200-byte folders, a 255-byte name and four separators make 1,059 bytes, so comparing
    // the source path catches any cut at 1,024.
    job.tasks[0].relativePath = std::string(200, 'n') + "/" + std::string(200, 'n') + "/" + std::string(200, 'n') +
                                "/" + std::string(200, 'n') + "/" + std::string(255, 'f'); // past 1,024 bytes
    job.tasks[0].clip.metadata = FixtureMetadata::Valid;
    job.tasks[0].clip.thumbnails.assign(5, FixtureThumbnail::Jpeg);
    // State 2 on the second task is expected below to read as not verified, with "N/A" as its
    // verify end time.
    job.tasks[1].subTaskState = 2;
    const BuiltArchive built = build(job);
    QvError code = -1;
    JobArchive archive(built.folder.c_str(), &code);
    PacketOwner tasks(archive.createTaskArchiveDataPacket(&code));
    ASSERT_TRUE(tasks);

    QvTaskInfoRecV2 record;
    // Reinitialised before each parse, so no field from the first task carries over into the
    // second.
    Reporter::initTaskInfoRec(&record);
    ASSERT_EQ(Reporter::parseTaskFrame(QvPacketGetFrameAtIndex(tasks.get(), 0, nullptr), &record), 0);
    EXPECT_EQ(record.sourcePath, built.sourcePaths[0]);
    EXPECT_EQ(record.destinationPaths, built.destinationPaths[0]);
    EXPECT_EQ(record.destinationCount, 2);
    EXPECT_EQ(record.thumbnailCount, 4);
    EXPECT_EQ(record.thumbnailPaths.size(), 4u);
    EXPECT_EQ(record.copyStartTime, "January  1, 2026-00_00_10");
    EXPECT_TRUE(Reporter::isTaskAVideo(record));
    EXPECT_TRUE(Reporter::isTaskVerified(record));

    Reporter::initTaskInfoRec(&record);
    ASSERT_EQ(Reporter::parseTaskFrame(QvPacketGetFrameAtIndex(tasks.get(), 1, nullptr), &record), 0);
    EXPECT_EQ(record.subTaskState, 2);
    EXPECT_EQ(record.verifyEndTime, "N/A");
    EXPECT_FALSE(Reporter::isTaskVerified(record));
    EXPECT_FALSE(Reporter::isTaskAVideo(record));

    // A payload without data, and a missing payload slot.
    QvFrameRec* frame = QvPacketGetFrameAtIndex(tasks.get(), 1, nullptr);
    QvPayloadRec* base = QvFrameGetPayloadForKey(frame, "kBasePathKey", nullptr);
    // Emptying the data of a payload that is present gives kQvReportNullData, which differs from
    // the code for a missing slot.
    QvPayloadSetData(base, nullptr, 0);
    EXPECT_EQ(Reporter::parseTaskFrame(frame, &record), kQvReportNullData);
    QvPayloadRec* first = frame->fPayloads[0];
    // Emptying slot 0 gives kQvReportMissingPayload; the slot is put back at once, before the
    // frame is parsed again.
    frame->fPayloads[0] = nullptr;
    EXPECT_EQ(Reporter::parseTaskFrame(frame, &record), kQvReportMissingPayload);
    frame->fPayloads[0] = first;
    EXPECT_EQ(Reporter::parseTaskFrame(nullptr, &record), kQvReportMissingFrame);
    EXPECT_EQ(Reporter::parseTaskFrame(frame, nullptr), kQvReportNoRecord);
}

TEST_F(ReporterBaseTest, ReportNamesStayInsideTheirFoldersAndCopiesNeverReplace)
{
    FixtureJob job = smallJob();
    // Traced through the safe-name rule: the leading "." becomes "_", each "/" and ":" becomes
    // "_", and the rest stays, which gives "_._.._Day 1_ A_B".
    job.jobID = "../../Day 1: A/B";
    const BuiltArchive built = build(job);
    QvError code = -1;
    JobArchive archive(built.folder.c_str(), &code);
    ASSERT_EQ(code, 0);
    // The first output path does not exist; the report skips it and must not create it (checked at
    // the end).
    const std::vector<std::string> outputs = {filesRoot() + "/not a folder", built.destinationFolders[0]};
    ASSERT_EQ(archive.generateReport(kQvReportFormatMHL, outputs), 0);
    // After the second run the archive's reports folder still holds one file, while the
    // destination keeps both copies.
    ASSERT_EQ(archive.generateReport(kQvReportFormatMHL, outputs), 0);
    const std::string name = "_._.._Day 1_ A_B.mhl";
    EXPECT_EQ(FolderEntries(built.folder + "/reports"), std::vector<std::string>{name});
    // The second copy took the next free name; nothing else (no temporary) is left.
    EXPECT_EQ(FolderEntries(built.destinationFolders[0]),
              (std::vector<std::string>{"_._.._Day 1_ A_B.mhl", "_._.._Day 1_ A_B_1.mhl", "file_0.bin", "file_1.bin"}));
    EXPECT_FALSE(PathExists(filesRoot() + "/not a folder"));

    // A custom report name replaces the job ID, through the same rule.
    FixtureJob custom = smallJob();
    custom.uuid = "5A1E0C4D-0000-4000-8000-0000000000C1";
    // "Roll/7" goes through the same rule and becomes "Roll_7"; an empty output list writes only
    // to the archive's reports folder.
    custom.templateRec.reportCustomName = "Roll/7";
    const BuiltArchive second = build(custom);
    JobArchive customArchive(second.folder.c_str(), &code);
    ASSERT_EQ(customArchive.generateReport(kQvReportFormatMHL, {}), 0);
    EXPECT_EQ(FolderEntries(second.folder + "/reports"), std::vector<std::string>{"Roll_7.mhl"});
}

// A destination whose file system refuses the no-replace flag (exFAT through FUSE answers EINVAL),
// or hard links too (FAT, exFAT): the copies still take their names, the second one the next free
// name, and nothing is replaced or left behind.
TEST_F(ReporterBaseTest, CopiesTakeTheirNamesWhereTheFlagOrLinksAreRefused)
{
    struct Row
    {
        const char* name;
        int linkError;      // 0: hard links work
        IOOperation naming; // the call that gives each copy its name
    };
    // The no-replace rename is refused in both rows; the second row also refuses hard links with
    // EPERM, so each name must come from a replacing rename.
    const Row rows[] = {{"hard links", 0, IOOperation::kLink}, {"neither", EPERM, IOOperation::kRenameReplacing}};
    int index = 0;
    for (const Row& row : rows) {
        FaultInjectingFileIO io;
        io.addFault(EveryCallFails(IOOperation::kRenameNoReplace, EINVAL));
        if (row.linkError != 0)
            io.addFault(EveryCallFails(IOOperation::kLink, row.linkError));
        // Installed before the build and removed before the folder is read back, so only the
        // report copies see the faults.
        fEnvironment->setFileIO(&io);
        FixtureJob job = smallJob();
        job.uuid = "5A1E0C4D-0000-4000-8000-00000000010" + std::to_string(index++);
        const BuiltArchive built = build(job);
        QvError code = -1;
        JobArchive archive(built.folder.c_str(), &code);
        ASSERT_EQ(code, 0);
        const std::string folder = filesRoot() + "/" + row.name;
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(archive.generateReport(kQvReportFormatMHL, {folder}), 0) << row.name;
        ASSERT_EQ(archive.generateReport(kQvReportFormatMHL, {folder}), 0) << row.name;
        fEnvironment->setFileIO(nullptr);
        // Two runs give two names, the second with the "_1" suffix, and no temporary file is left.
        EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"Card A.mhl", "Card A_1.mhl"})) << row.name;
        // Whole copies (a folder that is none of the job's destinations gets the list of its copies:
        // none), alike.
        const std::string copied = ReadFile(folder + "/Card A_1.mhl");
        EXPECT_TRUE(copied.ends_with("</hashlist>")) << row.name << copied;
        EXPECT_EQ(copied, ReadFile(folder + "/Card A.mhl")) << row.name;
        size_t named = 0;
        // Only naming calls that succeeded count, so exactly one per copy gives 2.
        for (const IOCall& call : io.calls(row.naming, folder + "/Card A*.mhl"))
            named += call.result == 0 ? 1 : 0;
        EXPECT_EQ(named, 2u) << row.name;
    }
}

// Make Reports Again into a folder on a drive that is full when the reports take their names: the
// remake ends with the copy's code and leaves no empty "<job ID>_Reports" (nor a destination's
// folder of a remake of the whole proof) behind; a folder that holds a report stays.
TEST_F(ReporterBaseTest, ReportsMadeAgainLeaveNoEmptyFolderOnAFullDrive)
{
    TemplateHandler templates(applicationDataFolder());
    ASSERT_EQ(templates.error(), 0);
    struct Row
    {
        const char* name;
        std::optional<FixtureJob::ReportPhase> phase;
    };
    const Row rows[] = {{"the report alone", FixtureJob::ReportPhase{true, 0}},
                        {"every report, list and MHL", FixtureJob::ReportPhase{false, 0}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FixtureJob job = smallJob();
        // The row's position, 0 or 1, gives each row its own UUID and, below, its own folder
        // ("Full 0", "Full 1").
        job.uuid = "5A1E0C4D-0000-4000-8000-00000000020" + std::to_string(&row - rows);
        job.reportPhase = row.phase;
        job.templateRec.reportFormat = kQvReportFormatTXT;
        // TXT plus MHL, so the second row remakes more than one report into the chosen folder.
        job.templateRec.generateMHLReport = true;
        const BuiltArchive built = build(job);
        const std::string chosen = filesRoot() + "/Full " + std::to_string(&row - rows);
        ASSERT_TRUE(std::filesystem::create_directories(chosen));

        FaultInjectingFileIO io;
        // ENOSPC on every no-replace rename makes the drive look full at the moment each report
        // takes its name.
        io.addFault(EveryCallFails(IOOperation::kRenameNoReplace, ENOSPC));
        fEnvironment->setFileIO(&io);
        QvError code = -1;
        JobArchive archive(built.folder.c_str(), &code);
        ASSERT_EQ(code, 0);
        EXPECT_NE(archive.generateReportsToPath(chosen.c_str()), 0);
        fEnvironment->setFileIO(nullptr);
        // The "_Reports" folder that received nothing is removed, leaving the chosen folder empty,
        // as the log line below confirms.
        EXPECT_EQ(FolderEntries(chosen), std::vector<std::string>());
        const std::vector<std::string> logged = fShell->loggedTexts();
        EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
            return line.find("_Reports' received nothing and was removed") != std::string::npos;
        }));

        // Room again: the report lands in a folder of the plain name.
        EXPECT_EQ(archive.generateReportsToPath(chosen.c_str()), 0);
        // The plain name is free again because the empty folder was removed, so no "_1" suffix
        // appears.
        EXPECT_TRUE(IsFile((chosen + "/Card A_Reports/Card A.txt").c_str()));
    }
}

TEST_F(ReporterBaseTest, DescriptorZeroIsAnOpenReportFile)
{
    // With standard input closed the report file gets descriptor 0, which is a valid one.
    const BuiltArchive built = build(smallJob());
    QvError code = -1;
    JobArchive archive(built.folder.c_str(), &code);
    // Standard input is saved and closed so that the next descriptor opened is 0; it is restored
    // before the assertion, so a failed assertion cannot leave it closed.
    const int savedInput = ::dup(0);
    ::close(0);
    code = archive.generateReport(kQvReportFormatMHL, built.destinationFolders);
    ::dup2(savedInput, 0);
    ::close(savedInput);
    ASSERT_EQ(code, 0);
    EXPECT_NE(ReadFile(built.destinationFolders[0] + "/Card A.mhl").find("</hashlist>"), std::string::npos);
}

TEST_F(ReporterBaseTest, CancelledOrAsyncGenerationEndsCleanly)
{
    const BuiltArchive built = build(smallJob());
    QvError code = -1;
    JobArchive archive(built.folder.c_str(), &code);

    ReporterOwner reporter = reporterFor(archive, kQvReportFormatMHL, &code);
    ASSERT_TRUE(reporter);
    unsigned long long progress = 0;
    reporter->setProgressBlock([&progress](unsigned long long items) { progress += items; });
    // Cancelling before generation ends with kQvReportCancelled and no file, yet the progress
    // block still receives a total of 1.
    reporter->cancelReport();
    reporter->generateReport();
    EXPECT_EQ(reporter->reportError(), kQvReportCancelled);
    EXPECT_FALSE(PathExists(built.folder + "/reports/Card A.mhl"));
    EXPECT_EQ(progress, 1u);

    reporter = reporterFor(archive, kQvReportFormatMHL, &code);
    ASSERT_EQ(reporter->asyncGenerateReport(), 0);
    reporter.reset(); // joins the thread
    reporter = reporterFor(archive, kQvReportFormatMHL, &code);
    ASSERT_EQ(reporter->asyncGenerateReport(), 0);
    // Polled with yield until the worker reports that it has finished; only then are the error and
    // count read.
    while (!reporter->isFinished())
        std::this_thread::yield();
    EXPECT_EQ(reporter->reportError(), 0);
    EXPECT_EQ(reporter->itemsWritten(), 2u);
    EXPECT_TRUE(PathExists(built.folder + "/reports/Card A.mhl"));
}

} // namespace
} // namespace mavrel::test
