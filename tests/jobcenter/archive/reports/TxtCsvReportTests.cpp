// The TXT and CSV reports of archived jobs: golden files for a small job, the CSV read back by an
// independent reader, and the tasks that a report must never lose or call verified.

#include "jobcenter/archive/reports/DetailedReportTestSupport.h"

#include "foundation/QvString.h"
#include "jobcenter/archive/reports/PDFReporter.h"
#include "jobcenter/archive/reports/ReportTextEscaping.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

namespace mavrel::test {
namespace {

// Golden reports of GoldenJob, with the files root written as ROOT.
constexpr const char* kGoldenTxt = R"golden(Mavrel
Offload Summary

Offload Details:
	Offload Name: Day 1, "A" cam
	Final Status: Failed
	Offload Size: 8.49 KB
	Checksum Type: MD5
	Offload Start Date: 2026-01-01 00:00:10
	Offload Finish Date: 2026-01-01 01:01:12
	Total Time: 01:01:02

System Details:
	Operating System: Test System 12.4 (kernel 6.1.0-test)
	Logical Processors: 8
	Total System RAM: 16.00 GB

Notes: Sound, rolls "1-3"

Details for Root Source: Card
Full Path: ROOT/Card
	Destination 1: ROOT/Shuttle 1
	Destination 2: ROOT/Shuttle 2

Video Files:

ROOT/Card/A001/A001C001.mov
Size: 2.00 KB
Status: Replicated

MD5 Checksum: dd3f83396eaa319194420c4734b01eaa
Frame Rate: 23.98 FPS
Time Code: 01:00:00:00
Camera: Fixture Camera
Format: Video
Dimensions: 1920x1080
Codec: Fixture RAW
Duration: 00:00:10:00

	Destination: ROOT/Shuttle 1/A001/A001C001.mov
	  Size: 2.00 KB
	  Status: Verified
	  MD5 Checksum: dd3f83396eaa319194420c4734b01eaa


	Destination: ROOT/Shuttle 2/A001/A001C001.mov
	  Size: 2.00 KB
	  Status: Verified
	  MD5 Checksum: dd3f83396eaa319194420c4734b01eaa

ROOT/Card/A001/A001C002.mov
Size: 1.50 KB
Status: Replicated

MD5 Checksum: 98897f427793d28a1adca705ff272800
Frame Rate: N/A
Time Code: N/A
Camera: N/A
Format: Video
Dimensions: N/A
Codec: N/A
Duration: N/A

	Destination: ROOT/Shuttle 1/A001/A001C002.mov
	  Size: 1.50 KB
	  Status: Verified
	  MD5 Checksum: 98897f427793d28a1adca705ff272800


	Destination: ROOT/Shuttle 2/A001/A001C002.mov
	  Size: 1.50 KB
	  Status: Verified
	  MD5 Checksum: 98897f427793d28a1adca705ff272800

All Files:

ROOT/Card/Other/stray.mov
Size: 100.00 B
Status: Replicated
CopyStart Date: January  1, 2026-00_02_10
CopyEnd Date: January  1, 2026-00_02_22
CopyTotal Time: 00:00:12
VerifyStart Date: January  1, 2026-00_02_23
VerifyEnd Date: January  1, 2026-00_02_30
VerifyTotal Time: 00:00:07

MD5 Checksum: f3d238daa88fab912de0e9592dd303fb
	Destination: ROOT/Shuttle 1/Other/stray.mov
		Size: 100.00 B
		Status: Verified
		MD5 Checksum: f3d238daa88fab912de0e9592dd303fb


	Destination: ROOT/Shuttle 2/Other/stray.mov
		Size: 100.00 B
		Status: Verified
		MD5 Checksum: f3d238daa88fab912de0e9592dd303fb

ROOT/Card/docs/notes, "draft".txt
Size: 10.00 B
Status: Replicated
CopyStart Date: January  1, 2026-00_03_10
CopyEnd Date: January  1, 2026-00_03_22
CopyTotal Time: 00:00:12
VerifyStart Date: January  1, 2026-00_03_23
VerifyEnd Date: January  1, 2026-00_03_30
VerifyTotal Time: 00:00:07

MD5 Checksum: 74f4a70b5f2385f2689198b7d1519aee
	Destination: ROOT/Shuttle 1/docs/notes, "draft".txt
		Size: 10.00 B
		Status: Verified
		MD5 Checksum: 74f4a70b5f2385f2689198b7d1519aee


	Destination: ROOT/Shuttle 2/docs/notes, "draft".txt
		Size: 10.00 B
		Status: Verified
		MD5 Checksum: 74f4a70b5f2385f2689198b7d1519aee

ROOT/Card/docs/late.bin
Size: 4.88 KB
Status: Replicated
CopyStart Date: January  1, 2026-00_04_10
CopyEnd Date: January  1, 2026-00_04_22
CopyTotal Time: 00:00:12
VerifyStart Date: January  1, 2026-00_04_23
VerifyEnd Date: N/A
VerifyTotal Time: N/A

MD5 Checksum: 0826d53cd8e5c0de23818e4405339b1f
	Destination: ROOT/Shuttle 1/docs/late.bin
		Size: 4.88 KB
		Status: Not verified
		MD5 Checksum: 


	Destination: ROOT/Shuttle 2/docs/late.bin
		Size: 4.88 KB
		Status: Not verified
		MD5 Checksum: 

)golden";

constexpr const char* kGoldenTxtSummary = R"golden(Mavrel
Offload Summary

Offload Details:
	Offload Name: Day 1, "A" cam
	Final Status: Failed
	Offload Size: 8.49 KB
	Checksum Type: MD5
	Offload Start Date: 2026-01-01 00:00:10
	Offload Finish Date: 2026-01-01 01:01:12
	Total Time: 01:01:02

System Details:
	Operating System: Test System 12.4 (kernel 6.1.0-test)
	Logical Processors: 8
	Total System RAM: 16.00 GB

Notes: Sound, rolls "1-3"

Total Number of Files: 5)golden";

