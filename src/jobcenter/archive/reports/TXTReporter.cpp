// The plain-text offload report.

#include "jobcenter/archive/reports/TXTReporter.h"

#include "foundation/QvPathNames.h"
#include "foundation/QvSystemInfo.h"

#include <utility>

// Prepares the details, builds the header in one string and writes it, then writes the task
// content; any step's error ends the report. The total time is computed before any text, so a
// failure there writes nothing.
QvError TXTReporter::writeReport()
{
    QvError code = prepareDetailedReport();
    if (code != kQvNoError)
        return code;
    const QvReportLabels& label = labels();
    const std::string totalTime = jobTotalTimeText(&code);
    if (code != kQvNoError)
        return code;

    // Each section ends with a blank line before the next title.
    std::string text = "Mavrel\n" + label.offloadSummary + "\n\n";
    text += label.offloadDetails + ":";
    text += "\n\t" + label.offloadName + ": " + nameText(jobID());
    text += "\n\t" + label.finalStatus + ": " + finalStatusText();
    text += "\n\t" + label.offloadSize + ": " + byteText(totalOffloadSize());
    text += "\n\t" + label.checksumType + ": " + checksumTypeString();
    text += "\n\t" + label.offloadStartDate + ": " + jobStartDate();
    text += "\n\t" + label.offloadFinishDate + ": " + jobEndDate();
    text += "\n\t" + label.totalTime + ": " + totalTime + "\n\n";

    const QvSystemInfoRec& system = systemInfo();
    text += label.systemDetails + ":";
    text += "\n\t" + label.operatingSystem + ": " + system.fVersionString;
    text += "\n\t" + label.logicalProcessors + ": " + std::to_string(system.fProcessorCount);
    text += "\n\t" + label.totalSystemRam + ": " + byteText(system.fPhysicalMemory) + "\n\n";

    // Notes appear only when the template has some.
    const QvTemplateRec record = templateRec();
    if (!record.reportNotes.empty())
        text += label.notes + ": " + notesText(record.reportNotes) + "\n\n";
    // The read-back block comes before the modification-times block; a block without lines is left
    // out.
    const std::pair<const std::string*, std::vector<std::string>> noteBlocks[] = {
        {&label.readBack, readBackLines()}, {&label.modificationTimes, modificationTimesLines()}};
    for (const auto& [title, lines] : noteBlocks) {
        if (lines.empty())
            continue;
        text += *title + ":";
        for (const std::string& line : lines)
            text += "\n\t" + line;
        text += "\n\n";
    }
    code = flushText(text, true);
    if (code != kQvNoError)
        return code;
    return writeContentFromTaskPacket();
}

QvError TXTReporter::writeContentFromTaskPacket()
{
    std::string text;
    // Report type 1 writes only the number of files and counts a single item of progress.
    if (templateRec().reportType == 1) {
        text = labels().totalNumberOfFiles + ": " + std::to_string(taskFrameCount());
        recordCompletedItems(1);
        return flushText(text, true);
    }
    // Sources, then clips, then files all fill the same buffer, and each part writes what it has
    // gathered before the next begins.
    QvError code = writeSourceIntroductions(text);
    if (code == kQvNoError)
        code = writeClipPass(text);
    if (code == kQvNoError)
        code = writeFilePass(text);
    if (code != kQvNoError)
        return code;
    return flushText(text, true);
}

// Checks for cancellation before each source. Trailing slashes are trimmed so "/Vol/Card/" is
// named by its last part, and a source without a last part ends with kQvReportBadPath. Every job
// destination is listed under each source, numbered from 1.
QvError TXTReporter::writeSourceIntroductions(std::string& text)
{
    const QvReportLabels& label = labels();
    const std::vector<std::string> destinations = destinationFolderTexts();
    for (const std::string& source : sourceFolderTexts()) {
        if (const QvError cancelled = cancelledError(); cancelled != kQvNoError)
            return cancelled;
        std::string_view trimmed = source;
        while (trimmed.size() > 1 && trimmed.back() == '/')
            trimmed.remove_suffix(1);
        const std::string_view name = QvPathLastComponent(trimmed);
        if (name.empty())
            return kQvReportBadPath;
        text += label.detailsForRootSource + ": ";
        text += name;
        text += "\n" + label.fullPath + ": " + source + "\n";
        unsigned number = 1;
        for (const std::string& destination : destinations)
            text += "\t" + label.destination + " " + std::to_string(number++) + ": " + destination + "\n";
        text += "\n";
    }
    return flushText(text, false);
}

