// The composition of the PDF report's pages into blocks of styled texts.

#include "jobcenter/archive/reports/PdfPageComposer.h"

#include <tuple>
#include <utility>

namespace {

// Rows take their background from the item count at the time they are added, so the colours
// alternate row by row; the section header's item before the first row also shifts the pattern.
constexpr const char* kOddColour = "#ffffff";
constexpr const char* kEvenColour = "#e7ebf4";

// A label as it stands before its value: without the spaces around it, ending in ":".
std::string LabelText(std::string label)
{
    // Trailing spaces go before the colon test, so "Notes " becomes "Notes:", "Size:" stays as it
    // is, and an empty label becomes ":".
    while (!label.empty() && label.back() == ' ')
        label.pop_back();
    if (label.empty() || label.back() != ':')
        label += ':';
    return label;
}

// The pieces are built by moving their texts in (a list in braces would copy each).
QvPdfPiece Pair(PdfTextStyle labelStyle, const std::string& label, PdfTextStyle valueStyle, std::string value)
{
    QvPdfPiece piece;
    piece.reserve(2);
    // Only the label is rewritten by LabelText; the value goes in as given.
    piece.push_back({labelStyle, LabelText(label)});
    piece.push_back({valueStyle, std::move(value)});
    return piece;
}

QvPdfPiece Text(PdfTextStyle style, std::string text)
{
    QvPdfPiece piece;
    piece.push_back({style, std::move(text)});
    return piece;
}

QvPdfParagraph Paragraph(QvPdfPiece piece)
{
    QvPdfParagraph paragraph;
    paragraph.push_back(std::move(piece));
    return paragraph;
}

// Several pieces make one paragraph; the pieces built in place by Pair are forwarded as rvalues,
// so they are moved and not copied.
template <typename... Pieces>
QvPdfParagraph Paragraph(QvPdfPiece first, Pieces&&... rest)
{
    QvPdfParagraph paragraph;
    paragraph.reserve(1 + sizeof...(rest));
    paragraph.push_back(std::move(first));
    (paragraph.push_back(std::forward<Pieces>(rest)), ...);
    return paragraph;
}

} // namespace

// An itemsPerPage of 0 is raised to 1, because both closePageIfFull and fileRow take the item
// count modulo it.
PdfPageComposer::PdfPageComposer(QvReportLabels labels, unsigned itemsPerPage, PageSink sink)
    : fLabels(std::move(labels)), fItemsPerPage(itemsPerPage == 0 ? 1 : itemsPerPage), fSink(std::move(sink))
{
}

const char* PdfPageComposer::rowColour() const
{
    // rowColour is read before the row's own item is counted. With the plain job block (2 items)
    // and a section header (3), the first row is odd and white, and the next one (4) is even.
    return fItemCount % 2 == 1 ? kOddColour : kEvenColour;
}

QvPdfBlock& PdfPageComposer::addBlock(QvPdfBlockKind kind)
{
    // The returned reference points into fPage.blocks and is invalidated by the next addBlock.
    // Each caller fills a block before adding another one.
    QvPdfBlock& block = fPage.blocks.emplace_back();
    block.kind = kind;
    return block;
}