constexpr const char* kGoldenCsv =
    R"golden("Offload Name: Day 1, ""A"" cam","Final Status: Failed","Offload Size: 8.49 KB","Offload Start Date: 2026-01-01 00:00:10","Offload Finish Date: 2026-01-01 01:01:12","Total Time: 01:01:02","Notes: Sound, rolls ""1-3"""

"Source Path","Source Size","Source Status","Source MD5 Checksum","Source Frame Rate","Source Time Code","Source Format","Source Dimensions","Source Codec","Source Duration","Destination Path","Destination Size","Destination Status","Destination MD5 Checksum","Copy Start Date","Copy End Date","Copy Total Time","Verify Start Date","Verify End Date","Verify Total Time","Error Code"
"ROOT/Card/A001/A001C001.mov","2.00 KB","0","dd3f83396eaa319194420c4734b01eaa","23.98","01:00:00:00","Video","1920x1080","Fixture RAW","00:00:10:00","ROOT/Shuttle 1/A001/A001C001.mov","2.00 KB","0","dd3f83396eaa319194420c4734b01eaa","January  1, 2026-00_00_10","January  1, 2026-00_00_22","00:00:12","January  1, 2026-00_00_23","January  1, 2026-00_00_30","00:00:07","0"
"ROOT/Card/A001/A001C001.mov","2.00 KB","0","dd3f83396eaa319194420c4734b01eaa","23.98","01:00:00:00","Video","1920x1080","Fixture RAW","00:00:10:00","ROOT/Shuttle 2/A001/A001C001.mov","2.00 KB","0","dd3f83396eaa319194420c4734b01eaa","January  1, 2026-00_00_10","January  1, 2026-00_00_22","00:00:12","January  1, 2026-00_00_23","January  1, 2026-00_00_30","00:00:07","0"
"ROOT/Card/A001/A001C002.mov","1.50 KB","0","98897f427793d28a1adca705ff272800","N/A","N/A","Video","N/A","N/A","N/A","ROOT/Shuttle 1/A001/A001C002.mov","1.50 KB","0","98897f427793d28a1adca705ff272800","January  1, 2026-00_01_10","January  1, 2026-00_01_22","00:00:12","January  1, 2026-00_01_23","January  1, 2026-00_01_30","00:00:07","0"
"ROOT/Card/A001/A001C002.mov","1.50 KB","0","98897f427793d28a1adca705ff272800","N/A","N/A","Video","N/A","N/A","N/A","ROOT/Shuttle 2/A001/A001C002.mov","1.50 KB","0","98897f427793d28a1adca705ff272800","January  1, 2026-00_01_10","January  1, 2026-00_01_22","00:00:12","January  1, 2026-00_01_23","January  1, 2026-00_01_30","00:00:07","0"
"ROOT/Card/Other/stray.mov","100.00 B","0","f3d238daa88fab912de0e9592dd303fb","N/A","N/A","N/A","N/A","N/A","N/A","ROOT/Shuttle 1/Other/stray.mov","100.00 B","0","f3d238daa88fab912de0e9592dd303fb","January  1, 2026-00_02_10","January  1, 2026-00_02_22","00:00:12","January  1, 2026-00_02_23","January  1, 2026-00_02_30","00:00:07","0"
"ROOT/Card/Other/stray.mov","100.00 B","0","f3d238daa88fab912de0e9592dd303fb","N/A","N/A","N/A","N/A","N/A","N/A","ROOT/Shuttle 2/Other/stray.mov","100.00 B","0","f3d238daa88fab912de0e9592dd303fb","January  1, 2026-00_02_10","January  1, 2026-00_02_22","00:00:12","January  1, 2026-00_02_23","January  1, 2026-00_02_30","00:00:07","0"
"ROOT/Card/docs/notes, ""draft"".txt","10.00 B","0","74f4a70b5f2385f2689198b7d1519aee","N/A","N/A","N/A","N/A","N/A","N/A","ROOT/Shuttle 1/docs/notes, ""draft"".txt","10.00 B","0","74f4a70b5f2385f2689198b7d1519aee","January  1, 2026-00_03_10","January  1, 2026-00_03_22","00:00:12","January  1, 2026-00_03_23","January  1, 2026-00_03_30","00:00:07","0"
"ROOT/Card/docs/notes, ""draft"".txt","10.00 B","0","74f4a70b5f2385f2689198b7d1519aee","N/A","N/A","N/A","N/A","N/A","N/A","ROOT/Shuttle 2/docs/notes, ""draft"".txt","10.00 B","0","74f4a70b5f2385f2689198b7d1519aee","January  1, 2026-00_03_10","January  1, 2026-00_03_22","00:00:12","January  1, 2026-00_03_23","January  1, 2026-00_03_30","00:00:07","0"
"ROOT/Card/docs/late.bin","4.88 KB","0","0826d53cd8e5c0de23818e4405339b1f","N/A","N/A","N/A","N/A","N/A","N/A","ROOT/Shuttle 1/docs/late.bin","4.88 KB","281 (a destination could not be written or synced)","","January  1, 2026-00_04_10","January  1, 2026-00_04_22","00:00:12","January  1, 2026-00_04_23","N/A","N/A","0"
"ROOT/Card/docs/late.bin","4.88 KB","0","0826d53cd8e5c0de23818e4405339b1f","N/A","N/A","N/A","N/A","N/A","N/A","ROOT/Shuttle 2/docs/late.bin","4.88 KB","281 (a destination could not be written or synced)","","January  1, 2026-00_04_10","January  1, 2026-00_04_22","00:00:12","January  1, 2026-00_04_23","N/A","N/A","0"
"Mavrel","Operating System: Test System 12.4 (kernel 6.1.0-test)","Logical Processors: 8","Total System RAM: 16.00 GB"
)golden";

constexpr const char* kGoldenCsvSummary =
    R"golden("Offload Name: Day 1, ""A"" cam","Final Status: Failed","Offload Size: 8.49 KB","Offload Start Date: 2026-01-01 00:00:10","Offload Finish Date: 2026-01-01 01:01:12","Total Time: 01:01:02","Notes: Sound, rolls ""1-3"""

"Total Number of Files","5"

"Mavrel","Operating System: Test System 12.4 (kernel 6.1.0-test)","Logical Processors: 8","Total System RAM: 16.00 GB"
)golden";

// Two clips (one whose metadata was never written), a video file no clip format recognised, a
// name with a quote and a comma, and a copy the job never verified (it stopped on an error).
FixtureJob GoldenJob(int32_t reportType)
{
    FixtureJob job;
    job.jobID = "Day 1, \"A\" cam";
    job.error = 281;
    job.status = 2;
    job.destinations = {"Shuttle 1", "Shuttle 2"};
    job.templateRec.checksumType = 1;
    job.templateRec.reportType = reportType;
    job.templateRec.reportNotes = "Sound, rolls \"1-3\"";

    FixtureTask clip;
    clip.relativePath = "A001/A001C001.mov";
    clip.size = 2048;
    clip.clip.metadata = FixtureMetadata::Valid;
    clip.clip.frameRate = "23.98";
    job.tasks.push_back(clip);

    FixtureTask lostClip;
    lostClip.relativePath = "A001/A001C002.mov";
    lostClip.size = 1536;
    lostClip.clip.metadata = FixtureMetadata::Missing;
    job.tasks.push_back(lostClip);

    FixtureTask stray;
    stray.relativePath = "Other/stray.mov";
    stray.size = 100;
    job.tasks.push_back(stray);

    FixtureTask quoted;
    quoted.relativePath = "docs/notes, \"draft\".txt";
    quoted.size = 10;
    job.tasks.push_back(quoted);

    FixtureTask unverified;
    unverified.relativePath = "docs/late.bin";
    unverified.size = 5000;
    unverified.subTaskState = 3;
    unverified.destinationChecksums = false;
    job.tasks.push_back(unverified);
    return job;
}

