// A card with clips of the makers whose libraries are not part of this build, offloaded by the
// headless driver to two folders with a PDF report and MHL: every file is copied and verified, the
// job finishes, the log says once per clip why it has no metadata and once per run which library
// is missing, and only the readable Sony clips get a metadata file. With the RED test plug-in in a
// folder named by "R3DSDKPATH" the R3D clips get their metadata and thumbnails from it.

#include "jobcenter/archive/JobArchive.h"
#include "jobcenter/archive/reports/Reporter.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/support/DriverProcess.h"
#include "mxf/support/MxfWriterTestSupport.h"
#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace mavrel::test {
namespace {

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::set<std::string> Lines(const std::string& text)
{
    std::set<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        if (!line.empty())
            lines.insert(line);
    return lines;
}

// Every metadata file of the archives: its clip's source path to the text of the key.
std::map<std::string, std::string> MetadataByClip(const std::string& dataFolder, const std::string& key)
{
    std::map<std::string, std::string> values;
    for (const std::string& path : FilesMatching(dataFolder + "/Archives/Jobs/*/metadata/*.plist")) {
        const auto pairs = RunShell("plistutil -i " + ShellQuoted(path) +
                                    " -f xml | python3 -c \"import plistlib, sys\n"
                                    "d = {p['Key']: p['Data'] for p in "
                                    "plistlib.loads(sys.stdin.buffer.read())['kVideoInfomationFrameType']}\n"
                                    "print(d['kSourcePathKey']); print(d.get(sys.argv[1], ''), end='')\" " +
                                    ShellQuoted(key));
        if (!pairs)
            continue;
        const size_t split = pairs->find('\n');
        values[pairs->substr(0, split)] = split == std::string::npos ? "" : pairs->substr(split + 1);
    }
    return values;
}

// An MXF clip of our writer with MPEG-2 pictures, identified as a PMW-F55.
void WriteSonyIdentifiedClip(const std::string& path)
{
    using namespace mxfwtest;
    WriterLibrary library;
    ASSERT_EQ(library.status(), 0);
    ClipLayout fields;
    fields.picture = Picture::Mpeg2;
    fields.clipVariant = 2;
    fields.rate = {25, 1};
    fields.startTimecode = 90000;
    fields.configure = [&](arrimxf_builder_t* builder) {
        arrimxf_timecode_descriptor_t timecode{};
        timecode.edit_rate = fields.rate;
        timecode.rounded_base = 25;
        timecode.start_timecode = fields.startTimecode;
        int status = arrimxfb_timecode_descriptor_set(builder, &timecode);
        arrimxf_identification_t identification{};
        SetUtf16(identification.company_name, "Mavrel Tests");
        SetUtf16(identification.application_name, "camera");
        SetUtf16(identification.application_version_string, "1.0");
        const uint8_t f55[16] = {0xce, 0xde, 0x11, 0x04, 0x82, 0x80, 0x11, 0xde,
                                 0x8a, 0x39, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1c};
        std::copy(f55, f55 + 16, identification.product_uid);
        identification.this_generation_uid[0] = 0x22;
        if (status == 0)
            status = arrimxfb_identification_set_set(builder, &identification);
        return status;
    };
    Sink sink(Sink::Mode::File, path);
    ASSERT_EQ(WriteClip(fields, 10, sink).status, 0);
}

// The CSV report made from the archive through the reporters, read back with Python's csv: the
// first column of every row.
std::set<std::string> CsvSourcePaths(const std::string& archiveFolder)
{
    QvError error = 0;
    JobArchive archive(archiveFolder.c_str(), &error);
    std::unique_ptr<Reporter> reporter(Reporter::createReporter(kQvReportFormatCSV, &archive, &error));
    if (reporter == nullptr || error != 0)
        return {};
    reporter->generateReport();
    if (reporter->reportError() != 0)
        return {};
    return Lines(RunShell("python3 -c \"import csv, sys\n"
                          "for row in csv.reader(open(sys.argv[1], newline='')):\n"
                          "    row and print(row[0])\" " +
                          ShellQuoted(reporter->filePath()))
                     .value_or(""));
}

class MakerClipsEndToEnd : public DataHomeTest
{
protected:
    // Writes the card: clips named like the makers' whose bytes are random, files that only look
    // like them, an FFmpeg MPEG-2 MXF, a writer clip with a Sony identification and a plain file.
    void writeCard()
    {
        FixtureGenerator generator(34);
        for (const std::string& name : fNoisy)
            generator.writeFile(fPlace / ("CARD/" + name), 4096);
        for (const std::string& name : fQuiet)
            generator.writeFile(fPlace / ("CARD/" + name), 4096);
        ASSERT_TRUE(RunShell("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 25 -c:v "
                             "mpeg2video -timecode 01:00:00:00 " +
                             ShellQuoted(fPlace / "CARD/C0001.MXF")));
        WriteSonyIdentifiedClip(fPlace / "CARD/C0002.MXF");
        ASSERT_EQ(WriteUserTemplate([](QvTemplateRec& record) {
                      record.reportFormat = 1;
                      record.thumbnailOption = 1;
                      record.generateMHLReport = true;
                  }),
                  "");
        ASSERT_TRUE(RunShell("mkdir -p " + ShellQuoted(fPlace / "one") + " " + ShellQuoted(fPlace / "two")));
    }

    std::vector<std::string> allNames() const
    {
        std::vector<std::string> all = fNoisy;
        all.insert(all.end(), fQuiet.begin(), fQuiet.end());
        all.insert(all.end(), {"C0001.MXF", "C0002.MXF"});
        return all;
    }

    std::string card(const std::string& name) const { return fPlace / ("CARD/" + name); }