void PdfPageComposer::beginReport(const QvPdfJobBlock& job)
{
    // beginReport opens the first page itself and never closes it. Later calls to closePageIfFull
    // or fileRow decide when it goes to the sink.
    openPageIfClosed();
    addBlock(QvPdfBlockKind::JobTitle).paragraphs = {{Text(PdfTextStyle::JobID, job.jobID)}};

    QvPdfBlock& table = addBlock(QvPdfBlockKind::JobTable);
    // There are nine cells, taken as pointers so nothing is copied. The layout puts cell i in
    // column i % 3, so the cells fill three rows in this order.
    const std::pair<const std::string*, const std::string*> cells[] = {
        {&fLabels.finalStatus, &job.finalStatus},         {&fLabels.offloadSize, &job.offloadSize},
        {&fLabels.checksumType, &job.checksumType},       {&fLabels.offloadStartDate, &job.startDate},
        {&fLabels.offloadFinishDate, &job.endDate},       {&fLabels.totalTime, &job.totalTime},
        {&fLabels.operatingSystem, &job.operatingSystem}, {&fLabels.logicalProcessors, &job.processorCount},
        {&fLabels.totalSystemRam, &job.memory},
    };
    for (const auto& [label, value] : cells)
        table.paragraphs.push_back({Pair(PdfTextStyle::HeaderLabel, *label, PdfTextStyle::HeaderValue, *value)});

    // The summary adds a block but no item.
    if (job.summarised)
        addBlock(QvPdfBlockKind::Summary).paragraphs = {
            {Pair(PdfTextStyle::SummaryLabel, fLabels.totalNumberOfFiles, PdfTextStyle::SummaryValue,
                  std::to_string(job.fileCount))}};
    if (!job.notes.empty()) {
        addBlock(QvPdfBlockKind::Rule);
        addBlock(QvPdfBlockKind::Notes).paragraphs = {{Text(PdfTextStyle::NotesTitle, LabelText(fLabels.notes))},
                                                      {Text(PdfTextStyle::Notes, job.notes)}};
        // The notes, and each of the two line lists below, add one item. A job with all three
        // counts 2 + 3 = 5 items.
        fItemCount += 1;
    }
    // Read-back lines come before modification times, whatever order the struct declares them in.
    const std::tuple<QvPdfBlockKind, const std::string*, const std::vector<std::string>*> noteBlocks[] = {
        {QvPdfBlockKind::ReadBack, &fLabels.readBack, &job.readBackLines},
        {QvPdfBlockKind::ModificationTimes, &fLabels.modificationTimes, &job.modificationTimesLines}};
    for (const auto& [kind, title, lines] : noteBlocks) {
        if (lines->empty())
            continue;
        addBlock(QvPdfBlockKind::Rule);
        QvPdfBlock& notes = addBlock(kind);
        notes.paragraphs.push_back({Text(PdfTextStyle::NotesTitle, LabelText(*title))});
        for (const std::string& line : *lines)
            notes.paragraphs.push_back({Text(PdfTextStyle::Notes, line)});
        fItemCount += 1;
    }
    addBlock(QvPdfBlockKind::Rule);
    fItemCount += 2;
}

void PdfPageComposer::openPageIfClosed()
{
    // Opening is idempotent. It clears the blocks of the page last sent and numbers the new page
    // one past the pages closed so far.
    if (fPageOpen)
        return;
    fPageOpen = true;
    fPage.blocks.clear();
    fPage.number = fPageCount + 1;
}

void PdfPageComposer::sectionHeader(bool& written, const std::string& label)
{
    // `written` is one of the composer's two flags, so each header appears once per report, on the
    // page where its first row lands.
    if (written)
        return;
    written = true;
    addBlock(QvPdfBlockKind::SectionHeader).paragraphs = {{Text(PdfTextStyle::SectionTitle, label)}};
    fItemCount += 1;
}

QvError PdfPageComposer::clipRow(const QvClipTexts& clip, int32_t thumbnailOption,
                                 const std::vector<std::string>& thumbnails)
{
    // The option is checked before anything is added, so an error leaves the page and the item
    // count unchanged.
    if (thumbnailOption != 0 && thumbnailOption != 1 && thumbnailOption != 2)
        return kQvPdfBadThumbnailOption;

    sectionHeader(fVideoHeaderWritten, fLabels.videoFiles);
    QvPdfBlock& row = addBlock(QvPdfBlockKind::ClipRow);
    row.colour = rowColour();
    // The values come from the clip's header: each reads and copies out as the TXT writes it.
    const auto pair = [](const std::string& label, std::string value) {
        return Pair(PdfTextStyle::Label, label, PdfTextStyle::ClipValue, std::move(value));
    };
    row.paragraphs.reserve(2);
    row.paragraphs.push_back(Paragraph(Text(PdfTextStyle::CodeBold, clip.sourcePath)));
    row.paragraphs.push_back(Paragraph(pair(fLabels.frameRate, clip.frameRateWithUnit()),
                                       pair(fLabels.timeCode, clip.timeCode), pair(fLabels.camera, clip.camera),
                                       Pair(PdfTextStyle::Label, fLabels.format, PdfTextStyle::Value, fLabels.video),
                                       pair(fLabels.dimensions, clip.dimension), pair(fLabels.codec, clip.codec),
                                       pair(fLabels.duration, clip.duration)));
    row.thumbnailOption = thumbnailOption;
    // Thumbnails are copied only when the option shows them. An empty list makes the layout keep
    // the full text width.
    if (thumbnailOption != 0)
        row.thumbnails = thumbnails;
    fItemCount += 1;
    return kQvNoError;
}