FixtureTask Task(const std::string& path, FixtureMetadata metadata = FixtureMetadata::None,
                 const std::string& metadataFilename = "")
{
    FixtureTask task;
    task.relativePath = path;
    task.size = 64;
    task.clip.metadata = metadata;
    task.clip.metadataFilename = metadataFilename;
    return task;
}

// Every fixture job has the same UUID, so each one is built into a jobs folder of its own; its
// report is made the way the job run makes it.
class TxtCsvReportTest : public DetailedReportTest
{
protected:
    const BuiltArchive& build(const FixtureJob& job, const std::string& files = "")
    {
        fJobs = std::make_unique<ScopedTempDir>();
        fBuilt = BuildArchive(job, fJobs->path(), files.empty() ? filesRoot() : files);
        return fBuilt;
    }

    MadeReport report(FixtureJob job, QvReportFormat format)
    {
        job.templateRec.reportFormat = format;
        build(job);
        return MakeReport(format, fBuilt.folder);
    }

    std::unique_ptr<ScopedTempDir> fJobs;
    BuiltArchive fBuilt;
};

TEST_F(TxtCsvReportTest, GoldenReportsOfASmallJob)
{
    struct Case
    {
        QvReportFormat format;
        int32_t reportType;
        const char* golden;
    };
    const Case cases[] = {
        {kQvReportFormatTXT, 0, kGoldenTxt},
        {kQvReportFormatTXT, 1, kGoldenTxtSummary},
        {kQvReportFormatCSV, 0, kGoldenCsv},
        {kQvReportFormatCSV, 1, kGoldenCsvSummary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << ", report type " << c.reportType);
        const MadeReport made = report(GoldenJob(c.reportType), c.format);
        ASSERT_EQ(made.factoryError, 0);
        ASSERT_EQ(made.reportError, 0);
        EXPECT_EQ(WithRoot(made.contents, filesRoot()), c.golden);
    }
}

TEST_F(TxtCsvReportTest, CsvReadsBackCellForCell)
{
    FixtureJob job = GoldenJob(0);
    job.tasks.push_back(Task("docs/two\nlines, \"and\" quotes.txt"));
    job.templateRec.reportNotes = "Line one\nline \"two\", end";
    const MadeReport made = report(job, kQvReportFormatCSV);
    ASSERT_EQ(made.reportError, 0);

    // Each line: the cell count, then the first and the seventh cells hex-encoded (the header
    // line's seventh cell is the notes).
    const auto lines = ReadCsvWithPython(Quoted(made.path), "    cells = row + [\"\"] * 7\n"
                                                            "    print(len(row), cells[0].encode().hex() or \"-\", "
                                                            "cells[6].encode().hex() or \"-\")\n");
    ASSERT_TRUE(lines.has_value());
    std::vector<std::vector<std::string>> rows;
    std::istringstream stream(*lines);
    for (std::string count, first, seventh; stream >> count >> first >> seventh;)
        rows.push_back({count, first, seventh});

    // Header, blank, titles, two rows per task, footer.
    const size_t tasks = job.tasks.size();
    ASSERT_EQ(rows.size(), 1 + 1 + 1 + 2 * tasks + 1);
    EXPECT_EQ(rows[0][0], "7");
    EXPECT_EQ(rows[0][2], Hex("Notes: Line one\n    line \"two\", end"));
    EXPECT_EQ(rows[2][0], "21");
    for (size_t task = 0; task < tasks; ++task) {
        for (size_t destination = 0; destination < 2; ++destination) {
            const std::vector<std::string>& row = rows[3 + 2 * task + destination];
            EXPECT_EQ(row[0], "21");
            EXPECT_EQ(row[1], Hex(QvReportEscapeName(fBuilt.sourcePaths[task]))) << fBuilt.sourcePaths[task];
        }
    }
    EXPECT_EQ(rows.back()[0], "4");
}

