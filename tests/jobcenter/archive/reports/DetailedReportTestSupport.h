#pragma once
// Shared by the TXT, CSV and PDF report tests: an archive built by the fixture, a report made from
// it through the factory as the job run makes it, and the one QGuiApplication the PDF needs.

#include "jobcenter/archive/JobArchive.h"
#include "jobcenter/archive/reports/Reporter.h"
#include "jobcenter/support/ReportTestBase.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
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

// What Python prints of the CSV file at `quotedPath` (quoted for /bin/sh), read strictly (quotes and
// UTF-8), running `perRow` (indented code of the loop body) for each `row` of cells.
std::optional<std::string> ReadCsvWithPython(const std::string& quotedPath, const std::string& perRow);

// The text pypdf (as Debian ships it) and MuPDF copy out of the whole PDF.
std::string PypdfText(const std::string& pdf);
std::string MutoolText(const std::string& pdf);

// What the PDF readers that are installed copy out of it, by reader: pdftotext (and, with
// `withLayout`, pdftotext -layout), MuPDF's mutool and pypdf.
struct CopiedTexts
{
    std::vector<std::pair<std::string, std::string>> texts; // reader, text
    std::string notInstalled; // the readers missing, named with their packages; "" when none is
};
CopiedTexts CopiedOutOf(const std::string& pdf, bool withLayout);

// The bytes of the text in lower-case hex, as Python's bytes.hex() prints them.
std::string Hex(const std::string& text);

class DetailedReportTest : public ReportTestBase
{
protected:
    std::vector<std::string> loggedTexts() const { return fShell->loggedTexts(); }
};

} // namespace mavrel::test
