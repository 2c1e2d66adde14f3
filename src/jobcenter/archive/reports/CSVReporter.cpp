// The offload report as comma-separated values.

#include "jobcenter/archive/reports/CSVReporter.h"

#include "foundation/QvSystemInfo.h"

#include <initializer_list>

namespace {

// The cells of one line, each quoted, separated by commas, ended by LF.
void AppendLine(std::string& text, std::initializer_list<std::string_view> cells)
{
    // Cells are joined by commas with no comma after the last one. For example, the cells a and b
    // give "<a>,<b>" and then LF.
    bool first = true;
    for (std::string_view cell : cells) {
        if (!first)
            text += ',';
        first = false;
        text += QvCsvCell(cell);
    }
    text += '\n';
}

} // namespace

QvError CSVReporter::writeReport()
{
    // The detailed report is prepared before any label or time text is read. Any failure returns
    // before anything is flushed.
    QvError code = prepareDetailedReport();
    if (code != kQvNoError)
        return code;
    const QvReportLabels& label = labels();
    const std::string totalTime = jobTotalTimeText(&code);
    if (code != kQvNoError)
        return code;

    std::string text;
    // The job facts form one line of six cells, or seven when the template has notes.
    text += QvCsvCell(label.offloadName + ": " + nameText(jobID())) + ",";
    text += QvCsvCell(label.finalStatus + ": " + finalStatusText()) + ",";
    text += QvCsvCell(label.offloadSize + ": " + byteText(totalOffloadSize())) + ",";
    text += QvCsvCell(label.offloadStartDate + ": " + jobStartDate()) + ",";
    text += QvCsvCell(label.offloadFinishDate + ": " + jobEndDate()) + ",";
    text += QvCsvCell(label.totalTime + ": " + totalTime);
    const QvTemplateRec record = templateRec();
    if (!record.reportNotes.empty())
        text += "," + QvCsvCell(label.notes + ": " + notesText(record.reportNotes));
    text += "\n";
    // Each read-back line and each modification-times line becomes a line of its own with a single
    // cell.
    for (const std::string& line : readBackLines())
        text += QvCsvCell(label.readBack + ": " + line) + "\n";
    for (const std::string& line : modificationTimesLines())
        text += QvCsvCell(label.modificationTimes + ": " + line) + "\n";
    text += "\n";
    code = flushText(text, true);
    if (code != kQvNoError)
        return code;

    code = writeContentFromTaskPacket();
    if (code != kQvNoError)
        return code;

    const QvSystemInfoRec& system = systemInfo();
    // The last line holds the machine facts: a literal quoted "Mavrel" cell, then the system's
    // version, processor count and memory.
    text += "\"Mavrel\",";
    text += QvCsvCell(label.operatingSystem + ": " + system.fVersionString) + ",";
    text += QvCsvCell(label.logicalProcessors + ": " + std::to_string(system.fProcessorCount)) + ",";
    text += QvCsvCell(label.totalSystemRam + ": " + byteText(system.fPhysicalMemory)) + "\n";
    return flushText(text, true);
}

void CSVReporter::appendTitleLine(std::string& text) const
{
    const QvReportLabels& label = labels();
    const std::string checksumType = checksumTypeString();
    // These are the 21 titles, in the same order as the cells of each row written in
    // writeContentFromTaskPacket.
    AppendLine(text, {label.sourcePath,
                      label.sourceSize,
                      label.sourceStatus,
                      label.source + " " + checksumType + " " + label.checksum,
                      label.source + " " + label.frameRate,
                      label.source + " " + label.timeCode,
                      label.source + " " + label.format,
                      label.source + " " + label.dimensions,
                      label.source + " " + label.codec,
                      label.source + " " + label.duration,
                      label.destinationPath,
                      label.destinationSize,
                      label.destinationStatus,
                      label.destination + " " + checksumType + " " + label.checksum,
                      label.copy + " " + label.startDate,
                      label.copy + " " + label.endDate,
                      label.copy + " " + label.totalTime,
                      label.verify + " " + label.startDate,
                      label.verify + " " + label.endDate,
                      label.verify + " " + label.totalTime,
                      label.errorCode});
}

QvError CSVReporter::writeContentFromTaskPacket()
{
    const QvReportLabels& label = labels();
    std::string text;
    // Report type 1 writes only the count of task frames and counts itself as a single completed
    // item.
    if (templateRec().reportType == 1) {
        AppendLine(text, {label.totalNumberOfFiles, std::to_string(taskFrameCount())});
        text += '\n';
        recordCompletedItems(1);
        return flushText(text, true);
    }

    appendTitleLine(text);
    const bool onlyVideoFiles = templateRec().onlyWriteVideoFilesInReport;
    const uint32_t count = taskFrameCount();
    QvTaskInfoRecV2 task;
    QvDetailedTaskTexts texts;
    for (uint32_t index = 0; index < count; ++index) {
        // A task that cannot be read ends the whole report with its code.
        QvError code = readTaskForPass(index, task, true);
        if (code != kQvNoError)
            return code;
        const bool video = isTaskAVideo(task);
        if (!video && onlyVideoFiles)
            continue;
        // A clip whose metadata cannot be read keeps its rows, with "N/A" clip values.
        QvClipTexts clip = video ? clipValuesForTask(task) : QvClipTexts();
        // No value from a card's header reads as a formula in a spreadsheet.
        for (std::string* value : {&clip.frameRate, &clip.timeCode, &clip.dimension, &clip.codec, &clip.duration})
            *value = QvCsvCardValueText(*value);
        code = taskTexts(task, &texts);
        if (code != kQvNoError)
            return code;
        // The format cell is the video label for a video and "N/A" for any other file.
        const std::string format = video ? label.video : std::string(kQvReportNotAvailable);
        // One row is written per destination, each repeating the source and time cells. A task
        // with two destinations gives two lines, and a task with none gives no line.
        for (const QvDetailedDestinationTexts& destination : texts.destinations) {
            AppendLine(text,
                       {texts.sourcePath, texts.sourceSize, texts.errorText,   texts.sourceChecksum, clip.frameRate,
                        clip.timeCode,    format,           clip.dimension,    clip.codec,           clip.duration,
                        destination.path, destination.size, destination.code,  destination.checksum, texts.copyStart,
                        texts.copyEnd,    texts.copyTotal,  texts.verifyStart, texts.verifyEnd,      texts.verifyTotal,
                        texts.errorCode});
        }
        // The rows so far go to flushText with false after each task, and once more with true
        // after the last task.
        code = flushText(text, false);
        if (code != kQvNoError)
            return code;
    }
    return flushText(text, true);
}
