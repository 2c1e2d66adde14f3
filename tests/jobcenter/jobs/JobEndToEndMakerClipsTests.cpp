// A card with clips of the makers whose libraries are not part of this build, offloaded by the
// headless driver to two folders with a PDF report and MHL: every file is copied and verified, the
// job finishes, the log says once per clip why it has no metadata and once per run which library
// is missing, and only the readable Sony clip gets a metadata file.

#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/support/DriverProcess.h"
#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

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

class JobEndToEndMakerClips : public DataHomeTest
{
};

TEST_F(JobEndToEndMakerClips, EveryFileIsCopiedAndOnlyReadableClipsGetMetadata)
{
    ScopedTempDir place;
    FixtureGenerator generator(34);
    // The noisy names must each get exactly one "Could not generate metadata/thumbnails" log line;
    // the quiet ones, some of which differ only in case or naming from a noisy one, must get none.
    const std::vector<std::string> noisy = {"A001.R3D", "B001.r3d", "A001_C001.braw", "A001.CRM"};
    const std::vector<std::string> quiet = {"F001.RMF",  "random.MXF",    "x.crm",
                                            "clip.BRAW", "A001_C001.R3d", "notes.txt"};
    for (const std::string& name : noisy)
        generator.writeFile(place / ("CARD/" + name), 4096);
    for (const std::string& name : quiet)
        generator.writeFile(place / ("CARD/" + name), 4096);
    // ffmpeg writes a real 25-frame MPEG-2 MXF with a timecode, so this clip has metadata that can
    // be read; the test stops here if the command fails.
    ASSERT_TRUE(RunShell("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 25 -c:v "
                         "mpeg2video -timecode 01:00:00:00 " +
                         ShellQuoted(place / "CARD/C0001.MXF")));
    // Report format 1, thumbnails and an MHL are asked for, which is what makes the log lines,
    // metadata file and .mhl checked below appear.
    ASSERT_EQ(WriteUserTemplate([](QvTemplateRec& record) {
                  record.reportFormat = 1;
                  record.thumbnailOption = 1;
                  record.generateMHLReport = true;
              }),
              "");

    ASSERT_TRUE(RunShell("mkdir -p " + ShellQuoted(place / "one") + " " + ShellQuoted(place / "two")));
    DriverProcess driver(
        {"--job-id", "Makers", "--source", place / "CARD", "--dest", place / "one", "--dest", place / "two"});
    // The driver's exit code is expected to be 1; on any other code its printed lines are shown.
    ASSERT_EQ(driver.wait(), 1) << driver.lines();

    std::vector<std::string> all = noisy;
    all.insert(all.end(), quiet.begin(), quiet.end());
    all.push_back("C0001.MXF");
    // Each file is compared by the first field of xxhsum -H1's output, its 64-bit hash; a failed
    // command gives "unreadable".
    const auto reference = [](const std::string& path) {
        const auto line = RunShell("xxhsum -H1 " + ShellQuoted(path));
        return line ? line->substr(0, line->find(' ')) : std::string("unreadable");
    };
    for (const std::string& name : all) {
        const std::string source = reference(place / ("CARD/" + name));
        EXPECT_EQ(reference(place / ("one/CARD/" + name)), source) << name;
        EXPECT_EQ(reference(place / ("two/CARD/" + name)), source) << name;
    }

    const std::string log = ReadFile(applicationDataFolder() + "/Logs/Mavrel.log");
    for (const std::string& name : noisy)
        EXPECT_EQ(Count(log, "Could not generate metadata/thumbnails for: '" + (place / ("CARD/" + name)) + "'"), 1u)
            << name;
    // The readable MXF is logged once too, since it gets metadata but no thumbnails.
    EXPECT_EQ(Count(log, "Could not generate metadata/thumbnails for: '" + (place / "CARD/C0001.MXF") + "'"), 1u)
        << "the Sony clip gets metadata but no thumbnails";
    for (const std::string& name : quiet)
        EXPECT_EQ(Count(log, "Could not generate metadata/thumbnails for: '" + (place / ("CARD/" + name)) + "'"), 0u)
            << name;
    // Each missing library is expected once per run, however many of its clips the card holds.
    for (const char* library :
         {"The RED decoder (libmavrel-r3d.so) library is not available",
          "The Blackmagic RAW (libmavrel-braw.so) library is not available",
          "The Canon Cinema RAW Light library is not available", "The Sony RAW developer library is not available"})
        EXPECT_EQ(Count(log, library), 1u) << library << "\n" << log;

    // The pattern '*etadata*' matches folders named with either "Metadata" or "metadata"; exactly
    // one .plist is expected.
    const auto metadataFiles =
        RunShell("find " + ShellQuoted(applicationDataFolder()) + " -path '*etadata*' -name '*.plist' | wc -l");
    EXPECT_EQ(metadataFiles.value_or("?"), "1") << "exactly the readable Sony clip's";
    // All .mhl files under the temporary folder are read together; an empty text, as when none
    // exists, fails every name check.
    const auto mhl = RunShell("cat $(find " + ShellQuoted(place.path()) + " -name '*.mhl')");
    for (const std::string& name : all)
        EXPECT_NE(mhl.value_or("").find(name), std::string::npos) << name;
}

} // namespace
} // namespace mavrel::test
