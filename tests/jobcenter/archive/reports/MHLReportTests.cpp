// The MHL hash list: byte-exact for a fixed job, well-formed whatever the names hold, and
// re-checkable in place by an independent reader against the reference hash tools.

#include "foundation/QvFileSystem.h"
#include "jobcenter/archive/JobArchive.h"
#include "jobcenter/archive/reports/MHLReporter.h"
#include "jobcenter/archive/reports/ReportTextEscaping.h"
#include "jobcenter/support/ReportTestBase.h"

#include <gtest/gtest.h>

#include <memory>

namespace mavrel::test {
namespace {

class MHLReportTest : public ReportTestBase
{
protected:
    // Generates the MHL into the destinations; the report's path in the archive.
    std::string generate(const BuiltArchive& built, QvError expected = 0)
    {
        QvError code = -1;
        JobArchive archive(built.folder.c_str(), &code);
        EXPECT_EQ(code, 0);
        // The code starts at -1, so this check fails if the archive constructor never writes it.
        // `expected` lets a test ask for a failing report, such as the missing host name case
        // below.
        EXPECT_EQ(archive.generateReport(kQvReportFormatMHL, built.destinationFolders), expected);
        return built.folder + "/reports/";
    }
};

TEST_F(MHLReportTest, FixedJobGivesTheDocumentByteForByte)
{
    FixtureJob job;
    // Checksum type 1 is written as an `<md5>` element in the expected document below.
    job.templateRec.checksumType = 1;
    job.destinations = {"Shuttle", "Shuttle/Backup"}; // nested: the longest folder wins
    job.writeFiles = false;                           // checksums of "0" and "1"
    job.tasks = FixturePlainTasks(3, 1000);
    job.tasks[0].relativePath = "clip/A001.mov";
    job.tasks[1].relativePath = "B & <C>.wav";
    // That leaves two listed tasks. Task 2 gets no block in the archive copy or in any destination
    // copy.
    job.tasks[2].subTaskState = 3; // never verified: no block
    const BuiltArchive built = build(job);
    generate(built);

    // File names are XML-escaped in the document: "&" becomes "&amp;", "<" becomes "&lt;" and ">"
    // becomes "&gt;". The apostrophe and the double quote stay as they are.
    const std::string blocks[] = {"clip/A001.mov", "B &amp; &lt;C&gt;.wav"};
    const std::string checksums[] = {"cfcd208495d565ef66e7dff9f98764da", "c4ca4238a0b923820dcc509a6f75849b"};
    // The two tasks' modification and hash times differ only in this minute field. That is why one
    // string per task is spliced in.
    const std::string minutes[] = {"00", "01"};
    // The document with `copies` blocks per verified task.
    const auto document = [&](int copies) {
        std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hashlist version=\"1.0\">\n"
                               "\t<creationdate>2026-01-01 01:05:00</creationdate>\n"
                               "\t<creatorinfo>\n\t\t<name>Dana Loader</name>\n\t\t<username>dana</username>\n"
                               "\t\t<hostname>cart-mac</hostname>\n\t\t<tool>Mavrel</tool>\n"
                               "\t\t<startdate>2026-01-01 00:00:10</startdate>\n"
                               "\t\t<finishdate>2026-01-01 01:01:12</finishdate>\n\t</creatorinfo>\n";
        // Blocks go task by task, with every copy of a task together. With copies = 2 the order is
        // A001, A001, then "B & <C>", "B & <C>".
        for (int task = 0; task < 2; ++task)
            for (int copy = 0; copy < copies; ++copy)
                expected += "\t<hash>\n\t\t<file>" + blocks[task] +
                            "</file>\n\t\t<size>1000</size>\n"
                            "\t\t<lastmodificationdate>January  1, 2026-00_" +
                            minutes[task] + "_30</lastmodificationdate>\n\t\t<md5>" + checksums[task] +
                            "</md5>\n"
                            "\t\t<hashdate>January  1, 2026-00_" +
                            minutes[task] + "_22</hashdate>\n\t</hash>\n";
        // No newline follows the closing tag. Because the comparison is byte-exact, a trailing
        // newline would fail it.
        return expected + "</hashlist>";
    };

    // The archive keeps every copy; each destination, the nested one too, lists only its own.
    EXPECT_EQ(ReadFile(built.folder + "/reports/Card A.mhl"), document(2));
    // "Shuttle/Backup" lies inside "Shuttle", yet each folder's file still holds exactly one block
    // per task. Neither copy takes the other's blocks.
    for (const std::string& folder : built.destinationFolders)
        EXPECT_EQ(ReadFile(folder + "/Card A.mhl"), document(1)) << folder;
}

// Reads every hash block of an MHL, resolves its file against the MHL's folder and checks the
// size with stat and the hash with the reference tool. Prints "checked <n>" or the first mismatch.
constexpr const char* kIndependentReader = R"PY(
import os, subprocess, sys, xml.etree.ElementTree as tree
tools = {"md5": ["md5sum"], "sha1": ["sha1sum"], "xxhash64be": ["xxhsum", "-H1"]}
mhl = sys.argv[1]
folder = os.path.dirname(mhl)
blocks = []
for block in tree.parse(mhl).getroot().findall("hash"):
    element = [child for child in block if child.tag in tools][0]
    blocks.append((os.path.join(folder, block.findtext("file")), int(block.findtext("size")), element.tag, element.text))
if not blocks:
    sys.exit("no hash blocks")
paths = [path for path, _, _, _ in blocks]
sizes = subprocess.run(["stat", "-c", "%s"] + paths, capture_output=True, text=True, check=True).stdout.split("\n")
hashes = subprocess.run(tools[blocks[0][2]] + paths, capture_output=True, text=True, check=True).stdout.split("\n")
for (path, size, tag, listed), stat, line in zip(blocks, sizes, hashes):
    if int(stat) != size:
        sys.exit("size of %s: %s, listed %d" % (path, stat, size))
    if line.split(" ")[0] != listed:
        sys.exit("hash of %s: %s, listed %s" % (path, line, listed))
print("checked %d" % len(blocks))
)PY";

// Types 3 and 4 are expected to write a self-closing "null" element. Only types 0 to 2 have a tool
// in the reader's table.
TEST_F(MHLReportTest, EveryCopyIsWellFormedAndRechecksInPlace)
{
    // The script is written once and shared by every case of the loop.
    WriteFile(filesRoot() + "/reader.py", kIndependentReader);
    struct Case
    {
        int32_t type;
        const char* element;
    };
    for (const Case& test :
         {Case{0, "xxhash64be"}, Case{1, "md5"}, Case{2, "sha1"}, Case{3, "null/"}, Case{4, "null/"}}) {
        SCOPED_TRACE(test.type);
        FixtureJob job;
        // The last digit of the identifier is the type. This gives each case its own job.
        job.uuid = "5A1E0C4D-0000-4000-8000-00000000001" + std::to_string(test.type);
        job.templateRec.checksumType = test.type;
        // Prefixing the folders with "T" and the type keeps each case's destination folders apart.
        job.destinations = {"T" + std::to_string(test.type) + "/Dest A", "T" + std::to_string(test.type) + "/Dest B"};
        job.tasks = FixturePlainTasks(4, 3000);
        // The ampersand, angle brackets and quotes must be escaped in the file. ElementTree
        // unescapes them, so the reader still resolves the real path on disk.
        job.tasks[0].relativePath = "Card & <Roll> \"1\"/A001'C002.mov";
        job.tasks[1].relativePath = "Ünïcode/clip.mxf";
        job.tasks[2].corruptDestination = 0; // failed verification: never listed
        job.tasks[2].error = 89;
        // Of the four tasks, task 2 failed and is left out. Tasks 0, 1 and 3 are listed, which
        // gives the 3 below.
        job.tasks[3].destinationChecksums = false; // sizes only: listed with the source checksum
        const BuiltArchive built = build(job);
        generate(built);

        for (const std::string& folder : built.destinationFolders) {
            const std::string mhl = folder + "/Card A.mhl";
            EXPECT_TRUE(RunShell("xmllint --noout " + Quoted(mhl)).has_value());
            const std::string text = ReadFile(mhl);
            size_t elements = 0;
            // The search matches only opening tags. For md5 it finds "<md5" but never "</md5", and
            // for types 3 and 4 it finds "<null/".
            for (size_t at = text.find(std::string("<") + test.element); at != std::string::npos;
                 at = text.find(std::string("<") + test.element, at + 1))
                ++elements;
            EXPECT_EQ(elements, 3u); // three tasks, this destination's copies
            if (test.type <= 2) {
                const std::optional<std::string> checked =
                    RunShell("/usr/bin/python3 " + Quoted(filesRoot() + "/reader.py") + " " + Quoted(mhl) + " 2>&1");
                // value_or turns an empty result from RunShell into a string that cannot equal
                // "checked 3".
                EXPECT_EQ(checked.value_or("reader failed"), "checked 3");
            }
        }
    }
}

TEST_F(MHLReportTest, TextsXmlCannotCarryBecomeReplacementCharactersWithOneLogLine)
{
    // The creator block carries outside text too: a full name with a stray byte and a control one.
    fEnvironment->setHostFacts({"Dana \xFF<Loader>\x01", "dana&co", "cart"});
    FixtureJob job;
    job.tasks = FixturePlainTasks(1, 10);
    const BuiltArchive built = build(job);
    generate(built);
    const std::string mhl = built.destinationFolders[0] + "/Card A.mhl";
    EXPECT_TRUE(RunShell("xmllint --noout " + Quoted(mhl)).has_value());
    EXPECT_NE(ReadFile(mhl).find("<name>Dana \xEF\xBF\xBD&lt;Loader&gt;\xEF\xBF\xBD</name>"), std::string::npos);
    EXPECT_NE(ReadFile(mhl).find("<username>dana&amp;co</username>"), std::string::npos);
    size_t lines = 0;
    for (const std::string& text : fShell->loggedTexts())
        lines += text.find("U+FFFD") != std::string::npos;
    // Two characters were replaced in the name, yet exactly one logged line mentions U+FFFD.
    EXPECT_EQ(lines, 1u);

    struct Escape
    {
        const char* text;
        bool quotes;
        const char* expected;
        bool replaced;
    };
    // QvReportEscapeMarkup keeps tab, LF and CR. It escapes the double quote only when `quotes` is
    // set. It replaces a bell and a cut-off lead byte (0xC3 at the end) with U+FFFD, and leaves
    // valid multi-byte text alone.
    for (const Escape& escape :
         {Escape{"a&b<c>d\"e", false, "a&amp;b&lt;c&gt;d\"e", false},
          Escape{"a&b<c>d\"e", true, "a&amp;b&lt;c&gt;d&quot;e", false},
          Escape{"tab\tlf\ncr\r", false, "tab\tlf\ncr\r", false}, Escape{"bell\x07", false, "bell\xEF\xBF\xBD", true},
          Escape{"cut \xC3", false, "cut \xEF\xBF\xBD", true}, Escape{"Ünïcode", false, "Ünïcode", false}}) {
        // The flag starts as the opposite of the expected result. The check below then proves that
        // the call sets the flag rather than leaving it untouched.
        bool replaced = !escape.replaced;
        EXPECT_EQ(QvReportEscapeMarkup(escape.text, escape.quotes, &replaced), escape.expected) << escape.text;
        EXPECT_EQ(replaced, escape.replaced) << escape.text;
    }
    // The MHL's names: what XML would change on reading goes in as a character reference.
    for (const Escape& escape : {Escape{"cr\r crlf\r\n", false, "cr&#13; crlf&#13;\n", false},
                                 Escape{"del\x7f tab\t", false, "del&#127; tab\t", false},
                                 Escape{"a&b\"<c>", false, "a&amp;b\"&lt;c&gt;", false},
                                 Escape{"bell\x07 \xEF\xBF\xBF", false, "bell\xEF\xBF\xBD \xEF\xBF\xBD", true}}) {
        bool replaced = !escape.replaced;
        EXPECT_EQ(QvReportEscapeXmlText(escape.text, &replaced), escape.expected) << escape.text;
        EXPECT_EQ(replaced, escape.replaced) << escape.text;
    }
}

// Every name an XML reader can give back exactly is written so that it does: a carriage return (alone
// or before a line feed), which XML reads as a line feed, and DEL go in as character references.
// (Names that are not valid UTF-8 keep their repaired text: see JobEndToEndNameBytes.)
TEST_F(MHLReportTest, NamesReadBackExactlyThroughAnXmlReader)
{
    // The names cover a CR inside a name, a CRLF, a trailing CR, LF with tab, spaces at both ends,
    // DEL with markup characters, and a CR in a folder part of the path.
    const std::vector<std::string> names = {"cr\rmid.mov",      "crlf\r\n.mov",   "ends in CR\r",
                                            "lf\nand\ttab.mov", "  spaced  .mov", "del\x7f & <amp>.mov",
                                            "D\rIR/clip.mov"};
    FixtureJob job;
    job.tasks = FixturePlainTasks(names.size(), 10);
    for (size_t index = 0; index < names.size(); ++index)
        job.tasks[index].relativePath = names[index];
    const BuiltArchive built = build(job);
    generate(built);

    // Both the archive's copy and the destination's copy must read back the same way.
    for (const std::string& mhl : {built.folder + "/reports/Card A.mhl", built.destinationFolders[0] + "/Card A.mhl"}) {
        SCOPED_TRACE(mhl);
        // This is an ASSERT, so a malformed file stops the case and prints its text before any
        // per-name reads.
        ASSERT_TRUE(RunShell("xmllint --noout " + Quoted(mhl)).has_value()) << ReadFile(mhl);
        for (size_t index = 0; index < names.size(); ++index) {
            const std::optional<std::string> read =
                RunShell("xmllint --xpath \"concat('[', string(/hashlist/hash[" + std::to_string(index + 1) +
                         "]/file), ']')\" " + Quoted(mhl));
            ASSERT_TRUE(read.has_value()) << index;
            EXPECT_EQ(*read, "[" + names[index] + "]") << index;
        }
    }
}

TEST_F(MHLReportTest, UnreadableHostNameEndsTheReportWith276AndLeavesNothing)
{
    // The environment reports no host facts, with this error. The report must end with the same
    // code.
    fEnvironment->setHostFacts({}, kQvMHLNoHostName);
    FixtureJob job;
    job.tasks = FixturePlainTasks(1, 10);
    const BuiltArchive built = build(job);
    generate(built, kQvMHLNoHostName);
    // After the failure neither copy exists: nothing partial is left in the archive or in the
    // destination.
    EXPECT_FALSE(PathExists(built.folder + "/reports/Card A.mhl"));
    EXPECT_FALSE(PathExists(built.destinationFolders[0] + "/Card A.mhl"));
}

TEST(MHLRelativePathTest, LongestDestinationFolderWinsAndAnUnmatchedPathStaysWhole)
{
    // "/media/Shuttle" and "/media/Shuttle/Backup" both prefix the second path. The longer one is
    // used, so the result is "/clip/A001.mov" and not "/Backup/clip/A001.mov". The relative result
    // keeps its leading slash.
    const std::vector<std::string> folders = {"/media/Shuttle", "/media/Shuttle/Backup", "/media/Other"};
    struct Case
    {
        const char* path;
        const char* relative;
    };
    for (const Case& test : {Case{"/media/Shuttle/clip/A001.mov", "/clip/A001.mov"},
                             Case{"/media/Shuttle/Backup/clip/A001.mov", "/clip/A001.mov"},
                             Case{"/elsewhere/A001.mov", "/elsewhere/A001.mov"}}) {
        std::string relative;
        EXPECT_EQ(FindRelativeDestinationPath(test.path, &folders, &relative), 0);
        EXPECT_EQ(relative, test.relative);
    }
    std::string relative;
    // A null folder list and a null output pointer are refused with distinct error codes.
    EXPECT_EQ(FindRelativeDestinationPath("/a", nullptr, &relative), kQvReportNoDestinationList);
    EXPECT_EQ(FindRelativeDestinationPath("/a", &folders, nullptr), kQvReportBadPath);
}

} // namespace
} // namespace mavrel::test
