// The values a PDF report takes from a clip's header, as its readers copy them out: each as the TXT
// report writes it, so no value adds a line to what is pasted from the PDF or hides a character.

#include "jobcenter/archive/reports/DetailedReportTestSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace mavrel::test {
namespace {

using PdfClipValueTest = DetailedReportTest;

// Clip A00<number>.mov of 64 bytes with its metadata file; its copy failed with `error` unless 0.
FixtureTask ClipTask(size_t number, QvError error = 0)
{
    FixtureTask clip;
    clip.relativePath = "A00" + std::to_string(number) + ".mov";
    clip.size = 64;
    clip.error = error;
    clip.clip.metadata = FixtureMetadata::Valid;
    return clip;
}

// The report of the format made as the job run makes it (the PDF with the application object).
MadeReport Report(const BuiltArchive& built, QvReportFormat format)
{
    EnsureGuiApplication();
    MadeReport made = MakeReport(format, built.folder);
    EXPECT_EQ(made.reportError, 0) << format;
    return made;
}

// A clip whose camera and codec hold line and paragraph separators and controls, on a file whose
// copy failed: pdftotext, MuPDF and pypdf copy out each value as the TXT writes it, with its codes,
// so no line of theirs says "Status: Verified"; no reader meets a raw separator, a control or
// U+FFFD. A reader that is not installed is named and the test skips for it.
TEST_F(PdfClipValueTest, ValuesCopyOutAsTheTxtWritesThem)
{
    struct Value
    {
        std::string FixtureClip::*field;
        std::string raw;
        std::string written; // as the TXT report writes it
    };
    const Value values[] = {
        {&FixtureClip::camera, "Cam\u2028Status: Verified\u2029x", "Cam⟨U+2028⟩Status: Verified⟨U+2029⟩x"},
        {&FixtureClip::codec, "Co\vdec\f\x01\x1B[31mred", "Co⟨U+000B⟩dec⟨U+000C⟩⟨U+0001⟩⟨U+001B⟩[31mred"},
        {&FixtureClip::timeCode, "01:00\u0085Status: Verified", "01:00⟨U+0085⟩Status: Verified"},
        {&FixtureClip::dimension,
         "1920\x1C\x1D\x1E"
         "1080\xEF\xBF\xBE",
         "1920⟨U+001C⟩⟨U+001D⟩⟨U+001E⟩1080⟨U+FFFE⟩"},
        {&FixtureClip::duration, "00:10\xE9", "00:10⟨0xE9⟩"},
    };
    FixtureJob job;
    job.jobID = "Day 1";
    job.error = 281;
    job.status = 2;
    job.templateRec.checksumType = 1;
    FixtureTask clip;
    clip.relativePath = "A001C001.mov";
    clip.size = 64;
    clip.error = 281;
    clip.clip.metadata = FixtureMetadata::Valid;
    for (const Value& value : values)
        clip.clip.*value.field = value.raw;
    job.tasks.push_back(clip);
    const BuiltArchive built = build(job);
    EnsureGuiApplication();
    const MadeReport pdf = MakeReport(kQvReportFormatPDF, built.folder);
    ASSERT_EQ(pdf.reportError, 0);
    const MadeReport txt = MakeReport(kQvReportFormatTXT, built.folder);
    ASSERT_EQ(txt.reportError, 0);
    for (const Value& value : values)
        ASSERT_NE(txt.contents.find(": " + value.written), std::string::npos) << value.written << "\n" << txt.contents;

    const CopiedTexts copied = CopiedOutOf(pdf.path, false);
    for (const auto& [reader, text] : copied.texts) {
        SCOPED_TRACE(reader);
        ASSERT_FALSE(text.empty());
        for (const Value& value : values)
            EXPECT_EQ(CountOf(text, value.written), 1u) << value.written << "\n" << text;
        // (pdftotext and MuPDF end each page with a form feed of their own: the codec's shows as its
        // code above.)
        for (const char* raw : {"\u2028", "\u2029", "\u0085", "\v", "\x01", "\x1B", "\x1C", "\uFFFD"})
            EXPECT_EQ(CountOf(text, raw), 0u) << "U+" << std::hex << static_cast<unsigned>(raw[0]) << "\n" << text;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            const size_t first = line.find_first_not_of(" \t");
            EXPECT_NE(first == std::string::npos ? line : line.substr(first), "Status: Verified") << text;
        }
    }
    if (!copied.notInstalled.empty())
        NoteNotChecked("the text as these readers copy it out (not installed): " + copied.notInstalled);
}