    ScopedTempDir fPlace;
    const std::vector<std::string> fNoisy = {"A001.R3D", "B001.r3d", "A001_C001.braw", "A001.CRM"};
    const std::vector<std::string> fQuiet = {"F001.RMF",  "random.MXF",    "x.crm",
                                             "clip.BRAW", "A001_C001.R3d", "notes.txt"};
};

TEST_F(MakerClipsEndToEnd, EveryFileIsCopiedAndOnlyReadableClipsGetMetadata)
{
    writeCard();
    DriverProcess driver(
        {"--job-id", "Makers", "--source", fPlace / "CARD", "--dest", fPlace / "one", "--dest", fPlace / "two"});
    ASSERT_EQ(driver.wait(), 1) << driver.lines();

    const auto reference = [](const std::string& path) {
        const auto line = RunShell("xxhsum -H1 " + ShellQuoted(path));
        return line ? line->substr(0, line->find(' ')) : std::string("unreadable");
    };
    for (const std::string& name : allNames()) {
        const std::string source = reference(card(name));
        EXPECT_EQ(reference(fPlace / ("one/CARD/" + name)), source) << name;
        EXPECT_EQ(reference(fPlace / ("two/CARD/" + name)), source) << name;
    }

    const std::string log = ReadFile(applicationDataFolder() + "/Logs/Mavrel.log");
    const auto lineFor = [](const std::string& path) {
        return "Could not generate metadata/thumbnails for: '" + path + "'";
    };
    for (const std::string& name : fNoisy)
        EXPECT_EQ(Count(log, lineFor(card(name))), 1u) << name;
    // The Sony clips get metadata but no thumbnails.
    for (const char* name : {"C0001.MXF", "C0002.MXF"})
        EXPECT_EQ(Count(log, lineFor(card(name))), 1u) << name;
    for (const std::string& name : fQuiet)
        EXPECT_EQ(Count(log, lineFor(card(name))), 0u) << name;
    for (const char* library :
         {"The RED decoder (libmavrel-r3d.so) library is not available",
          "The Blackmagic RAW (libmavrel-braw.so) library is not available",
          "The Canon Cinema RAW Light library is not available", "The Sony RAW developer library is not available"})
        EXPECT_EQ(Count(log, library), 1u) << library << "\n" << log;

    // Metadata files exactly for the two Sony clips, the camera named by the product UID.
    const std::map<std::string, std::string> cameras = MetadataByClip(applicationDataFolder(), "kCameraTypeKey");
    EXPECT_EQ(cameras, (std::map<std::string, std::string>{{card("C0001.MXF"), ""}, {card("C0002.MXF"), "PMW-F55"}}));

    // Every file is listed in the MHL and in a CSV report made from the same archive.
    const auto mhl = RunShell("cat $(find " + ShellQuoted(fPlace.path()) + " -name '*.mhl')");
    for (const std::string& name : allNames())
        EXPECT_NE(mhl.value_or("").find(name), std::string::npos) << name;
    const std::vector<std::string> archives = FilesMatching(applicationDataFolder() + "/Archives/Jobs/*");
    ASSERT_EQ(archives.size(), 1u);
    const std::set<std::string> listed = CsvSourcePaths(archives[0]);
    for (const std::string& name : allNames())
        EXPECT_EQ(listed.count(card(name)), 1u) << name;
}

TEST_F(MakerClipsEndToEnd, WithTheRedPluginTheR3DClipsGetMetadataAndThumbnails)
{
    writeCard();
    const std::string plugin = fPlace / "red";
    std::filesystem::create_directories(plugin);
    std::filesystem::copy_file(std::string(MAVREL_TEST_PLUGINS_DIR) + "/red/libmavrel-r3d.so",
                               plugin + "/libmavrel-r3d.so");
    ScopedEnv path("R3DSDKPATH", plugin.c_str());
    DriverProcess driver(
        {"--job-id", "Makers", "--source", fPlace / "CARD", "--dest", fPlace / "one", "--dest", fPlace / "two"});
    ASSERT_EQ(driver.wait(), 1) << driver.lines();

    // The R3D clips are described by the plug-in; the rest as without it.
    const std::map<std::string, std::string> cameras = MetadataByClip(applicationDataFolder(), "kCameraTypeKey");
    EXPECT_EQ(cameras, (std::map<std::string, std::string>{{card("A001.R3D"), "Finch"},
                                                           {card("B001.r3d"), "Finch"},
                                                           {card("C0001.MXF"), ""},
                                                           {card("C0002.MXF"), "PMW-F55"}}));
    const std::set<std::string> thumbnails = Lines(
        RunShell("cd " + ShellQuoted(applicationDataFolder()) + "/Archives/Jobs/*/thumbnails && ls").value_or(""));
    EXPECT_EQ(thumbnails.size(), 2u) << "one per R3D clip";
    for (const std::string& thumbnail : thumbnails)
        EXPECT_TRUE(thumbnail.rfind("A001", 0) == 0 || thumbnail.rfind("B001", 0) == 0) << thumbnail;

    const std::string log = ReadFile(applicationDataFolder() + "/Logs/Mavrel.log");
    for (const char* name : {"A001.R3D", "B001.r3d"})
        EXPECT_EQ(Count(log, "Could not generate metadata/thumbnails for: '" + card(name) + "'"), 0u) << name;
    EXPECT_EQ(Count(log, "The RED decoder (libmavrel-r3d.so) library is not available"), 0u);
    for (const char* name : {"A001_C001.braw", "A001.CRM", "C0001.MXF", "C0002.MXF"})
        EXPECT_EQ(Count(log, "Could not generate metadata/thumbnails for: '" + card(name) + "'"), 1u) << name;
}

} // namespace
} // namespace mavrel::test