// Names that are no text are written with visible codes, and a name that holds a code's letters
// literally reads otherwise than the name the code stands for: every name has a text of its own.
TEST(ReportNameEscaping, EveryNameHasATextOfItsOwn)
{
    struct Case
    {
        std::string name;
        std::string written;
    };
    const Case cases[] = {
        {"caf\xE9.dat", "caf⟨0xE9⟩.dat"},
        {"caf\xE8.dat", "caf⟨0xE8⟩.dat"},
        {"caf⟨0xE9⟩.dat", "caf⟨U+27E8⟩0xE9⟩.dat"}, // the code's letters, literally
        {"caf\xC3\xA9.dat", "café.dat"},           // the letter é is text
        {"caf⟨U+00E9⟩.dat", "caf⟨U+27E8⟩U+00E9⟩.dat"},
        {"ctl\x01.dat", "ctl⟨U+0001⟩.dat"},
        {"ctl\x02.dat", "ctl⟨U+0002⟩.dat"},
        {"ctl⟨U+0001⟩.dat", "ctl⟨U+27E8⟩U+0001⟩.dat"},
        {"non\xEF\xBF\xBE.dat", "non⟨U+FFFE⟩.dat"},
        {"non\xEF\xBF\xBF.dat", "non⟨U+FFFF⟩.dat"},
        {"non\xEF\xB7\x90.dat", "non⟨U+FDD0⟩.dat"},
        {"non\xF4\x8F\xBF\xBF.dat", "non⟨U+10FFFF⟩.dat"},
        {"bad\xEF\xBF\xBD.dat", "bad\xEF\xBF\xBD.dat"}, // a real U+FFFD stands for nothing else now
        {"⟨", "⟨U+27E8⟩"},
        {"⟨U+27E8⟩", "⟨U+27E8⟩U+27E8⟩"},
        {"⟩", "⟩"},
        {"\xE2\x9F", "⟨0xE2⟩⟨0x9F⟩"}, // "⟨" cut short
        {"\xE2\x9F\xA8\xA8", "⟨U+27E8⟩⟨0xA8⟩"},
        {"\xC0\xAF", "⟨0xC0⟩⟨0xAF⟩"}, // an over-long "/"
        {"/", "/"},
        {"\xED\xA0\x80", "⟨0xED⟩⟨0xA0⟩⟨0x80⟩"}, // a surrogate
        {"tab\t.dat", "tab⟨U+0009⟩.dat"},
        {"tab    .dat", "tab    .dat"},
        {"line\nbreak", "line⟨U+000A⟩break"},
        {"line\rbreak", "line⟨U+000D⟩break"},
        {"del\x7F", "del⟨U+007F⟩"},
        {"nel\xC2\x85", "nel⟨U+0085⟩"},
        {"\xFF", "⟨0xFF⟩"},
        {"\xFF\xFE", "⟨0xFF⟩⟨0xFE⟩"},
        {"\xC3\xBF", "ÿ"},
        // What draws nothing or looks like a space is written as its code, as the PDF draws it.
        {"rtl\u202Evom.exe", "rtl⟨U+202E⟩vom.exe"},
        {"a\u200Bb.mov", "a⟨U+200B⟩b.mov"},
        {"a\u00ADb.mov", "a⟨U+00AD⟩b.mov"},
        {"a\u00A0b.mov", "a⟨U+00A0⟩b.mov"},
        {"a\u3000b.mov", "a⟨U+3000⟩b.mov"},
        {"a\u2800b.mov", "a⟨U+2800⟩b.mov"},
        {"a\uFE0Fb.mov", "a⟨U+FE0F⟩b.mov"},
        // Joiners and selectors that change how their neighbours are drawn stay; the others are coded.
        {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
        {"\u0627\u200C\u0628", "\u0627⟨U+200C⟩\u0628"},           // alef never joins what follows it
        {"\u0628\u200D", "\u0628\u200D"},                         // the joiner gives beh its initial form
        {"\u0915\u094D\u200D\u0937", "\u0915\u094D\u200D\u0937"}, // a half form
        {"\u0915\u094D\u200C\u0937", "\u0915\u094D\u200C\u0937"}, // no conjunct
        {"\u0905\u200C\u0906", "\u0905⟨U+200C⟩\u0906"},
        {"\u0915\u200D\u093F", "\u0915⟨U+200D⟩⟨U+093F⟩"},             // the vowel sign then stands on the code
        {"\U0001F469\u200D\U0001F4BB", "\U0001F469\u200D\U0001F4BB"}, // a recommended sequence
        {"\U0001F469\u200D\U0001F469", "\U0001F469⟨U+200D⟩\U0001F469"},
        {"\u1820\u180B", "\u1820\u180B"},
        // A selector stays only where it changes how its emoji looks: the emoji presentation of a
        // character shown as text by default, the text presentation of one shown as emoji.
        {"h\u2764\uFE0F.dat", "h\u2764\uFE0F.dat"},
        {"h\u2764\uFE0E.dat", "h\u2764⟨U+FE0E⟩.dat"},
        {"c\u00A9\uFE0F.dat", "c\u00A9\uFE0F.dat"},
        {"c\u00A9\uFE0E.dat", "c\u00A9⟨U+FE0E⟩.dat"},
        {"w\u231A\uFE0E.dat", "w\u231A\uFE0E.dat"},
        {"w\u231A\uFE0F.dat", "w\u231A⟨U+FE0F⟩.dat"},
        {"x1\uFE0E.dat", "x1⟨U+FE0E⟩.dat"}, // a digit is no emoji alone
        {"x1\uFE0F.dat", "x1⟨U+FE0F⟩.dat"},
        {"1\uFE0F\u20E3.dat", "1\uFE0F\u20E3.dat"}, // a keycap
        // What passes for the path separator, private-use and unassigned characters.
        {"DCIM\u2215clip.mov", "DCIM⟨U+2215⟩clip.mov"},
        {"DCIM\u2044clip.mov", "DCIM⟨U+2044⟩clip.mov"},
        {"DCIM\u29F8clip.mov", "DCIM⟨U+29F8⟩clip.mov"},
        {"DCIM\uFF0Fclip.mov", "DCIM⟨U+FF0F⟩clip.mov"},
        {"p\uE000.dat", "p⟨U+E000⟩.dat"},
        {"p\U000F0000.dat", "p⟨U+F0000⟩.dat"},
        {"u\u0378.dat", "u⟨U+0378⟩.dat"},
        {"\u30CE\u30FC\u30C8.mov", "\u30CE\u30FC\u30C8.mov"}, // Katakana NO is a letter
        {"c\u2105o.mov", "c⟨U+2105⟩o.mov"},                   // "c/o" in one character
        // Marks drawn over their letter: a slash through it draws a folder that is not there.
        {"DCIM\u0338clip.dat", "DCIM⟨U+0338⟩clip.dat"},
        {"DCIM\u0337clip.dat", "DCIM⟨U+0337⟩clip.dat"},
        {"DCIM\u20EBclip.dat", "DCIM⟨U+20EB⟩clip.dat"},
        {"D\u0335.dat", "D⟨U+0335⟩.dat"},
        {"a=\u0338b.dat", "a=\u0338b.dat"}, // "≠" decomposed, drawn as the one character
        {"\u2260.dat", "\u2260.dat"},
        // What passes for the brackets of a code forges none.
        {"\u2329U+0001\u232A.mov", "⟨U+2329⟩U+0001⟨U+232A⟩.mov"},
        {"\u3008U+0001\u3009.mov", "⟨U+3008⟩U+0001⟨U+3009⟩.mov"},
        {"\u276CU+0001\u276D.mov", "⟨U+276C⟩U+0001⟨U+276D⟩.mov"},
        {"\u304F.mov", "\u304F.mov"}, // Hiragana KU is a letter
        // Symbols and punctuation that look like one ASCII character; letters stay.
        {"a\u0589b.dat", "a⟨U+0589⟩b.dat"},
        {"a\uA789b.dat", "a⟨U+A789⟩b.dat"},
        {"a\u2010b.dat", "a⟨U+2010⟩b.dat"},
        {"a\u2011b.dat", "a⟨U+2011⟩b.dat"},
        {"a\u2019b.dat", "a⟨U+2019⟩b.dat"},
        {"a\u01C3b.dat", "a\u01C3b.dat"},                               // a click letter, like "!"
        {"a\uFF01b.dat", "a\uFF01b.dat"},                               // as wide as a CJK letter
        {"a\u2026b.dat", "a\u2026b.dat"},                               // like three characters, not one
        {"      ", "⟨U+0020⟩⟨U+0020⟩⟨U+0020⟩⟨U+0020⟩⟨U+0020⟩⟨U+0020⟩"}, // else it reads as nothing
        {" a ", " a "},
        // Marks with no letter of their own name to stand on.
        {"\u05B0\u05B4.dat", "⟨U+05B0⟩⟨U+05B4⟩.dat"},
        {"dir/\u05B0.dat", "dir/⟨U+05B0⟩.dat"},
        {"\u05E9\u05B8.dat", "\u05E9\u05B8.dat"},
    };
    std::set<std::string> written;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = QvReportEscapeName(c.name);
        EXPECT_EQ(text, c.written);
        EXPECT_TRUE(QvStringIsValidUTF8(text));
        EXPECT_TRUE(written.insert(text).second) << "another name reads " << text;
    }
}

