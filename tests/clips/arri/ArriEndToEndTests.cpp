// A card with ARRI clips offloaded through the headless driver to two folders with a PDF report:
// every file copied and checked, each clip described once, the job finished.

#include "clips/support/ArriFrameFileBuilder.h"
#include "clips/support/ArriMxfClipWriter.h"
#include "jobcenter/archive/JobArchive.h"
#include "jobcenter/archive/reports/Reporter.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/support/DriverProcess.h"
#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace mavrel::test {
namespace {

class ArriEndToEnd : public DataHomeTest
{
};

std::string Frame(const std::string& clip, uint32_t index, const char* extension)
{
    char name[64];
    std::snprintf(name, sizeof name, ".%07u.", index);
    return clip + name + extension;
}

// The metadata file's text of the key, as plistutil reads the file.
std::string MetadataText(const std::string& path, const std::string& key)
{
    return RunShell("plistutil -i " + ShellQuoted(path) +
                    " -f xml | python3 -c \"import plistlib, sys\n"
                    "for p in plistlib.loads(sys.stdin.buffer.read())['kVideoInfomationFrameType']:\n"
                    "    p['Key'] == sys.argv[1] and print(p['Data'], end='')\" " +
                    ShellQuoted(key))
        .value_or("");
}

// The TXT report made from the archive through the reporters, as the archive views make it later.
std::string TxtReportOf(const std::string& archiveFolder)
{
    QvError error = 0;
    JobArchive archive(archiveFolder.c_str(), &error);
    std::unique_ptr<Reporter> reporter(Reporter::createReporter(kQvReportFormatTXT, &archive, &error));
    if (reporter == nullptr || error != 0)
        return "";
    reporter->generateReport();
    if (reporter->reportError() != 0)
        return "";
    std::ifstream file(reporter->filePath(), std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST_F(ArriEndToEnd, CardWithArriClipsIsOffloadedAndDescribed)
{
    ScopedTempDir temp;
    const std::string card = temp / "CARD";
    RunShell("mkdir -p " + ShellQuoted(card + "/A001C001") + " " + ShellQuoted(card + "/A001C002") + " " +
             ShellQuoted(temp / "D1") + " " + ShellQuoted(temp / "D2"));
    for (uint32_t i = 0; i < 240; ++i) {
        arritest::FrameFileFields fields;
        fields.width = fields.aspectWidth = 16;
        fields.height = fields.aspectHeight = 9;
        fields.image.assign(32, static_cast<uint8_t>(i));
        arritest::WriteFrameFile(card + "/A001C001/" + Frame("A001C001_R1AB", i, "ari"), fields);
        if (i < 24)
            arritest::WriteFrameFile(card + "/A001C002/" + Frame("A001C002_R1AB", i, "arx"), fields);
    }
    arritest::MxfClipRequest request;
    request.frames = 24;
    ASSERT_EQ(arritest::WriteMxfClip(card + "/A001C003.mxf", request).status, 0);
    request.picture = mxfwtest::Picture::ProRes;
    ASSERT_EQ(arritest::WriteMxfClip(card + "/A001C004.mxf", request).status, 0);
    ASSERT_TRUE(RunShell("sh " + ShellQuoted(TestsSourceDir() + "/mxf/fixtures/make_ffmpeg_clips.sh") + " " +
                         ShellQuoted(card) + " c"));
    WriteFile(card + "/notes.txt", "day 1");
    ASSERT_EQ(WriteUserTemplate([](QvTemplateRec& record) { record.reportFormat = 1; }), "");

    DriverProcess driver({"--job-id", "Day1", "--source", card, "--dest", temp / "D1", "--dest", temp / "D2"});
    ASSERT_EQ(driver.wait(), 1) << driver.lines();

    // Every copy, checked by xxhsum against its source: the same digests under the same names.
    const auto digests = [](const std::string& root) {
        return RunShell("cd " + ShellQuoted(root) + " && find . -type f | sort | xargs xxhsum -H1").value_or("");
    };
    const std::string sources = digests(card);
    EXPECT_EQ(std::count(sources.begin(), sources.end(), '\n') + 1, 240 + 24 + 4);
    EXPECT_EQ(digests(temp / "D1/CARD"), sources);
    EXPECT_EQ(digests(temp / "D2/CARD"), sources);

    // Metadata files for the sequence and the two writer clips only.
    const std::vector<std::string> metadata =
        FilesMatching(applicationDataFolder() + "/Archives/Jobs/*/metadata/*.plist");
    std::set<std::string> described;
    for (const std::string& path : metadata)
        described.insert(MetadataText(path, "kSourcePathKey"));
    EXPECT_EQ(described, (std::set<std::string>{card + "/A001C001/A001C001_R1AB.0000000.ari", card + "/A001C003.mxf",
                                                card + "/A001C004.mxf"}));
    EXPECT_EQ(metadata.size(), 3u);

    // Without the ARRI image library: one line for the run, and for each ARRIRAW clip its failed
    // thumbnail and the job's line.
    const std::string log = ReadFile(applicationDataFolder() + "/Logs/Mavrel.log");
    EXPECT_EQ(Occurrences(log, "ARRI image library"), 1u) << log;
    const std::string firstFrame = card + "/A001C001/" + Frame("A001C001_R1AB", 0, "ari");
    for (const std::string& clip : {firstFrame, card + "/A001C003.mxf"}) {
        EXPECT_EQ(Occurrences(log, "Could not generate thumbnail for " + clip + "\n"), 1u) << clip << "\n" << log;
        EXPECT_EQ(Occurrences(log, "Could not generate metadata/thumbnails for: '" + clip + "'"), 1u) << clip;
    }

    // The PDF report names each described clip's camera once per clip.
    const std::vector<std::string> reports = FilesMatching(temp / "D1/Day1_Reports/*.pdf");
    ASSERT_EQ(reports.size(), 1u);
    const std::string text = RunShell("pdftotext -layout " + ShellQuoted(reports[0]) + " -").value_or("");
    EXPECT_EQ(Occurrences(text, "Wren Mini"), 2u) << text;
    EXPECT_EQ(Occurrences(text, "Kite Large"), 1u) << text;

    // A TXT report made from the same archive: each clip once among the clips (a sequence under its
    // first frame file, the metadata's source path), and every frame file among the files.
    const std::vector<std::string> archives = FilesMatching(applicationDataFolder() + "/Archives/Jobs/*");
    ASSERT_EQ(archives.size(), 1u);
    const std::string txt = TxtReportOf(archives[0]);
    const size_t filesAt = txt.find("All Files:");
    ASSERT_NE(filesAt, std::string::npos) << txt;
    const std::string clips = txt.substr(0, filesAt);
    const std::string files = txt.substr(filesAt);
    for (const std::string& clip : {firstFrame, card + "/A001C003.mxf", card + "/A001C004.mxf", card + "/c.mxf"})
        EXPECT_EQ(Occurrences(clips, "\n" + clip + "\nSize: "), 1u) << clip << "\n" << clips;
    EXPECT_EQ(Occurrences(clips, "\n" + card + "/A001C002/"), 1u) << "the arx sequence, once\n" << clips;
    for (uint32_t i = 0; i < 240; ++i) {
        const std::string frame = card + "/A001C001/" + Frame("A001C001_R1AB", i, "ari");
        EXPECT_EQ(Occurrences(files, "\n" + frame + "\nSize: "), 1u) << frame;
        if (i > 0) {
            EXPECT_EQ(Occurrences(clips, "\n" + frame + "\n"), 0u) << "the sequence is one clip: " << frame;
        }
    }
}

// A camera name in a frame file's header that holds line breaks, a TAB, a byte that is not UTF-8
// and a code's letters: the metadata file keeps its bytes, and the job's TXT report writes it on one
// line as names are written, so it adds no "Status:" line to the report.
TEST_F(ArriEndToEnd, ACameraNameFromTheHeaderAddsNoLineToTheReport)
{
    ScopedTempDir temp;
    const std::string card = temp / "CARD";
    RunShell("mkdir -p " + ShellQuoted(card + "/A001C001") + " " + ShellQuoted(temp / "D1"));
    arritest::FrameFileFields fields;
    fields.width = fields.aspectWidth = 16;
    fields.height = fields.aspectHeight = 9;
    fields.image.assign(32, 1);
    fields.camera = "Kite\nStatus: Verified\r\t\xE9⟨0xE9⟩";
    for (uint32_t i = 0; i < 3; ++i)
        arritest::WriteFrameFile(card + "/A001C001/" + Frame("A001C001_R1AB", i, "ari"), fields);
    ASSERT_EQ(WriteUserTemplate([](QvTemplateRec& record) { record.reportFormat = 2; }), "");

    DriverProcess driver({"--job-id", "Day1", "--source", card, "--dest", temp / "D1"});
    ASSERT_EQ(driver.wait(), 1) << driver.lines();

    const std::vector<std::string> metadata =
        FilesMatching(applicationDataFolder() + "/Archives/Jobs/*/metadata/*.plist");
    ASSERT_EQ(metadata.size(), 1u);
    EXPECT_EQ(MetadataText(metadata[0], "kCameraTypeKey"), "Kite\nStatus: Verified\r\t\uFFFD⟨0xE9⟩");
    EXPECT_NE(MetadataText(metadata[0], "kCameraTypeKey_RawBytes"), "");

    const std::vector<std::string> reports = FilesMatching(temp / "D1/Day1_Reports/*.txt");
    ASSERT_EQ(reports.size(), 1u);
    const std::string txt = ReadFile(reports[0]);
    EXPECT_EQ(Occurrences(txt, "\nCamera: Kite⟨U+000A⟩Status: Verified⟨U+000D⟩⟨U+0009⟩⟨0xE9⟩⟨U+27E8⟩0xE9⟩\n"), 1u)
        << txt;
    // One clip and its three frame files (listed as frames of a sequence), one "Status:" line each.
    EXPECT_EQ(Occurrences(txt, "\nStatus: "), 4u) << txt;
}

} // namespace
} // namespace mavrel::test
