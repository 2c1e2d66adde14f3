#pragma once
// Composes the PDF report as HTML pages in memory: the page head with its style table, the job
// and system block, section headers, clip rows and file rows, counted into pages of a fixed
// number of items. Every text that comes from the job is HTML-escaped; checksums and paths are
// set in a monospaced face. A finished page goes to the sink at once, so only one page is ever
// held.

#include "foundation/QvError.h"
#include "jobcenter/archive/reports/DetailedReportTexts.h"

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
};

class PdfPageComposer
{
public:
    // Receives each finished page (a whole HTML document); a non-zero code stops the pass.
    using PageSink = std::function<QvError(const std::string& page)>;

    PdfPageComposer(QvReportLabels labels, unsigned itemsPerPage, PageSink sink);

    // The opening and style head every page starts with.
    static const std::string& pageHead();

    uint64_t itemCount() const { return fItemCount; }
    uint64_t pageCount() const { return fPageCount; }

    // The first page: page head and job block (2 items, one more for the notes and one more for the
    // modification times).
    void beginReport(const QvPdfJobBlock& job);

    // Clip pass, per task: openPageIfClosed, then clipRow for a clip to describe (section header
    // first time), then closePageIfFull with the item count from before the task.
    void openPageIfClosed();
    // 2114 for a thumbnail option other than 0, 1 and 2 (nothing written then).
    QvError clipRow(const QvClipTexts& clip, int32_t thumbnailOption, const std::vector<std::string>& thumbnailNames);
    QvError closePageIfFull(uint64_t itemCountBefore);

    // File pass: one row per destination of the task, pages opened and closed around each.
    QvError fileRow(const QvDetailedTaskTexts& task, size_t destination, const std::string& checksumType);

    // After each pass: an open table is closed.
    void endPass();
    // The last page, when one is open: footer, document end, sink.
    QvError finish();

private:
    void sectionHeader(bool& written, const std::string& label);
    QvError closePage();
    void pageFooter();
    void headerCell(const std::string& label, const std::string& value, const char* comment);
    void taskPair(const std::string& label, const std::string& value, const char* comment,
                  const char* valueClass = "task");
    const char* rowColour() const;

    QvReportLabels fLabels;
    unsigned fItemsPerPage;
    PageSink fSink;
    std::string fBuffer;
    uint64_t fItemCount = 0;
    uint64_t fPageCount = 0;
    bool fTableOpen = false;
    bool fVideoHeaderWritten = false;
    bool fAllFilesHeaderWritten = false;
};