// Each destination gets its path, then size, status and checksum lines, each indented by a tab
// plus the given indent, and ends with a blank line.
void TXTReporter::appendDestinations(std::string& text, const QvDetailedTaskTexts& task, const char* indent) const
{
    const QvReportLabels& label = labels();
    const std::string checksumLabel = checksumTypeString() + " " + label.checksum + ": ";
    for (const QvDetailedDestinationTexts& destination : task.destinations) {
        text += "\n\t" + label.destination + ": " + destination.path;
        text += "\n\t";
        text += indent;
        text += label.size + ": " + destination.size;
        text += "\n\t";
        text += indent;
        text += label.status + destination.status;
        text += "\n\t";
        text += indent;
        text += checksumLabel + destination.checksum + "\n\n";
    }
}

// Progress is counted for every frame, even one that is skipped; after cancellation the remaining
// frames are only counted. The "video files" title is written once, before the first video, even
// if that clip is then not described.
QvError TXTReporter::writeClipPass(std::string& text)
{
    const QvReportLabels& label = labels();
    const uint32_t count = taskFrameCount();
    QvTaskInfoRecV2 task;
    QvDetailedTaskTexts texts;
    for (uint32_t index = 0; index < count; ++index) {
        recordCompletedItems(1);
        if (cancelled())
            continue;
        QvError code = kQvNoError;
        QvFrameRec* frame = taskFrameAt(index, &code);
        if (frame == nullptr)
            continue;
        // Reset before every parse, because parseTaskFrame only overwrites the fields whose keys
        // are present.
        initTaskInfoRec(&task);
        if (parseTaskFrame(frame, &task, dateTexts()) != kQvNoError || !isTaskAVideo(task))
            continue;
        takeWrittenNames(frame, task);
        if (!fVideoHeaderWritten) {
            text += label.videoFiles + ":\n\n";
            fVideoHeaderWritten = true;
        }
        QvClipTexts clip;
        bool describe = false;
        clipForTask(task, &clip, &describe);
        if (!describe || taskTexts(task, &texts) != kQvNoError)
            continue;
        text += clip.sourcePath + "\n";
        text += label.size + ": " + texts.sourceSize + "\n";
        text += label.status + texts.sourceStatus + "\n\n";
        text += checksumTypeString() + " " + label.checksum + ": " + texts.sourceChecksum + "\n";
        text += label.frameRate + ": " + clip.frameRateWithUnit() + "\n";
        text += label.timeCode + ": " + clip.timeCode + "\n";
        text += label.camera + ": " + clip.camera + "\n";
        text += label.format + ": " + label.video + "\n";
        text += label.dimensions + ": " + clip.dimension + "\n";
        text += label.codec + ": " + clip.codec + "\n";
        text += label.duration + ": " + clip.duration + "\n";
        appendDestinations(text, texts, "  ");
        code = flushText(text, false);
        if (code != kQvNoError)
            return code;
    }
    return kQvNoError;
}

// Left out when the template keeps reports to video files. Unlike the clip pass, an error in a
// single task ends the report here.
QvError TXTReporter::writeFilePass(std::string& text)
{
    if (templateRec().onlyWriteVideoFilesInReport)
        return kQvNoError;
    const QvReportLabels& label = labels();
    const uint32_t count = taskFrameCount();
    QvTaskInfoRecV2 task;
    QvDetailedTaskTexts texts;
    for (uint32_t index = 0; index < count; ++index) {
        QvError code = readTaskForPass(index, task, true);
        if (code != kQvNoError)
            return code;
        // The clip pass described this file; frames of image sequences are listed as well.
        if (isTaskAVideo(task) && !QvIsImageSequenceFramePath(task.sourcePath))
            continue;
        code = taskTexts(task, &texts);
        if (code != kQvNoError)
            return code;
        if (!fAllFilesHeaderWritten) {
            text += label.allFiles + ":\n\n";
            fAllFilesHeaderWritten = true;
        }
        // Copy and verify lines each join a prefix label to a start, end or total label, e.g. copy
        // plus startDate.
        text += texts.sourcePath + "\n" + label.size + ": " + texts.sourceSize;
        text += "\n" + label.status + texts.sourceStatus;
        text += "\n" + label.copy + label.startDate + ": " + texts.copyStart;
        text += "\n" + label.copy + label.endDate + ": " + texts.copyEnd;
        text += "\n" + label.copy + label.totalTime + ": " + texts.copyTotal;
        text += "\n" + label.verify + label.startDate + ": " + texts.verifyStart;
        text += "\n" + label.verify + label.endDate + ": " + texts.verifyEnd;
        text += "\n" + label.verify + label.totalTime + ": " + texts.verifyTotal;
        text += "\n\n" + checksumTypeString() + " " + label.checksum + ": " + texts.sourceChecksum;
        // Without destinations the block still ends its line, so the next block starts on its own.
        if (texts.destinations.empty())
            text += "\n\n";
        // The tab-only indent puts a file's destination lines one tab deeper than the two-space
        // indent used under clips.
        appendDestinations(text, texts, "\t");
        code = flushText(text, false);
        if (code != kQvNoError)
            return code;
    }
    return kQvNoError;
}
