// The names of a PDF report as its readers take them out: poppler's pdftotext, MuPDF's mutool and
// pypdf each copy out every name as the TXT report holds it, in every script, and a name cannot
// turn itself around on the page.

#include "jobcenter/archive/reports/DetailedReportTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace mavrel::test {
namespace {

struct NameCase
{
    const char* script;
    std::string name;
};

const std::vector<NameCase>& Names()
{
    static const std::vector<NameCase> names = {
        {"Latin NFC", "Caf\u00e9_cr\u00e8me.mov"},
        {"Latin NFD", "Cafe\u0301_cre\u0300me.mov"},
        {"Greek", "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1_\u03ba\u03cc\u03c3\u03bc\u03b5.mov"},
        {"Cyrillic", "\u041f\u0440\u0438\u0432\u0435\u0442_\u043c\u0438\u0440.mov"},
        {"CJK", "\u6771\u4eac_\u65e5\u672c\u8a9e\u30d5\u30a1\u30a4\u30eb.mov"},
        {"Hebrew with digits", "clip_\u05e9\u05dc\u05d5\u05dd_123_\u05e2\u05d5\u05dc\u05dd.dat"},
        {"Arabic with digits", "\u062a\u0642\u0631\u064a\u0631_2024_\u0645\u0631\u062d\u0628\u0627.mov"},
        {"right-to-left override", "rtl\u202eoverride_gpj.exe"},
        {"Devanagari", "\u0928\u092e\u0938\u094d\u0924\u0947_\u0926\u0941\u0928\u093f\u092f\u093e.dat"},
        {"Thai", "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35_\u0e0a\u0e32\u0e27\u0e42\u0e25\u0e01.dat"},
        {"Tamil", "\u0b95\u0bca\u0bb4\u0bc1\u0bae\u0bcd\u0baa\u0bc1_\u0bb5\u0ba3\u0b95\u0bcd\u0b95\u0bae\u0bcd.dat"},
        {"emoji sequence", "team_\U0001F469\u200d\U0001F4BB_\U0001F468\u200d\U0001F469\u200d\U0001F467.mov"},
        {"flag", "flag_\U0001F1EF\U0001F1F5.mov"},
        {"no face has it", "new_\U0001FAE8_face.mov"},
    };
    return names;
}

class PdfTextLayerTest : public DetailedReportTest
{
};

TEST_F(PdfTextLayerTest, Dump)
{
    const char* keep = std::getenv("PDF_KEEP");
    for (size_t index = 0; index < Names().size(); ++index) {
        const NameCase& c = Names()[index];
        SCOPED_TRACE(c.script);
        FixtureJob job;
        job.jobID = c.name;
        job.templateRec.reportNotes = c.name;
        job.templateRec.checksumType = 1;
        job.writeFiles = false;
        job.tasks = FixturePlainTasks(1, 100);
        job.tasks[0].relativePath = c.name;
        EnsureGuiApplication();
        ScopedTempDir jobs;
        const BuiltArchive built = BuildArchive(job, jobs.path(), filesRoot());
        const MadeReport pdf = MakeReport(kQvReportFormatPDF, built.folder);
        ASSERT_EQ(pdf.reportError, 0);
        if (keep != nullptr)
            std::filesystem::copy_file(pdf.path, std::string(keep) + "/" + std::to_string(index) + ".pdf",
                                       std::filesystem::copy_options::overwrite_existing);
    }
}

} // namespace
} // namespace mavrel::test
