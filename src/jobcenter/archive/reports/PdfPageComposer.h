#pragma once
// Composes the PDF report's pages: the job and system block, section headers, clip rows and file
// rows, counted into pages of a fixed number of items. A page is a list of blocks of styled texts
// in reading order; the renderer lays them out and draws them. Texts from the job are kept as they
// are (nothing is escaped: the page is no markup). A finished page goes to the sink at once, so
// only one page is ever held.

#include "foundation/QvError.h"
#include "jobcenter/archive/reports/DetailedReportTexts.h"
#include "jobcenter/archive/reports/PdfFonts.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr QvError kQvPdfBadThumbnailOption = 2114;

// The job and system block of the first page.
struct QvPdfJobBlock
{
    std::string jobID, finalStatus, offloadSize, checksumType, startDate, endDate, totalTime;
    std::string operatingSystem, processorCount, memory;
    bool summarised = false;
    uint64_t fileCount = 0; // shown only for a summarised report
    std::string notes;      // empty: no notes block
    // What destinations' file systems did not keep of the copies' times; empty: no such block.
    std::vector<std::string> modificationTimesLines;
    // Destinations whose copies were read back from the computer's memory; empty: no such block.
    std::vector<std::string> readBackLines;
};

// A text in one style.
struct QvPdfRun
{
    PdfTextStyle style;
    std::string text;
};

// A label with its value (or a text alone): kept on one line where it fits.
using QvPdfPiece = std::vector<QvPdfRun>;
// Pieces that follow one another on a line, a space apart, and wrap onto the next lines.
using QvPdfParagraph = std::vector<QvPdfPiece>;

enum class QvPdfBlockKind
{
    JobTitle,
    JobTable, // three rows of three cells, one paragraph each
    Summary,
    Notes,
    ModificationTimes,
    ReadBack,
    Rule, // a horizontal line across the page
    SectionHeader,
    ClipRow,
    FileRow,
};

struct QvPdfBlock
{
    QvPdfBlockKind kind = QvPdfBlockKind::Rule;
    // The row's background ("#rrggbb"); empty for blocks without one.
    std::string colour;
    std::vector<QvPdfParagraph> paragraphs;
    // Clip rows: the thumbnail option (0 none, 1 one cell, 2 a wide cell) and the image files.
    int32_t thumbnailOption = 0;
    std::vector<std::string> thumbnails;
};

struct QvPdfComposedPage
{
    uint64_t number = 0; // from 1, shown at the page's foot
    std::vector<QvPdfBlock> blocks;
};

class PdfPageComposer
{
public:
    // Receives each finished page; a non-zero code stops the pass.
    using PageSink = std::function<QvError(const QvPdfComposedPage& page)>;

    PdfPageComposer(QvReportLabels labels, unsigned itemsPerPage, PageSink sink);

    uint64_t itemCount() const { return fItemCount; }
    uint64_t pageCount() const { return fPageCount; }

    // The first page: the job block (2 items, one more for the notes and one more for the
    // modification times).
    void beginReport(const QvPdfJobBlock& job);

    // Clip pass, per task: openPageIfClosed, then clipRow for a clip to describe (section header
    // first time), then closePageIfFull with the item count from before the task.
    void openPageIfClosed();
    // 2114 for a thumbnail option other than 0, 1 and 2 (nothing added then). `thumbnails` are
    // the image files to show.
    QvError clipRow(const QvClipTexts& clip, int32_t thumbnailOption, const std::vector<std::string>& thumbnails);
    QvError closePageIfFull(uint64_t itemCountBefore);

    // File pass: one row per destination of the task, pages opened and closed around each.
    QvError fileRow(const QvDetailedTaskTexts& task, size_t destination, const std::string& checksumType);

    // The last page, when one is open, goes to the sink.
    QvError finish();

private:
    void sectionHeader(bool& written, const std::string& label);
    QvError closePage();
    QvPdfBlock& addBlock(QvPdfBlockKind kind);
    const char* rowColour() const;

    QvReportLabels fLabels;
    unsigned fItemsPerPage;
    PageSink fSink;
    QvPdfComposedPage fPage;
    bool fPageOpen = false;
    uint64_t fItemCount = 0;
    uint64_t fPageCount = 0;
    bool fVideoHeaderWritten = false;
    bool fAllFilesHeaderWritten = false;
};
