// A card of movies through the headless driver, as the program sees it: every file copied and
// verified to two drives, one metadata file and four thumbnails per readable clip in the archive,
// the task records naming exactly those files, and the PDF showing each clip's facts and pictures.
// A file that only carries a movie's name is copied, listed and logged, and never fails the job.

#include "clips/MovieTestSupport.h"
#include "jobcenter/archive/reports/DetailedReportTestSupport.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/support/DriverProcess.h"
#include "platform/PlistTestSupport.h"
#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace mavrel::test {
namespace {

// Resolves symbolic links in the temporary folder's path. The card path built from it is compared
// as a string with paths read back from Task.plist and the log. The buffer comes from realpath's
// own allocation and is freed here. If resolution fails, the path is returned unchanged.
std::string RealPath(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    const std::string result = real != nullptr ? real : path;
    std::free(real);
    return result;
}

// Splits text into lines and drops empty ones, so the trailing newline of ls or find output adds
// no entry. Empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// Counts non-overlapping occurrences: the next search starts after the whole match, so "aaaa"
// holds "aa" twice, not three times.
size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class JobEndToEndClips : public DataHomeTest
{
};

TEST_F(JobEndToEndClips, ACardOfMoviesGetsMetadataThumbnailsAndReports)
{
    EnsureGuiApplication();
    // The driver binary must exist and be executable before anything is staged, or every later
    // step would fail with less telling errors.
    ASSERT_EQ(::access(Driver().c_str(), X_OK), 0) << Driver();
    ScopedTempDir temp;
    const std::string place = RealPath(temp.path());
    const std::string card = place + "/CARD";
    const std::vector<std::string> files = MakeMovieCard(card);
    for (const char* drive : {"A", "B"})
        std::filesystem::create_directories(place + "/" + drive);
    // WriteUserTemplate reports problems as text, so an empty result is taken as success.
    ASSERT_EQ(WriteUserTemplate([](QvTemplateRec& record) {
                  record.reportFormat = 1;    // PDF
                  record.thumbnailOption = 2; // four per clip
                  record.verificationType = 0;
                  record.checksumType = 0; // xxHash-64
                  record.generateMHLReport = true;
              }),
              "");

    DriverProcess driver({"--job-id", "Clips", "--source", card, "--dest", place + "/A", "--dest", place + "/B"});
    ASSERT_EQ(driver.wait(), 1) << driver.lines();

    // Every copy equals its source, by cmp and by xxhsum.
    for (const char* drive : {"A", "B"})
        for (const std::string& file : files) {
            const std::string copy = place + "/" + drive + "/CARD/" + file;
            EXPECT_TRUE(RunShell("cmp -s " + ShellQuoted(card + "/" + file) + " " + ShellQuoted(copy))) << copy;
            EXPECT_EQ(ReferenceChecksum(0, copy), ReferenceChecksum(0, card + "/" + file)) << copy;
        }

    // The glob's trailing slash keeps only folders, and ls prints each with that slash. Exactly
    // one job folder must exist, since only one job ran.
    const auto archives =
        Lines(RunShell("ls -d " + ShellQuoted(applicationDataFolder()) + "/Archives/Jobs/*/").value_or(""));
    ASSERT_EQ(archives.size(), 1u);
    std::string archive = archives[0];
    // Drops the trailing '/' so that the archive + "/metadata/..." and archive + "/thumbnails/"
    // prefixes match the paths the job recorded.
    archive.pop_back();

    // Task.plist, read by plistutil and plistlib: each task's source with its metadata name and thumbnails.
    const std::string xml = temp.path() + "/Task.xml";
    // Writes an XML copy of Task.plist, which the Python script below then loads.
    ASSERT_EQ(RunCommand({kPlistutil, "-i", archive + "/Task.plist", "-o", xml}).exitCode, 0);
    // Walks every list in the plist. A list whose dictionaries include a kSourcePathKey entry
    // counts as one task. Each task prints "source|metadata name|thumbnail paths...", with the
    // missing parts simply absent.
    const CommandResult listed =
        RunCommand({kPython, "-c",
                    "import plistlib, sys\n"
                    "def walk(node):\n"
                    "    if isinstance(node, list):\n"
                    "        yield node\n"
                    "        for value in node: yield from walk(value)\n"
                    "    elif isinstance(node, dict):\n"
                    "        for value in node.values(): yield from walk(value)\n"
                    "for payloads in walk(plistlib.load(open(sys.argv[1], 'rb'))):\n"
                    "    keys = {p['Key']: p for p in payloads if isinstance(p, dict) and 'Key' in p}\n"
                    "    if 'kSourcePathKey' not in keys: continue\n"
                    "    line = [keys['kSourcePathKey']['Data']]\n"
                    "    if 'kMetadataFilenameKey' in keys: line.append(keys['kMetadataFilenameKey']['Data'])\n"
                    "    if 'kThumbnailListKey' in keys: line += keys['kThumbnailListKey'].get('List', [])\n"
                    "    print('|'.join(line))\n",
                    xml});
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    // Keyed by source path; a source printed twice keeps only its last line. A readable clip
    // yields five values, for example "x.plist|t1|t2|t3|t4".
    std::map<std::string, std::vector<std::string>> records;
    for (const std::string& line : Lines(listed.output)) {
        std::vector<std::string> parts;
        std::stringstream stream(line);
        for (std::string part; std::getline(stream, part, '|');)
            parts.push_back(part);
        records[parts[0]] = std::vector<std::string>(parts.begin() + 1, parts.end());
    }

    std::set<std::string> metadataFiles;
    std::set<std::string> thumbnailFiles;
    // EXPECT rather than ASSERT, because ASSERT's early return cannot compile in a lambda that
    // returns a string. With no PDF, the text is empty and each clip's fact check below fails on
    // its own.
    const std::string pdfText = [&] {
        const auto pdf = Lines(RunShell("find " + ShellQuoted(place + "/A") + " -name '*.pdf'").value_or(""));
        EXPECT_EQ(pdf.size(), 1u);
        return pdf.empty() ? std::string() : RunShell("pdftotext -layout " + ShellQuoted(pdf[0]) + " -").value_or("");
    }();
    for (const ClipFacts& clip : kMovieCardClips) {
        SCOPED_TRACE(clip.name);
        const auto record = records.find(card + "/" + clip.name);
        ASSERT_NE(record, records.end()) << listed.output;
        // One metadata file name plus four thumbnail paths.
        ASSERT_EQ(record->second.size(), 5u) << listed.output;
        const std::string metadata = archive + "/metadata/" + record->second[0];
        metadataFiles.insert(record->second[0]);
        const CommandResult texts =
            RunCommand({kPython, "-c",
                        "import plistlib, sys\n"
                        "top = plistlib.load(open(sys.argv[1], 'rb'))\n"
                        "print('|'.join(p['Data'] for p in top['kVideoInfomationFrameType']))\n",
                        metadata});
        // Keeps the output up to and including its second '|', that is the first two fields. For
        // example, "25|01:00:00:00|N/A|..." becomes "25|01:00:00:00|", which is compared with the
        // clip's rate and timecode.
        EXPECT_EQ(texts.output.substr(0, texts.output.find('|', texts.output.find('|', 0) + 1) + 1),
                  std::string(clip.rate) + "|" + clip.timecode + "|")
            << texts.output;
        // The remaining fields must appear in this order: N/A, dimension, duration, codec, then
        // the clip's full source path.
        EXPECT_NE(texts.output.find(std::string("|N/A|") + clip.dimension + "|" + clip.duration + "|" + clip.codec +
                                    "|" + card + "/" + clip.name + "|"),
                  std::string::npos)
            << texts.output;
        for (size_t index = 1; index < 5; ++index) {
            const std::string& thumbnail = record->second[index];
            // rfind with a start position of 0 only matches at the beginning, so this is a
            // starts-with check on the archive's thumbnails folder.
            EXPECT_EQ(thumbnail.rfind(archive + "/thumbnails/", 0), 0u) << thumbnail;
            // Keeps only the file name, to compare with the plain names ls prints for the
            // thumbnails folder.
            thumbnailFiles.insert(thumbnail.substr(thumbnail.rfind('/') + 1));
            const std::string kind = RunShell("file -b " + ShellQuoted(thumbnail)).value_or("");
            EXPECT_NE(kind.find("JPEG image data"), std::string::npos) << kind;
            EXPECT_NE(kind.find("176x98"), std::string::npos) << kind;
        }
        for (const char* fact : {clip.rate, clip.timecode, clip.duration, clip.codec})
            EXPECT_NE(pdfText.find(fact), std::string::npos) << fact;
    }
    // Exactly those files: the impostor and the plain files have none.
    const auto metadataListed = Lines(RunShell("ls " + ShellQuoted(archive + "/metadata")).value_or(""));
    // Set equality means the folder holds no metadata file that belongs to no clip record.
    EXPECT_EQ(std::set<std::string>(metadataListed.begin(), metadataListed.end()), metadataFiles);
    const auto thumbnailsListed = Lines(RunShell("ls " + ShellQuoted(archive + "/thumbnails")).value_or(""));
    EXPECT_EQ(std::set<std::string>(thumbnailsListed.begin(), thumbnailsListed.end()), thumbnailFiles);
    // Twelve distinct names at four per clip, so no two clips share a thumbnail.
    EXPECT_EQ(thumbnailFiles.size(), 12u);
    // The impostor is still a clip task (with its name for the reports), listed without pictures.
    const auto impostor = records.find(card + "/CLIPS/A001C004.mov");
    ASSERT_NE(impostor, records.end()) << listed.output;
    // A single value: the metadata name kept for the reports, with no thumbnail paths.
    EXPECT_EQ(impostor->second.size(), 1u);
    const auto plain = records.find(card + "/CLIPS/clip.Mov");
    ASSERT_NE(plain, records.end()) << listed.output;
    // No value at all, not even a metadata name.
    EXPECT_TRUE(plain->second.empty()) << "clip.Mov is a plain file";

    // The PDF embeds four pictures per clip, at the size QPdfWriter keeps.
    const auto pdf = Lines(RunShell("find " + ShellQuoted(place + "/A") + " -name '*.pdf'").value_or(""));
    ASSERT_EQ(pdf.size(), 1u);
    const std::string images = RunShell("pdfimages -list " + ShellQuoted(pdf[0])).value_or("");
    // pdfimages -list prints one row per embedded image. Rows of type "image" that are 176 wide
    // and 98 high are counted, the same size `file` reported for each thumbnail.
    EXPECT_EQ(CountOf(images, " image     176    98 "), 12u) << images;

    // The log names the impostor once; the job still finished.
    const std::string log = RunShell("cat " + ShellQuoted(applicationDataFolder()) + "/Logs/*").value_or("");
    // Exactly one line, so the impostor is reported once, not once per destination or per retry.
    EXPECT_EQ(CountOf(log, "Could not generate metadata/thumbnails for: '" + card + "/CLIPS/A001C004.mov'"), 1u) << log;

    // The TXT report made from the same archive lists every file.
    const MadeReport txt = MakeReport(kQvReportFormatTXT, archive);
    ASSERT_EQ(txt.reportError, 0);
    for (const std::string& file : files)
        EXPECT_NE(txt.contents.find(file.substr(file.rfind('/') + 1)), std::string::npos) << file;
}

} // namespace
} // namespace mavrel::test