QvError PdfPageComposer::closePageIfFull(uint64_t itemCountBefore)
{
    // The page closes only when this task added items and the count landed on a multiple. With 5
    // per page, going from 4 to 5 closes it. A task that adds nothing at 5 does not close it
    // again, which would send an empty page.
    if (fItemCount == itemCountBefore || fItemCount % fItemsPerPage != 0)
        return kQvNoError;
    return closePage();
}

QvError PdfPageComposer::fileRow(const QvDetailedTaskTexts& task, size_t destination, const std::string& checksumType)
{
    // An out-of-range destination adds nothing, opens no page and is not an error.
    if (destination >= task.destinations.size())
        return kQvNoError;
    const QvDetailedDestinationTexts& target = task.destinations[destination];
    openPageIfClosed();
    sectionHeader(fAllFilesHeaderWritten, fLabels.allFiles);

    // The prefixes end in a space so that they join their labels. A checksum type of "SHA1" and a
    // label of "Checksum" give "SHA1 Checksum".
    const std::string copy = fLabels.copy + " ";
    const std::string verify = fLabels.verify + " ";
    const std::string checksum = checksumType + " " + fLabels.checksum;
    const auto pair = [](const std::string& label, std::string value) {
        return Pair(PdfTextStyle::Label, label, PdfTextStyle::Value, std::move(value));
    };
    // Checksums and destination paths use the Code style, which the layout treats as a name and
    // carries whole across line breaks.
    const auto code = [](const std::string& label, std::string value) {
        return Pair(PdfTextStyle::Label, label, PdfTextStyle::Code, std::move(value));
    };
    QvPdfBlock& row = addBlock(QvPdfBlockKind::FileRow);
    row.colour = rowColour();
    row.paragraphs.reserve(3);
    row.paragraphs.push_back(Paragraph(Text(PdfTextStyle::CodeBold, task.sourcePath)));
    row.paragraphs.push_back(
        Paragraph(pair(fLabels.size, task.sourceSize), pair(fLabels.status, task.sourceStatus),
                  pair(copy + fLabels.startDate, task.copyStart), pair(copy + fLabels.endDate, task.copyEnd),
                  pair(copy + fLabels.totalTime, task.copyTotal), pair(verify + fLabels.startDate, task.verifyStart),
                  pair(verify + fLabels.endDate, task.verifyEnd), pair(verify + fLabels.totalTime, task.verifyTotal),
                  code(checksum, task.sourceChecksum)));
    row.paragraphs.push_back(Paragraph(code(fLabels.destination, target.path), pair(fLabels.size, target.size),
                                       pair(fLabels.status, target.status), code(checksum, target.checksum)));
    fItemCount += 1;

    // Unlike the clip pass, fileRow closes the page itself at each multiple of fItemsPerPage.
    if (fItemCount % fItemsPerPage == 0)
        return closePage();
    return kQvNoError;
}

QvError PdfPageComposer::closePage()
{
    // The page counts as closed before the sink runs, even if the sink fails, so finish never
    // sends it twice. Without a sink the page is dropped.
    fPageCount += 1;
    fPageOpen = false;
    return fSink ? fSink(fPage) : kQvNoError;
}

QvError PdfPageComposer::finish()
{
    // When the last row already closed the page, finish sends nothing, so no empty trailing page
    // is written.
    if (!fPageOpen)
        return kQvNoError;
    return closePage();
}