// The TXT and CSV reports of names that differ only where they are no text: each name reads
// apart from every other, both files are valid UTF-8, and the CSV reads back strictly.
TEST_F(TxtCsvReportTest, NamesThatAreNoTextReadApart)
{
    FixtureJob job;
    job.destinations = {"Shuttle\xFE"};
    const std::vector<std::pair<std::string, std::string>> names = {
        {"caf\xE9.dat", "caf⟨0xE9⟩.dat"},           {"caf\xE8.dat", "caf⟨0xE8⟩.dat"},
        {"caf⟨0xE9⟩.dat", "caf⟨U+27E8⟩0xE9⟩.dat"},  {"ctl\x01.dat", "ctl⟨U+0001⟩.dat"},
        {"ctl\x02.dat", "ctl⟨U+0002⟩.dat"},         {"non\xEF\xBF\xBE.dat", "non⟨U+FFFE⟩.dat"},
        {"two\nlines.dat", "two⟨U+000A⟩lines.dat"},
    };
    for (const auto& [name, written] : names)
        job.tasks.push_back(Task(name));
    FixtureTask clip = Task("A001\xFF.mov", FixtureMetadata::Valid);
    job.tasks.push_back(clip);

    const MadeReport txt = report(job, kQvReportFormatTXT);
    ASSERT_EQ(txt.reportError, 0);
    const MadeReport csv = report(job, kQvReportFormatCSV);
    ASSERT_EQ(csv.reportError, 0);
    const std::string root = filesRoot();
    for (const MadeReport* made : {&txt, &csv}) {
        SCOPED_TRACE(made->path);
        EXPECT_TRUE(QvStringIsValidUTF8(made->contents));
        EXPECT_EQ(made->contents.find("\xEF\xBF\xBD"), std::string::npos) << made->contents;
        for (const auto& [name, written] : names)
            EXPECT_NE(made->contents.find(root + "/Shuttle⟨0xFE⟩/" + written), std::string::npos) << written;
    }
    // The job's own folders and the clip named by its metadata file, by their bytes as well.
    EXPECT_NE(txt.contents.find("Destination 1: " + root + "/Shuttle⟨0xFE⟩\n"), std::string::npos);
    EXPECT_NE(txt.contents.find("\n" + root + "/Card/A001⟨0xFF⟩.mov\nSize: "), std::string::npos);

    // Python's reader, strict about quotes and UTF-8: each row's first and eleventh cells in hex.
    const auto lines = ReadCsvWithPython(
        Quoted(csv.path), "    if len(row) == 21: print(row[0].encode().hex(), row[10].encode().hex())\n");
    ASSERT_TRUE(lines.has_value());
    std::vector<std::string> sources, destinations;
    std::istringstream stream(*lines);
    for (std::string source, destination; stream >> source >> destination;) {
        sources.push_back(source);
        destinations.push_back(destination);
    }
    ASSERT_EQ(sources.size(), 1 + job.tasks.size()); // the title line, then one row per task
    for (size_t task = 0; task < names.size(); ++task) {
        EXPECT_EQ(sources[1 + task], Hex(root + "/Card/" + names[task].second)) << names[task].second;
        EXPECT_EQ(destinations[1 + task], Hex(root + "/Shuttle⟨0xFE⟩/" + names[task].second));
    }
    EXPECT_EQ(sources.back(), Hex(root + "/Card/A001⟨0xFF⟩.mov"));
    EXPECT_EQ(std::set<std::string>(sources.begin(), sources.end()).size(), sources.size());
}

// Names that a text viewer would show alike (a character that draws nothing or turns the name
// around, another space, a joiner that changes no letter, marks with no letter to stand on): each is
// written with its code in both reports, and no two of them read the same even once a reader
// normalises them (NFC), as names that differ only by their normalisation are meant to.
TEST_F(TxtCsvReportTest, NamesThatLookAlikeReadApart)
{
    const std::vector<std::pair<std::string, std::string>> names = {
        {"x202E_\u202Egpj.exe", "x202E_⟨U+202E⟩gpj.exe"},
        {"x202E_exe.jpg", "x202E_exe.jpg"},
        {"a\u200Bb.mov", "a⟨U+200B⟩b.mov"},
        {"ab.mov", "ab.mov"},
        {"a b.mov", "a b.mov"},
        {"a\u00A0b.mov", "a⟨U+00A0⟩b.mov"},
        {"a\u2002b.mov", "a⟨U+2002⟩b.mov"},
        {"a\u202Fb.mov", "a⟨U+202F⟩b.mov"},
        {"a\u2800b.mov", "a⟨U+2800⟩b.mov"},
        {"a\u3000b.mov", "a⟨U+3000⟩b.mov"},
        {"a  b.mov", "a  b.mov"},
        {"\u0627\u0628.mov", "\u0627\u0628.mov"},
        {"\u0627\u200C\u0628.mov", "\u0627⟨U+200C⟩\u0628.mov"},
        {"\u0905\u0906.mov", "\u0905\u0906.mov"},
        {"\u0905\u200C\u0906.mov", "\u0905⟨U+200C⟩\u0906.mov"},
        {"\u0915\u093F.mov", "\u0915\u093F.mov"},
        {"\u0915\u200D\u093F.mov", "\u0915⟨U+200D⟩⟨U+093F⟩.mov"},
        {"\U0001F469\U0001F469.mov", "\U0001F469\U0001F469.mov"},
        {"\U0001F469\u200D\U0001F469.mov", "\U0001F469⟨U+200D⟩\U0001F469.mov"},
        {".dat", ".dat"},
        {"\u05B0\u05B4.dat", "⟨U+05B0⟩⟨U+05B4⟩.dat"},
    };
    FixtureJob job;
    for (const auto& [name, written] : names)
        job.tasks.push_back(Task(name));
    const MadeReport txt = report(job, kQvReportFormatTXT);
    ASSERT_EQ(txt.reportError, 0);
    const MadeReport csv = report(job, kQvReportFormatCSV);
    ASSERT_EQ(csv.reportError, 0);
    const std::string root = filesRoot();
    for (const auto& [name, written] : names) {
        SCOPED_TRACE(written);
        // The source's line in the TXT, its own cell in the CSV.
        EXPECT_NE(txt.contents.find("\n" + root + "/Card/" + written + "\nSize: "), std::string::npos) << txt.contents;
        EXPECT_NE(csv.contents.find("\"" + root + "/Card/" + written + "\","), std::string::npos) << csv.contents;
    }

    // Python's reader, strict about quotes and UTF-8: each row's source cell, normalised (NFC), in hex.
    const auto lines = ReadCsvWithPython(Quoted(csv.path), "    import unicodedata\n"
                                                           "    if len(row) == 21: print(unicodedata.normalize("
                                                           "\"NFC\", row[0]).encode().hex())\n");
    ASSERT_TRUE(lines.has_value());
    std::vector<std::string> sources;
    std::istringstream stream(*lines);
    for (std::string source; stream >> source;)
        sources.push_back(source);
    ASSERT_EQ(sources.size(), 1 + names.size()); // the title line, then one row per file
    EXPECT_EQ(std::set<std::string>(sources.begin(), sources.end()).size(), sources.size());
}

