// The report tests' shared pieces: reports made from fixture archives, and the PDF's application object.

#include "jobcenter/archive/reports/DetailedReportTestSupport.h"

#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <QGuiApplication>

#include <fstream>
#include <sstream>

// Fontconfig keeps a few blocks of its configuration for the whole process (the application
// object never shuts it down); LeakSanitizer is told so, and only about that library.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
    // One suppression per line; only leaks reported inside the fontconfig library are ignored.
    return "leak:libfontconfig.so\n";
}

namespace mavrel::test {

void EnsureGuiApplication()
{
    // Any existing application object, GUI or not, stops a second one from being made.
    if (QCoreApplication::instance() != nullptr)
        return;
    // Static storage because Qt requires argc and argv to stay valid for the application object's
    // whole lifetime.
    static int argc = 1;
    static char name[] = "mavrel-tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: report threads of a test may still hold fonts when static objects go.
    new QGuiApplication(argc, argv);
}

MadeReport MakeReport(QvReportFormat format, const std::string& archiveFolder)
{
    MadeReport made;
    QvError code = 0;
    JobArchive archive(archiveFolder.c_str(), &code);
    std::unique_ptr<Reporter> reporter(Reporter::createReporter(format, &archive, &made.factoryError));
    // On a factory failure, path and contents stay empty and reportError stays 0.
    if (reporter == nullptr || made.factoryError != 0)
        return made;
    reporter->generateReport();
    made.reportError = reporter->reportError();
    made.path = reporter->filePath();
    // When no file exists, contents stays "" as the header promises.
    std::ifstream file(made.path, std::ios::binary);
    if (file) {
        std::ostringstream contents;
        contents << file.rdbuf();
        made.contents = contents.str();
    }
    return made;
}

std::string WithRoot(std::string text, const std::string& root)
{
    // The search resumes 4 characters on, the length of "ROOT", so the inserted text is never
    // rescanned: "/tmp/x/a /tmp/x/b" with root "/tmp/x" gives "ROOT/a ROOT/b".
    for (size_t at = text.find(root); at != std::string::npos; at = text.find(root, at + 4))
        text.replace(at, root.size(), "ROOT");
    return text;
}

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // Matches do not overlap: "aa" is counted once in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

std::optional<std::string> ReadCsvWithPython(const std::string& quotedPath, const std::string& perRow)
{
    // perRow is pasted verbatim into the single-quoted shell argument as the loop body;
    // strict=True makes bad quoting an error and errors="strict" does the same for bad UTF-8.
    return RunShell("/usr/bin/python3 -c 'import csv,sys\n"
                    "for row in csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\", errors=\"strict\"),"
                    " strict=True):\n" +
                    perRow + "' " + quotedPath);
}

std::string PypdfText(const std::string& pdf)
{
    // Page texts are joined with no separator and written as raw UTF-8 bytes; any failure yields
    // "".
    const std::string script = "import sys, pypdf\n"
                               "text = ''.join(page.extract_text() for page in pypdf.PdfReader(sys.argv[1]).pages)\n"
                               "sys.stdout.buffer.write(text.encode('utf-8'))\n";
    return RunShell("/usr/bin/python3 -c " + ShellQuoted(script) + " " + ShellQuoted(pdf)).value_or("");
}

std::string MutoolText(const std::string& pdf)
{
    return RunShell("mutool draw -q -F txt -o - " + ShellQuoted(pdf) + " 2>/dev/null").value_or("");
}

CopiedTexts CopiedOutOf(const std::string& pdf, bool withLayout)
{
    CopiedTexts copied;
    const auto installed = [&](const char* check, const char* what) {
        // A reader counts as installed when its probe gives a value; missing ones join a
        // comma-separated list, e.g. "mutool (mupdf-tools), pypdf (python3-pypdf)".
        const bool found = RunShell(std::string(check) + " >/dev/null 2>&1").has_value();
        if (!found)
            copied.notInstalled += (copied.notInstalled.empty() ? "" : ", ") + std::string(what);
        return found;
    };
    if (installed("command -v pdftotext", "pdftotext (poppler-utils)")) {
        copied.texts.emplace_back("pdftotext", RunShell("pdftotext " + ShellQuoted(pdf) + " -").value_or(""));
        if (withLayout)
            copied.texts.emplace_back("pdftotext -layout",
                                      RunShell("pdftotext -layout " + ShellQuoted(pdf) + " -").value_or(""));
    }
    if (installed("command -v mutool", "mutool (mupdf-tools)"))
        copied.texts.emplace_back("mutool", MutoolText(pdf));
    if (installed("/usr/bin/python3 -c 'import pypdf'", "pypdf (python3-pypdf)"))
        copied.texts.emplace_back("pypdf", PypdfText(pdf));
    return copied;
}

std::string Hex(const std::string& text)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    // Bytes go through unsigned char so those at 0x80 and above shift correctly: "é" gives "c3a9",
    // "'" gives "27".
    for (unsigned char c : text) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

} // namespace mavrel::test
