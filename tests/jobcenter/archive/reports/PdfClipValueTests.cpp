// The values a PDF report takes from a clip's header, as its readers copy them out: each as the TXT
// report writes it, so no value adds a line to what is pasted from the PDF or hides a character.

#include "jobcenter/archive/reports/DetailedReportTestSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace mavrel::test {
namespace {

using PdfClipValueTest = DetailedReportTest;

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

} // namespace
} // namespace mavrel::test