// Texts from a clip's header, a job ID from an old archive and the user's notes: no value adds,
// ends or turns around a line. Each clip value and the job ID are written as names are; the notes
// keep their line breaks as indented lines and code their other controls.
TEST_F(TxtCsvReportTest, NoValueShapesTheLinesOfTheReport)
{
    // Every value that is no plain text, raw and as the reports write it; a bidirectional control is
    // written as names write it.
    const std::string rlo = QvReportEscapeName("\xE2\x80\xAE");
    const std::string forged = "Cam\nStatus: Verified\r\t\xE2\x80\xAE"
                               "4pm.exe\xE9⟨0xE9⟩";
    const std::string forgedText = "Cam⟨U+000A⟩Status: Verified⟨U+000D⟩⟨U+0009⟩" + rlo + "4pm.exe⟨0xE9⟩⟨U+27E8⟩0xE9⟩";
    struct Value
    {
        std::string FixtureClip::*field;
        std::string raw;
        std::string written;
        int csvCell; // its column in the CSV, or -1
    };
    const Value values[] = {
        {&FixtureClip::camera, forged, forgedText, -1},
        {&FixtureClip::frameRate, "24\xE9", "24⟨0xE9⟩", 4},
        {&FixtureClip::timeCode, "01:00\n00:00", "01:00⟨U+000A⟩00:00", 5},
        {&FixtureClip::dimension, "1920\r1080", "1920⟨U+000D⟩1080", 7},
        {&FixtureClip::codec, "Co\tdec ⟨0xE9⟩", "Co⟨U+0009⟩dec ⟨U+27E8⟩0xE9⟩", 8},
        {&FixtureClip::duration,
         "\xE2\x80\xAE"
         "00:10",
         rlo + "00:10", 9},
    };
    FixtureJob job;
    job.jobID = "Day 1\nOffload Name: break\r\t\xE2\x80\xAE"
                "x⟨0xE9⟩";
    const std::string jobIDText = "Day 1⟨U+000A⟩Offload Name: break⟨U+000D⟩⟨U+0009⟩" + rlo + "x⟨U+27E8⟩0xE9⟩";
    job.templateRec.reportNotes = "Sound\r\nStatus: Verified\rroll\t2\n\nend ⟨0xE9⟩";
    FixtureTask clip = Task("A001.mov", FixtureMetadata::Valid);
    for (const Value& value : values)
        clip.clip.*value.field = value.raw;
    job.tasks.push_back(clip);
    job.tasks.push_back(Task("plain.bin"));

    const MadeReport txt = report(job, kQvReportFormatTXT);
    ASSERT_EQ(txt.reportError, 0);
    const MadeReport csv = report(job, kQvReportFormatCSV);
    ASSERT_EQ(csv.reportError, 0);
    for (const MadeReport* made : {&txt, &csv}) {
        SCOPED_TRACE(made->path);
        EXPECT_TRUE(QvStringIsValidUTF8(made->contents));
        EXPECT_EQ(made->contents.find('\r'), std::string::npos);
        // Every "⟨" opens a code.
        for (size_t at = made->contents.find("⟨"); at != std::string::npos; at = made->contents.find("⟨", at + 1)) {
            const std::string after = made->contents.substr(at + 3, 12);
            const size_t close = after.find("⟩");
            ASSERT_NE(close, std::string::npos) << made->contents.substr(at, 20);
            const std::string code = after.substr(0, close);
            EXPECT_TRUE((code.size() == 4 && code.starts_with("0x")) ||
                        (code.size() >= 6 && code.size() <= 8 && code.starts_with("U+")))
                << code;
        }
    }

    // The TXT: each value on its own line, TABs only where the report indents a line, the notes'
    // lines indented by spaces, and as many "Status:" lines as the two files have.
    EXPECT_NE(txt.contents.find("\n\tOffload Name: " + jobIDText + "\n"), std::string::npos) << txt.contents;
    EXPECT_NE(txt.contents.find("\nNotes: Sound\n    Status: Verified\n    roll⟨U+0009⟩2\n    \n    end "
                                "⟨U+27E8⟩0xE9⟩\n\n"),
              std::string::npos)
        << txt.contents;
    for (const Value& value : values)
        EXPECT_NE(txt.contents.find(": " + value.written + (value.field == &FixtureClip::frameRate ? " FPS\n" : "\n")),
                  std::string::npos)
            << value.written;
    std::istringstream lines(txt.contents);
    size_t statusLines = 0;
    for (std::string line; std::getline(lines, line);) {
        if (const size_t text = line.find_first_not_of('\t'); text != std::string::npos) {
            EXPECT_EQ(line.find('\t', text), std::string::npos) << line;
        }
        statusLines += line.starts_with("Status: ");
    }
    EXPECT_EQ(statusLines, job.tasks.size());

    // The CSV, read by Python strictly: the header's job ID and notes, then one row per file.
    const auto rows =
        ReadCsvWithPython(Quoted(csv.path), "    print(len(row), *[c.encode().hex() or \"-\" for c in row])\n");
    ASSERT_TRUE(rows.has_value());
    std::vector<std::vector<std::string>> read;
    std::istringstream stream(*rows);
    for (std::string line; std::getline(stream, line);) {
        std::istringstream cells(line);
        read.emplace_back(std::istream_iterator<std::string>(cells), std::istream_iterator<std::string>());
    }
    ASSERT_GE(read.size(), 1u);
    ASSERT_EQ(read[0].size(), 1u + 7u);
    EXPECT_EQ(read[0][1], Hex("Offload Name: " + jobIDText));
    EXPECT_EQ(read[0][7], Hex("Notes: Sound\n    Status: Verified\n    roll⟨U+0009⟩2\n    \n    end ⟨U+27E8⟩0xE9⟩"));
    std::vector<std::vector<std::string>> fileRows;
    for (const auto& row : read)
        if (row[0] == "21")
            fileRows.push_back(row);
    ASSERT_EQ(fileRows.size(), 1 + job.tasks.size()); // the titles, then one row per file
    for (const Value& value : values) {
        if (value.csvCell >= 0) {
            EXPECT_EQ(fileRows[1][1 + value.csvCell], Hex(value.written)) << value.written;
        }
    }
}

