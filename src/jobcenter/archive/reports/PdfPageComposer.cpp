#include "jobcenter/archive/reports/PdfPageComposer.h"

#include "jobcenter/archive/reports/ReportTextEscaping.h"

#include <utility>

namespace {

constexpr const char* kTableOpening = "<body><table style=\"width:100%\">";
constexpr const char* kTableClosing = "</table></body>";
constexpr const char* kDocumentEnd = "</html>";
constexpr const char* kCodeClass = "code";
constexpr const char* kOddColour = "#ffffff";
constexpr const char* kEvenColour = "#e7ebf4";

// Texts from the job go into text and attribute values alike.
std::string Escaped(std::string_view text)
{
    return QvReportEscapeMarkup(text, true);
}

// The faces of the text, named before the system's own fallbacks. WenQuanYi Micro Hei sets CJK
// names: the PDF writer gives each glyph the first character its font maps to it, so a CJK font
// that shares one glyph between an ideograph and its Kangxi radical (U+2F00 onwards) would turn
// U+65E5 into U+2F47 in the PDF's text. Symbola draws emoji as outlines, which the writer embeds
// as text; a colour emoji font may not come out at all.
constexpr const char* kTextFaces = "font-family: HelveticaNeue, \"DejaVu Sans\", \"WenQuanYi Micro Hei\", Symbola;";
// Checksums and paths: monospaced and without ligatures, so that text copied from the PDF is the
// checksum or the path.
constexpr const char* kCodeFaces = "font-family: \"DejaVu Sans Mono\", \"WenQuanYi Micro Hei Mono\", Symbola;";

struct StyleRule
{
    const char* selector;
    std::vector<const char*> declarations;
};

std::string ComposePageHead()
{
    const StyleRule rules[] = {
        {"body",
         {"height: 590px;", "width: 770px;", "margin-left: 10px;", "margin-right: 10px;", "margin-top: 10px;",
          "margin-bottom: 10px;"}},
        {".thumbnail-img", {"padding: 0px;", "border: 0px;", "margin: 0px;"}},
        {"table", {"border: 0px;"}},
        {"td", {"border: 0px;", "line-height: 10px;"}},
        {".task", {kTextFaces, "font-size: 8px;"}},
        {".code", {kCodeFaces, "font-size: 8px;"}},
        {"td.thumbnail", {"border: 0px;", "margin: 0px;", "width: 90px;", "height: 50.625px;"}},
        {"td.multi-thumbnail",
         {"border: 0px;", "margin: 0px;", "width: 360px; <!-- td.thumbnail.width * 4 --> ", "height: 50.625px;"}},
        {"td.metadata", {"border: 0px;", "margin: 0px;"}},
        {".title", {kTextFaces, "font-size: 12px;"}},
        {".header", {kTextFaces, "font-size: 7px;"}},
        {".jobid", {kTextFaces, "font-size: 20px;"}},
        {".summaryDetails", {kTextFaces, "font-size: 15px;"}},
        {".bottom", {"position: fixed;", "bottom: 0;", kTextFaces, "font-size: 8px;"}},
        {".reportnotes", {kTextFaces, "font-size: 8px;"}},
    };
    std::string head = "<html><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"/>";
    head += "<head>\t<style>";
    for (const StyleRule& rule : rules) {
        head += "\t\t";
        head += rule.selector;
        head += std::string_view(rule.selector) == "body" ? "\t\t{" : " {";
        for (const char* declaration : rule.declarations) {
            head += "\t\t\t";
            head += declaration;
        }
        head += "\t\t}";
    }
    head += "\t</style></head>";
    return head;
}

} // namespace

PdfPageComposer::PdfPageComposer(QvReportLabels labels, unsigned itemsPerPage, PageSink sink)
    : fLabels(std::move(labels)), fItemsPerPage(itemsPerPage == 0 ? 1 : itemsPerPage), fSink(std::move(sink))
{
}

const std::string& PdfPageComposer::pageHead()
{
    static const std::string head = ComposePageHead();
    return head;
}

const char* PdfPageComposer::rowColour() const
{
    return fItemCount % 2 == 1 ? kOddColour : kEvenColour;
}

void PdfPageComposer::headerCell(const std::string& label, const std::string& value, const char* comment)
{
    fBuffer += "<td>\t\t<b class=\"header\">";
    fBuffer += Escaped(label);
    fBuffer += ": </b><span class=\"header\">";
    fBuffer += Escaped(value);
    fBuffer += "</span> <!-- ";
    fBuffer += comment;
    fBuffer += " --></td>";
}

void PdfPageComposer::taskPair(const std::string& label, const std::string& value, const char* comment,
                               const char* valueClass)
{
    fBuffer += "<b class=\"task\">";
    fBuffer += Escaped(label);
    fBuffer += ": </b><span class=\"";
    fBuffer += valueClass;
    fBuffer += "\">";
    fBuffer += Escaped(value);
    fBuffer += "</span> <!-- ";
    fBuffer += comment;
    fBuffer += " -->";
}

