// Codes the user sees carry their words: the headless driver's lines for a refused job, and, for a
// job that ends in an error, the log's "Job Errored" line and the reports' statuses.

#include "foundation/QvError.h"
#include "jobcenter/archive/reports/DetailedReportTestSupport.h"
#include "jobcenter/support/DriverProcess.h"
#include "jobcenter/support/EndToEndRig.h"
#include "jobcenter/support/EngineFixture.h"
#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace mavrel::test {
namespace {

// "<code> (<words>)", the words taken from the localisation table; fails the test when there are none.
std::string CodeWithWords(QvError code)
{
    const std::string words = QvErrorGetDescription(code);
    EXPECT_NE(words, "") << code;
    return std::to_string(code) + " (" + words + ")";
}

std::string WithoutSpaces(std::string text)
{
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }), text.end());
    return text;
}

class JobEndToEndErrorText : public DataHomeTest
{
};

TEST_F(JobEndToEndErrorText, RefusedJobsNameTheirCodesInWords)
{
    ASSERT_EQ(::access(Driver().c_str(), X_OK), 0) << Driver();
    ScopedTempDir place;
    WriteFile(place / "CARD/a.mov", "a");
    std::filesystem::create_directories(place / "D");
    struct Row
    {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {"missing destination",
         {"--job-id", "Refused", "--source", place / "CARD", "--dest", place / "missing"},
         {"alert 34 error " + CodeWithWords(250) + ": The destination '" + (place / "missing") + "' does not exist.\n",
          "job not created: " + CodeWithWords(250) + "\n"}},
        {"job ID too long",
         {"--job-id", std::string(201, 'J'), "--source", place / "CARD", "--dest", place / "D"},
         {"job not created: " + CodeWithWords(2901) + "\n"}},
        {"job ID with a line break",
         {"--job-id", "Day 1\nStatus: Verified", "--source", place / "CARD", "--dest", place / "D"},
         {"job not created: " + CodeWithWords(2909) + "\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DriverProcess driver(row.arguments);
        EXPECT_EQ(driver.wait(), 70) << driver.lines();
        for (const std::string& line : row.lines)
            EXPECT_NE(driver.lines().find(line), std::string::npos) << line << driver.lines();
        EXPECT_EQ(driver.lines().find("()"), std::string::npos) << driver.lines();
    }
}

// A destination that fills (281, a task's code) and a card that changes during the copy (251, the
// job's code only): the log line, the TXT and PDF statuses and the CSV's status columns give the
// code with its words; the CSV's last column keeps the task's bare code.
TEST_F(JobEndToEndErrorText, ErroredJobsShowTheirCodesInWords)
{
    EnsureGuiApplication();
    struct Row
    {
        const char* name;
        QvError jobError;
        QvError taskError; // of the failed task, or 0
    };
    const Row rows[] = {{"destination full", 281, 281}, {"card changed", 251, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedTempDir place;
        WriteFile(place / "CARD/a.bin", std::string(5000, 'a'));
        WriteFile(place / "CARD/b.bin", std::string(7000, 'b'));
        for (const char* destination : {"A", "B"})
            std::filesystem::create_directories(place / destination);

        EndToEndRig rig;
        rig.settings.alertOnSourceChanges = true;
        ASSERT_EQ(rig.open(), 0);
        if (row.taskError != 0) {
            IOFault full;
            full.operation = IOOperation::kWrite;
            full.pattern = TemporaryCopyPattern(place / "B/CARD/a.bin"); // copies are written under it
            full.error = ENOSPC;
            rig.io().addFault(full);
        } else {
            rig.onStatus(kQvStatusCopying, [&](const JobRef&) { WriteFile(place / "CARD/new.bin", "n"); });
        }
        std::string uuid;
        ASSERT_EQ(rig.createJob("Words", {place / "CARD"}, {place / "A", place / "B"}, &uuid), 0);
        ASSERT_TRUE(rig.waitForEnd(uuid)) << rig.traceText(uuid);
        ASSERT_EQ(rig.job(uuid)->jobError(), row.jobError);
        EXPECT_TRUE(rig.logged("Job Errored: " + CodeWithWords(row.jobError))) << row.name;

        const std::string archive = rig.archiveFolder(uuid);
        const MadeReport txt = MakeReport(kQvReportFormatTXT, archive);
        const MadeReport csv = MakeReport(kQvReportFormatCSV, archive);
        const MadeReport pdf = MakeReport(kQvReportFormatPDF, archive);
        ASSERT_EQ(txt.reportError + csv.reportError + pdf.reportError, 0);
        const std::string pdfText = RunShell("pdftotext " + ShellQuoted(pdf.path) + " -").value_or("");
        // Two files to two destinations: four rows, each copy with its own code in its destination
        // status (0 when verified). The copy the full drive refused shows 281 with its words there,
        // and where its bytes stay; the failed file's two rows also carry it as their source
        // status, and bare at the end.
        const size_t failedRows = row.taskError != 0 ? 2 : 0;
        EXPECT_EQ(CountOf(csv.contents, "\"" + CodeWithWords(row.jobError) + "\","), failedRows) << csv.contents;
        if (row.taskError != 0) {
            const std::string kept = FilesMatching(TemporaryCopyPattern(place / "B/CARD/a.bin")).at(0);
            const std::string copyStatus =
                CodeWithWords(row.taskError) + " (the copy stays under its temporary name '" + kept + "')";
            EXPECT_EQ(CountOf(csv.contents, "\"" + copyStatus + "\","), 1u) << csv.contents;
            EXPECT_EQ(CountOf(csv.contents, ",\"" + std::to_string(row.taskError) + "\"\n"), failedRows)
                << csv.contents;
            // The file block's source status and the failed copy's; in the PDF, the file's row once
            // more.
            const std::string status = "Status: " + CodeWithWords(row.taskError);
            EXPECT_EQ(CountOf(txt.contents, status + "\n"), 1u) << txt.contents;
            EXPECT_EQ(CountOf(txt.contents, "Status: " + copyStatus + "\n"), 1u) << txt.contents;
            EXPECT_EQ(CountOf(WithoutSpaces(pdfText), WithoutSpaces(status)), 3u) << pdfText;
        }
        rig.close();
    }
}

} // namespace
} // namespace mavrel::test