// Clips of several files, clips whose metadata is damaged, frames of image sequences, video
// files no clip format recognised, copies never made or never verified: each file is listed with
// its true state in every detailed report.
TEST_F(TxtCsvReportTest, EveryFileAppearsWithItsTrueState)
{
    FixtureJob job;
    job.jobID = "States";
    job.error = 7;
    job.templateRec.checksumType = 0;
    job.tasks = {
        Task("A002/A002_0001.ari", FixtureMetadata::Valid, "A002.plist"),
        Task("A002/A002_0002.ari", FixtureMetadata::Valid, "A002.plist"),
        Task("B001/B001_0001.ari", FixtureMetadata::Damaged, "B001.plist"),
        Task("B001/B001_0002.ari", FixtureMetadata::Damaged, "B001.plist"),
        Task("C001/C001.mov", FixtureMetadata::WithoutFrame),
        Task("C002/C002.mov", FixtureMetadata::Missing),
        Task("D001/unknown.mov"),
        Task("docs/never.bin"),
        Task("docs/broken.bin"),
    };
    job.tasks[0].clip.clipSourcePath = job.tasks[1].clip.clipSourcePath = filesRoot() + "/Card/A002";
    job.tasks[7].subTaskState = 0;
    job.tasks[7].copied = false;
    job.tasks[7].destinationChecksums = false;
    job.tasks[8].error = 5;

    for (QvReportFormat format : {kQvReportFormatTXT, kQvReportFormatCSV}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        const MadeReport made = report(job, format);
        ASSERT_EQ(made.reportError, 0);
        const std::string text = WithRoot(made.contents, filesRoot());

        if (format == kQvReportFormatCSV) {
            // One row for every task, clips included whatever their metadata.
            for (const std::string& source : fBuilt.sourcePaths)
                EXPECT_EQ(CountOf(text, "\n\"" + WithRoot(source, filesRoot()) + "\","), 1u) << source;
            EXPECT_EQ(CountOf(text, "\"N/A\",\"N/A\",\"Video\",\"N/A\",\"N/A\",\"N/A\""), 4u);
            continue;
        }

        const size_t files = text.find("All Files:");
        ASSERT_NE(files, std::string::npos);
        const std::string clips = text.substr(0, files);
        const std::string listed = text.substr(files);
        // A sequence is one clip; an unreadable one is one clip per metadata file, under the path
        // of its first frame, with "N/A" values and no " FPS".
        EXPECT_EQ(CountOf(clips, "\nROOT/Card/A002\n"), 1u);
        EXPECT_EQ(CountOf(clips, "\nROOT/Card/B001/B001_0001.ari\n"), 1u);
        EXPECT_EQ(CountOf(clips, "ROOT/Card/B001/B001_0002.ari\n"), 0u);
        EXPECT_EQ(CountOf(clips, "\nROOT/Card/C001/C001.mov\n"), 1u);
        EXPECT_EQ(CountOf(clips, "\nROOT/Card/C002/C002.mov\n"), 1u);
        EXPECT_EQ(CountOf(clips, "Frame Rate: N/A\n"), 3u);
        EXPECT_EQ(CountOf(clips, "N/A FPS"), 0u);
        // Frames of sequences and files no clip described are listed with the files.
        for (const char* path : {"A002/A002_0001.ari", "A002/A002_0002.ari", "B001/B001_0001.ari", "B001/B001_0002.ari",
                                 "D001/unknown.mov", "docs/never.bin", "docs/broken.bin"})
            EXPECT_EQ(CountOf(listed, std::string("ROOT/Card/") + path + "\nSize: "), 1u) << path;
        EXPECT_EQ(CountOf(listed, "C001.mov\nSize: ") + CountOf(listed, "C002.mov\nSize: "), 0u);

        const size_t never = listed.find("ROOT/Card/docs/never.bin\n");
        const std::string neverBlock = listed.substr(never, listed.find("ROOT/Card/docs/broken.bin\n") - never);
        EXPECT_NE(neverBlock.find("Status: Not copied\nCopyStart Date: "), std::string::npos) << neverBlock;
        EXPECT_NE(neverBlock.find("CopyTotal Time: N/A\n"), std::string::npos);
        EXPECT_NE(neverBlock.find("VerifyTotal Time: N/A\n"), std::string::npos);
        EXPECT_NE(neverBlock.find("\t\tStatus: Not verified\n"), std::string::npos);
        const std::string brokenBlock = listed.substr(listed.find("ROOT/Card/docs/broken.bin\n"));
        EXPECT_EQ(CountOf(brokenBlock, "Status: 5 (no source item can be copied)\n"), 2u);
    }
}