void PdfPageComposer::beginReport(const QvPdfJobBlock& job)
{
    fBuffer += pageHead();
    fBuffer += "<b class=\"jobid\">";
    fBuffer += Escaped(job.jobID);
    fBuffer += "</b> <!-- Job Title -->";
    fBuffer += kTableOpening;
    fBuffer += "<tr>\t";
    headerCell(fLabels.finalStatus, job.finalStatus, "Final Status");
    fBuffer += '\t';
    headerCell(fLabels.offloadSize, job.offloadSize, "Offload Size");
    fBuffer += '\t';
    headerCell(fLabels.checksumType, job.checksumType, "Checksum Type");
    fBuffer += "\t</tr><tr>\t";
    headerCell(fLabels.offloadStartDate, job.startDate, "Start Date");
    fBuffer += '\t';
    headerCell(fLabels.offloadFinishDate, job.endDate, "Finish Date");
    fBuffer += '\t';
    headerCell(fLabels.totalTime, job.totalTime, "Total Time");
    fBuffer += "\t</tr><tr>\t";
    headerCell(fLabels.operatingSystem, job.operatingSystem, "Operating System");
    fBuffer += '\t';
    headerCell(fLabels.logicalProcessors, job.processorCount, "Logical Processors");
    fBuffer += '\t';
    headerCell(fLabels.totalSystemRam, job.memory, "Total System RAM");
    fBuffer += "\t</tr>";
    fBuffer += kTableClosing;
    if (job.summarised) {
        fBuffer += "<div>\t<p class=\"summaryDetails\">\t\t<b>";
        fBuffer += Escaped(fLabels.totalNumberOfFiles);
        fBuffer += ": </b><span>";
        fBuffer += std::to_string(job.fileCount);
        fBuffer += "</span><br> <!-- Number of files -->\t</p></div>";
    }
    if (!job.notes.empty()) {
        fBuffer += "<hr><div>\t<h4 class=\"reportnotes\">";
        fBuffer += Escaped(fLabels.notes);
        fBuffer += ":</h4> <!-- Notes title -->\t<span class=\"reportnotes\">";
        fBuffer += Escaped(job.notes);
        fBuffer += "</span> <!-- Actual report notes --></div>";
        fItemCount += 1;
    }
    if (!job.modificationTimesLines.empty()) {
        fBuffer += "<hr><div>\t<h4 class=\"reportnotes\">";
        fBuffer += Escaped(fLabels.modificationTimes);
        fBuffer += ":</h4>";
        for (const std::string& line : job.modificationTimesLines) {
            fBuffer += "\t<span class=\"reportnotes\">";
            fBuffer += Escaped(line);
            fBuffer += "</span><br>";
        }
        fBuffer += " <!-- Modification times --></div>";
        fItemCount += 1;
    }
    fBuffer += "<hr>";
    fItemCount += 2;
}

void PdfPageComposer::openPageIfClosed()
{
    if (!fBuffer.empty())
        return;
    fBuffer += pageHead();
    fBuffer += kTableOpening;
    fTableOpen = true;
}

void PdfPageComposer::sectionHeader(bool& written, const std::string& label)
{
    if (written)
        return;
    written = true;
    fBuffer += "<div class=\"title\">\t<h2>";
    fBuffer += Escaped(label);
    fBuffer += "</h2></div>";
    fItemCount += 1;
    if (!fTableOpen) {
        fBuffer += kTableOpening;
        fTableOpen = true;
    }
}

QvError PdfPageComposer::clipRow(const QvClipTexts& clip, int32_t thumbnailOption,
                                 const std::vector<std::string>& thumbnailNames)
{
    const char* cellOpening = nullptr;
    if (thumbnailOption == 1)
        cellOpening = "<td class=\"thumbnail\">";
    else if (thumbnailOption == 2)
        cellOpening = "<td class=\"multi-thumbnail\">";
    else if (thumbnailOption != 0)
        return kQvPdfBadThumbnailOption;

    sectionHeader(fVideoHeaderWritten, fLabels.videoFiles);
    fBuffer += "<tr><td class=\"metadata\" bgcolor=\"";
    fBuffer += rowColour();
    fBuffer += "\">\t<b class=\"code\">";
    fBuffer += Escaped(clip.sourcePath);
    fBuffer += "</b><br>\t";
    taskPair(fLabels.frameRate, clip.frameRateWithUnit(), "Frame Rate");
    fBuffer += '\t';
    taskPair(fLabels.timeCode, clip.timeCode, "Time Code");
    fBuffer += '\t';
    taskPair(fLabels.camera, clip.camera, "Camera");
    fBuffer += '\t';
    taskPair(fLabels.format, fLabels.video, "Format");
    fBuffer += '\t';
    taskPair(fLabels.dimensions, clip.dimension, "Dimensions");
    fBuffer += '\t';
    taskPair(fLabels.codec, clip.codec, "Codec");
    fBuffer += '\t';
    taskPair(fLabels.duration, clip.duration, "Duration");
    fBuffer += "</td>";
    if (cellOpening != nullptr) {
        fBuffer += cellOpening;
        for (const std::string& name : thumbnailNames) {
            fBuffer += "<img class=\"thumbnail-img\" src=\"./../thumbnails/";
            fBuffer += QvPercentEncode(name);
            fBuffer += "\" width=\"90\" height=\"50.625\">";
        }
        if (!thumbnailNames.empty())
            fBuffer += "</td>";
    }
    fBuffer += "</tr>";
    fItemCount += 1;
    return kQvNoError;
}

