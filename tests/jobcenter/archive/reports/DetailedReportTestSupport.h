#pragma once
// Shared by the TXT, CSV and PDF report tests: an archive built by the fixture, a report made from
// it through the factory as the job run makes it, and the one QGuiApplication the PDF needs.

#include "jobcenter/archive/JobArchive.h"
#include "jobcenter/archive/reports/Reporter.h"
#include "jobcenter/support/ReportTestBase.h"

#include <memory>
#include <string>
#include <vector>

namespace mavrel::test {

// Creates the process's QGuiApplication (offscreen in tests) when there is none; it lives until
// the process ends.
void EnsureGuiApplication();

struct MadeReport
{
    QvError factoryError = 0;
    QvError reportError = 0;
    std::string path;     // the report file in the archive
    std::string contents; // "" when no file is left
};

// Builds the reporter of the format for the archive folder, generates the report on this thread.
MadeReport MakeReport(QvReportFormat format, const std::string& archiveFolder);

// The text with every occurrence of `root` replaced by "ROOT".
std::string WithRoot(std::string text, const std::string& root);

// Counts the occurrences of `part` in `text`.
size_t CountOf(const std::string& text, const std::string& part);

class DetailedReportTest : public ReportTestBase
{
protected:
    std::vector<std::string> loggedTexts() const { return fShell->loggedTexts(); }
};

} // namespace mavrel::test