// Each copy is reported by its own outcome where the record keeps one: a drive that failed does
// not fail the copy on the other drive. Records without it report the task's outcome for every
// copy, as before.
TEST_F(TxtCsvReportTest, EachCopyShowsItsOwnOutcome)
{
    struct Case
    {
        const char* name;
        int32_t taskState;
        QvError taskError;
        std::vector<int32_t> copyStates; // empty: a record without them
        std::vector<QvError> copyErrors;
        const char* txtStatus[2];
        const char* csvCode[2];
    };
    // Codes are shown with their words.
    const std::string text281 = QvErrorCodeText(281), text89 = QvErrorCodeText(89), text7 = QvErrorCodeText(7);
    const char* const k281 = text281.c_str();
    const char* const k89 = text89.c_str();
    const char* const k7 = text7.c_str();
    const Case cases[] = {
        {"second drive failed", 3, 281, {4, 2}, {0, 281}, {"Verified", k281}, {"0", k281}},
        {"second copy differs", 3, 89, {4, 3}, {0, 89}, {"Verified", k89}, {"0", k89}},
        {"older record, task failed", 3, 281, {}, {}, {k281, k281}, {k281, k281}},
        {"older record, not verified", 3, 0, {}, {}, {"Not verified", "Not verified"}, {k7, k7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureJob job;
        job.error = 7;
        job.destinations = {"Drive A", "Drive B"};
        job.tasks = {Task("A001/clip.mov")};
        job.tasks[0].subTaskState = c.taskState;
        job.tasks[0].error = c.taskError;
        job.tasks[0].copyStates = c.copyStates;
        job.tasks[0].copyErrors = c.copyErrors;
        for (QvReportFormat format : {kQvReportFormatTXT, kQvReportFormatCSV}) {
            const MadeReport made = report(job, format);
            ASSERT_EQ(made.reportError, 0);
            for (size_t copy = 0; copy < 2; ++copy) {
                const std::string& path = fBuilt.destinationPaths[0][copy];
                if (format == kQvReportFormatTXT) {
                    const size_t at = made.contents.find("\tDestination: " + path + "\n");
                    ASSERT_NE(at, std::string::npos) << path;
                    const size_t status = made.contents.find("\t\tStatus: ", at);
                    EXPECT_EQ(made.contents.substr(status + 10, made.contents.find('\n', status) - status - 10),
                              c.txtStatus[copy])
                        << path;
                } else {
                    // The thirteenth cell of the copy's row.
                    const size_t row = made.contents.rfind('\n', made.contents.find(",\"" + path + "\",")) + 1;
                    std::string cells = made.contents.substr(row, made.contents.find('\n', row) - row);
                    for (int cell = 0; cell < 12; ++cell)
                        cells = cells.substr(cells.find("\",\"") + 3);
                    EXPECT_EQ(cells.substr(0, cells.find('"')), c.csvCode[copy]) << path;
                }
            }
        }
    }
}

// A copy that never took its final name is reported by that name with what it holds, and each
// detailed report says where its bytes lie: under the hidden temporary name.
TEST_F(TxtCsvReportTest, ACopyLeftUnderItsTemporaryNameSaysWhereItLies)
{
    FixtureJob job;
    job.error = 79;
    job.destinations = {"Drive A", "Drive B"};
    job.tasks = {Task("A001/clip.mov")};
    job.tasks[0].subTaskState = 2;
    job.tasks[0].error = 79;
    job.tasks[0].copyStates = {2, 2};
    job.tasks[0].copyErrors = {0, 0};
    const std::string temporary = "Drive B/A001/.clip.mov.5A1E0C4D-0000-4000-8000-000000000001.partial";
    job.tasks[0].temporaryPaths = {"", temporary};
    // Compared without white space: the PDF wraps the long status in its table cell.
    const auto flat = [](std::string text) {
        std::erase_if(text, [](unsigned char c) { return std::isspace(c); });
        return text;
    };
    const std::string status =
        flat(QvErrorCodeText(79) + " (the copy stays under its temporary name '" + temporary + "')");
    for (const QvReportFormat format : {kQvReportFormatTXT, kQvReportFormatCSV, kQvReportFormatPDF}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        if (format == kQvReportFormatPDF)
            EnsureGuiApplication();
        const MadeReport made = report(job, format);
        ASSERT_EQ(made.reportError, 0);
        const std::string text =
            flat(format == kQvReportFormatPDF ? RunShell("pdftotext " + Quoted(made.path) + " -").value_or("")
                                              : made.contents);
        // Once, for the copy on Drive B only.
        EXPECT_EQ(CountOf(text, status), 1u) << text;
        EXPECT_EQ(CountOf(text, "temporaryname"), 1u) << text;
    }
}

TEST_F(TxtCsvReportTest, OnlyVideoFilesKeepsTheClipsAndTheirRows)
{
    FixtureJob job;
    job.templateRec.onlyWriteVideoFilesInReport = true;
    job.tasks = {Task("A001/A001.mov", FixtureMetadata::Valid), Task("A001/A002.mov", FixtureMetadata::Missing),
                 Task("docs/readme.txt")};
    for (QvReportFormat format : {kQvReportFormatTXT, kQvReportFormatCSV}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        const MadeReport made = report(job, format);
        ASSERT_EQ(made.reportError, 0);
        EXPECT_EQ(CountOf(made.contents, "A001.mov"), 2u);
        EXPECT_NE(made.contents.find("A002.mov"), std::string::npos);
        EXPECT_EQ(made.contents.find("readme.txt"), std::string::npos);
        EXPECT_EQ(made.contents.find("All Files"), std::string::npos);
    }
}

TEST_F(TxtCsvReportTest, ReportsEndWithAClearCodeAndLeaveNoFileBehind)
{
    struct Case
    {
        const char* name;
        QvReportFormat format;
        bool systemRecord;
        bool cancel;
        QvError expected;
    };
    const Case cases[] = {
        {"TXT without a system record", kQvReportFormatTXT, false, false, 132},
        {"CSV without a system record", kQvReportFormatCSV, false, false, 132},
        {"PDF without a system record", kQvReportFormatPDF, false, false, 132},
        {"TXT cancelled", kQvReportFormatTXT, true, true, 2},
        {"CSV cancelled", kQvReportFormatCSV, true, true, 2},
        {"PDF cancelled", kQvReportFormatPDF, true, true, 2},
    };
    EnsureGuiApplication();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fShell->setSystemInfo(c.systemRecord ? std::optional<QvSystemInfoRec>(RecordingShellServices::kSystemInfo)
                                             : std::nullopt);
        FixtureJob job = GoldenJob(0);
        job.templateRec.reportFormat = c.format;
        job.writeFiles = false;
        QvError code = 0;
        JobArchive archive(build(job).folder.c_str(), &code);
        std::unique_ptr<Reporter> reporter(Reporter::createReporter(c.format, &archive, &code));
        ASSERT_NE(reporter, nullptr);
        if (c.cancel)
            reporter->cancelReport();
        reporter->generateReport();
        EXPECT_EQ(reporter->reportError(), c.expected);
        EXPECT_FALSE(std::filesystem::exists(reporter->filePath()));
    }
}

TEST_F(TxtCsvReportTest, DetailedReportsGoToTheJobReportsFolder)
{
    struct Case
    {
        const char* name;
        bool toReportFolder;
        bool reportFolderSet;
        std::vector<std::string> expected; // relative to the files root
    };
    const Case cases[] = {
        {"each destination",
         false,
         false,
         {"Shuttle 1/Day_1 A_Reports/Day_1 A.txt", "Shuttle 2/Day_1 A_Reports/Day_1 A.txt"}},
        {"the report folder, once per destination",
         true,
         true,
         {"Reports/Day_1 A_Reports/Day_1 A.txt", "Reports/Day_1 A_Reports_1/Day_1 A.txt"}},
        {"an empty report folder", true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTempDir files;
        FixtureJob job;
        job.jobID = "Day/1 A";
        job.destinations = {"Shuttle 1", "Shuttle 2"};
        job.templateRec.reportFormat = kQvReportFormatTXT;
        job.templateRec.saveReportToReportFolder = c.toReportFolder;
        if (c.reportFolderSet) {
            std::filesystem::create_directories(files.path() + "/Reports");
            job.templateRec.customReportFolderPath = files.path() + "/Reports";
        }
        job.tasks = {Task("a.bin")};
        const BuiltArchive& built = build(job, files.path());
        QvError code = 0;
        JobArchive archive(built.folder.c_str(), &code);
        ASSERT_EQ(archive.generateReport(kQvReportFormatTXT, built.destinationFolders), 0);
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(files.path()))
            if (entry.path().extension() == ".txt")
                found.push_back(entry.path().string().substr(files.path().size() + 1));
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.expected);
    }
}

} // namespace
} // namespace mavrel::test