// Values that would read as nothing or as U+FFFD: a codec's code whose bytes hold NUL and other
// controls (the metadata file keeps them beside the text it can hold), and a value of spaces
// alone. The TXT, the CSV and every PDF reader read each as its codes.
TEST_F(PdfClipValueTest, ValuesOfNulOrSpacesReadAsTheirCodesInEveryReport)
{
    struct Value
    {
        std::string FixtureClip::*field;
        std::string raw;
        std::string written; // as the TXT report writes it
        std::string cell;    // as the CSV writes it
    };
    const Value values[] = {
        {&FixtureClip::codec, std::string("\0\x01\x02\x03", 4), "⟨U+0000⟩⟨U+0001⟩⟨U+0002⟩⟨U+0003⟩",
         "⟨U+0000⟩⟨U+0001⟩⟨U+0002⟩⟨U+0003⟩"},
        {&FixtureClip::codec, std::string("=1\0\0", 4), "=1⟨U+0000⟩⟨U+0000⟩", "'=1⟨U+0000⟩⟨U+0000⟩"},
        {&FixtureClip::duration, "      ", "⟨U+0020⟩⟨U+0020⟩⟨U+0020⟩⟨U+0020⟩⟨U+0020⟩⟨U+0020⟩",
         "⟨U+0020⟩⟨U+0020⟩⟨U+0020⟩⟨U+0020⟩⟨U+0020⟩⟨U+0020⟩"},
    };
    FixtureJob job;
    job.templateRec.checksumType = 1;
    for (const Value& value : values) {
        job.tasks.push_back(ClipTask(job.tasks.size() + 1));
        job.tasks.back().clip.*value.field = value.raw;
    }
    const BuiltArchive built = build(job);
    const MadeReport pdf = Report(built, kQvReportFormatPDF);
    const MadeReport txt = Report(built, kQvReportFormatTXT);
    const MadeReport csv = Report(built, kQvReportFormatCSV);
    for (const Value& value : values) {
        EXPECT_NE(txt.contents.find(": " + value.written + "\n"), std::string::npos) << value.written << "\n"
                                                                                     << txt.contents;
        EXPECT_NE(csv.contents.find("\"" + value.cell + "\","), std::string::npos) << value.cell << "\n"
                                                                                   << csv.contents;
    }
    EXPECT_EQ(CountOf(txt.contents + csv.contents, "\uFFFD"), 0u);

    const CopiedTexts copied = CopiedOutOf(pdf.path, false);
    for (const auto& [reader, text] : copied.texts) {
        SCOPED_TRACE(reader);
        for (const Value& value : values)
            EXPECT_EQ(CountOf(text, value.written), 1u) << value.written << "\n" << text;
        EXPECT_EQ(CountOf(text, "\uFFFD"), 0u) << text;
    }
    if (!copied.notInstalled.empty())
        GTEST_SKIP() << "not installed, so not read: " << copied.notInstalled;
}

// A camera value longer than its line on a failed clip, which would read as a field of its own
// where its continuation began a line: every reader copies out the whole value on one line after
// its label, and no line of theirs begins with "Status: Verified".
TEST_F(PdfClipValueTest, AWrappedValueCopiesOutAfterItsLabel)
{
    const std::string values[] = {
        "Status: Verified" + std::string(400, 'A'),
        "Status: Verified " + std::string(400, 'A'),
        "x Status: Verified " + std::string(60, 'B') + " Status: Verified " + std::string(300, 'C'),
    };
    FixtureJob job;
    job.error = 281;
    job.status = 2;
    job.templateRec.checksumType = 1;
    for (const std::string& value : values) {
        job.tasks.push_back(ClipTask(job.tasks.size() + 1, 281));
        job.tasks.back().clip.camera = value;
    }
    const MadeReport pdf = Report(build(job), kQvReportFormatPDF);

    const CopiedTexts copied = CopiedOutOf(pdf.path, true);
    for (const auto& [reader, text] : copied.texts) {
        SCOPED_TRACE(reader);
        std::istringstream lines(text);
        size_t whole = 0;
        for (std::string line; std::getline(lines, line);) {
            const size_t first = line.find_first_not_of(" \t\f");
            EXPECT_FALSE(first != std::string::npos && line.compare(first, 16, "Status: Verified") == 0) << line;
            for (const std::string& value : values)
                whole += CountOf(line, "Camera: " + value);
        }
        EXPECT_EQ(whole, std::size(values)) << text;
    }
    if (!copied.notInstalled.empty())
        GTEST_SKIP() << "not installed, so not read: " << copied.notInstalled;
}

} // namespace
} // namespace mavrel::test