QvError PdfPageComposer::closePageIfFull(uint64_t itemCountBefore)
{
    if (fItemCount == itemCountBefore || fItemCount % fItemsPerPage != 0)
        return kQvNoError;
    return closePage();
}

QvError PdfPageComposer::fileRow(const QvDetailedTaskTexts& task, size_t destination, const std::string& checksumType)
{
    if (destination >= task.destinations.size())
        return kQvNoError;
    const QvDetailedDestinationTexts& target = task.destinations[destination];
    openPageIfClosed();
    sectionHeader(fAllFilesHeaderWritten, fLabels.allFiles);

    const std::string copyLabel = fLabels.copy + " ";
    const std::string verifyLabel = fLabels.verify + " ";
    const std::string checksumLabel = checksumType + " " + fLabels.checksum;
    fBuffer += "<tr bgcolor=\"";
    fBuffer += rowColour();
    fBuffer += "\">\t<td>\t\t<b class=\"code\">";
    fBuffer += Escaped(task.sourcePath);
    fBuffer += "</b><br> <!-- Source Path -->\t\t";
    taskPair(fLabels.size, task.sourceSize, "Source Size");
    fBuffer += "\t\t<b class=\"task\">";
    fBuffer += Escaped(fLabels.status);
    fBuffer += " </b><span class=\"task\">";
    fBuffer += Escaped(task.sourceStatus);
    fBuffer += "</span> <!-- Source Status -->\t\t";
    taskPair(copyLabel + fLabels.startDate, task.copyStart, "Copy Start");
    fBuffer += "\t\t";
    taskPair(copyLabel + fLabels.endDate, task.copyEnd, "Copy End");
    fBuffer += "\t\t";
    taskPair(copyLabel + fLabels.totalTime, task.copyTotal, "Copy Total Time");
    fBuffer += "\t\t";
    taskPair(verifyLabel + fLabels.startDate, task.verifyStart, "Verify Start");
    fBuffer += "\t\t";
    taskPair(verifyLabel + fLabels.endDate, task.verifyEnd, "Verify End");
    fBuffer += "\t\t";
    taskPair(verifyLabel + fLabels.totalTime, task.verifyTotal, "Verify Total Time");
    fBuffer += "\t\t";
    taskPair(checksumLabel, task.sourceChecksum, "Source Checksum", kCodeClass);
    fBuffer += "\t\t<br/>\t\t";
    taskPair(fLabels.destination, target.path, "Destination Path", kCodeClass);
    fBuffer += "\t\t";
    taskPair(fLabels.size, target.size, "Destination Size");
    fBuffer += "\t\t<b class=\"task\">";
    fBuffer += Escaped(fLabels.status);
    fBuffer += " </b><span class=\"task\">";
    fBuffer += Escaped(target.status);
    fBuffer += "</span> <!-- Destination Status -->\t\t";
    taskPair(checksumLabel, target.checksum, "Destination Checksum", kCodeClass);
    fBuffer += "\t</td></tr>";
    fItemCount += 1;

    if (fItemCount % fItemsPerPage == 0)
        return closePage();
    return kQvNoError;
}

void PdfPageComposer::endPass()
{
    if (!fTableOpen)
        return;
    fBuffer += kTableClosing;
    fTableOpen = false;
}

void PdfPageComposer::pageFooter()
{
    fBuffer += "<div>\t<p class=\"bottom\">\t\t";
    fBuffer += std::to_string(fPageCount + 1);
    fBuffer += " <!-- Page Count -->\t</p></div>";
    fPageCount += 1;
}

QvError PdfPageComposer::closePage()
{
    endPass();
    pageFooter();
    fBuffer += kDocumentEnd;
    const QvError error = fSink ? fSink(fBuffer) : kQvNoError;
    fBuffer.clear();
    return error;
}

QvError PdfPageComposer::finish()
{
    if (fBuffer.empty())
        return kQvNoError;
    // A table left open by a failed pass is closed too, so the last page stays well-formed.
    endPass();
    pageFooter();
    fBuffer += kDocumentEnd;
    const QvError error = fSink ? fSink(fBuffer) : kQvNoError;
    fBuffer.clear();
    return error;
}
