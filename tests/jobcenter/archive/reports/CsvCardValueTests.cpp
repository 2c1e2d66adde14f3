// The CSV report's cells of values read from a card: none is a formula to a spreadsheet, read by
// Python's strict reader and, where it is installed, by LibreOffice's own import.

#include "jobcenter/archive/reports/DetailedReportTestSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <sstream>

namespace mavrel::test {
namespace {

// The cells of each row Python's strict reader gives, in hex ("-" for an empty cell).
std::vector<std::vector<std::string>> RowsInHex(const std::string& quotedPath)
{
    const auto printed =
        ReadCsvWithPython(quotedPath, "    print(len(row), *[c.encode().hex() or \"-\" for c in row])\n");
    std::vector<std::vector<std::string>> rows;
    if (!printed)
        return rows;
    std::istringstream stream(*printed);
    for (std::string line; std::getline(stream, line);) {
        std::istringstream cells(line);
        rows.emplace_back(std::istream_iterator<std::string>(cells), std::istream_iterator<std::string>());
    }
    return rows;
}

// The rows of RowsInHex without their cell counts and trailing empty cells.
std::vector<std::vector<std::string>> WithoutTrailingEmptyCells(std::vector<std::vector<std::string>> rows)
{
    for (auto& row : rows) {
        row.erase(row.begin());
        while (!row.empty() && row.back() == "-")
            row.pop_back();
    }
    return rows;
}

using CsvCardValueTest = DetailedReportTest;

// A clip's header holding formulas in every value the CSV shows: each cell starts with "'", so a
// spreadsheet shows the text; a value that only holds such a character later, the plain clip's
// values, and the checksums, sizes and dates stay as they are.
TEST_F(CsvCardValueTest, NoClipValueIsAFormula)
{
    struct Value
    {
        std::string FixtureClip::*field;
        std::string raw;
        std::string cell;
        size_t column; // from 0
    };
    const Value values[] = {
        {&FixtureClip::frameRate, "+1", "'+1", 4},
        {&FixtureClip::timeCode, "@SUM(A1)", "'@SUM(A1)", 5},
        {&FixtureClip::dimension, "-2+3", "'-2+3", 7},
        {&FixtureClip::codec, "=1+1", "'=1+1", 8},
        // A TAB is written as its code, which starts no formula.
        {&FixtureClip::duration, "\t=A1&", "⟨U+0009⟩=A1&", 9},
    };
    FixtureJob job;
    job.templateRec.reportFormat = kQvReportFormatCSV;
    FixtureTask forged;
    forged.relativePath = "A001.mov";
    forged.size = 64;
    forged.clip.metadata = FixtureMetadata::Valid;
    for (const Value& value : values)
        forged.clip.*value.field = value.raw;
    job.tasks.push_back(forged);
    FixtureTask plain = forged;
    plain.relativePath = "A002.mov";
    plain.clip = FixtureClip();
    plain.clip.metadata = FixtureMetadata::Valid;
    plain.clip.codec = "a=b-c";
    job.tasks.push_back(plain);

    const BuiltArchive built = build(job);
    const MadeReport csv = MakeReport(kQvReportFormatCSV, built.folder);
    ASSERT_EQ(csv.reportError, 0);

    std::vector<std::vector<std::string>> rows;
    for (const auto& row : RowsInHex(Quoted(csv.path)))
        if (row.size() == 22 && row[0] == "21")
            rows.emplace_back(row.begin() + 1, row.end());
    ASSERT_EQ(rows.size(), 3u); // the titles, then one row per file
    const std::vector<std::string>& forgedRow = rows[1];
    const std::vector<std::string>& plainRow = rows[2];
    for (const Value& value : values) {
        SCOPED_TRACE(value.cell);
        EXPECT_EQ(forgedRow[value.column], Hex(value.cell));
    }
    const FixtureClip plainClip = plain.clip;
    const std::pair<size_t, std::string> plainValues[] = {
        {4, plainClip.frameRate}, {5, plainClip.timeCode}, {7, plainClip.dimension},
        {8, plainClip.codec},     {9, plainClip.duration},
    };
    for (const auto& [column, text] : plainValues)
        EXPECT_EQ(plainRow[column], Hex(text)) << text;
    // Checksums, sizes, statuses and dates of both rows as the report's own texts give them.
    for (const auto* row : {&forgedRow, &plainRow}) {
        EXPECT_EQ((*row)[1], Hex("64.00 B"));
        EXPECT_EQ((*row)[3], Hex(built.sourceChecksums[row == &forgedRow ? 0 : 1]));
        EXPECT_EQ((*row)[13], (*row)[3]);
        for (const size_t column : {14u, 15u, 17u, 18u})
            EXPECT_EQ((*row)[column].substr(0, 14), Hex("January")) << column;
    }

    // LibreOffice's default import of the file, written out again as CSV: every cell shows the
    // file's text, none a formula's value. Its export pads every row to the widest, so rows are
    // compared without their trailing empty cells.
    const char* const soffice = "/usr/bin/soffice";
    if (!std::filesystem::exists(soffice)) {
        NoteNotChecked(std::string("LibreOffice's import of the sheet (") + soffice + " is not installed)");
        return;
    }
    const std::string profile = fRoot.path() + "/libreoffice-profile";
    const std::string out = fRoot.path() + "/libreoffice-out";
    std::filesystem::create_directories(out);
    const std::string input = fRoot.path() + "/formulas.csv";
    std::filesystem::copy_file(csv.path, input);
    ASSERT_TRUE(RunShell(std::string(soffice) + " -env:UserInstallation=file://" + profile +
                         " --headless --convert-to csv --outdir " + Quoted(out) + " " + Quoted(input) +
                         " >/dev/null 2>&1"));
    const auto file = WithoutTrailingEmptyCells(RowsInHex(Quoted(input)));
    const auto sheet = WithoutTrailingEmptyCells(RowsInHex(Quoted(out + "/formulas.csv")));
    ASSERT_EQ(sheet.size(), file.size());
    for (size_t row = 0; row < sheet.size(); ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        ASSERT_EQ(sheet[row].size(), file[row].size());
        for (size_t column = 0; column < sheet[row].size(); ++column) {
            const std::string& shown = sheet[row][column];
            // A guarded value shows as its text, with or without the apostrophe that marked it.
            const std::string& cell = file[row][column];
            const bool guarded = cell.starts_with(Hex("'"));
            EXPECT_TRUE(shown == cell || (guarded && shown == cell.substr(2)))
                << "column " << column << ": " << shown << " for " << cell;
        }
    }
}

} // namespace
} // namespace mavrel::test
