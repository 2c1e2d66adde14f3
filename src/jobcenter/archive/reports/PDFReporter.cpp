// The offload report as a PDF, composed in pages and drawn page by page into the report file.

#include "jobcenter/archive/reports/PDFReporter.h"

#include "foundation/QvPathNames.h"
#include "foundation/QvStoredText.h"
#include "foundation/QvSystemInfo.h"
#include "foundation/ShellServices.h"

PDFReporter::~PDFReporter() = default;

// The graphical application check runs before the base setup, so the base setup is not reached
// when it fails and the report ends with kQvPdfRenderingFailed.
QvError PDFReporter::setupReport()
{
    if (!PdfPageRenderer::guiApplicationExists()) {
        QvLog("The PDF report of job %s cannot be made: the program has no graphical application object",
              jobID().c_str());
        return kQvPdfRenderingFailed;
    }
    return Reporter::setupReport();
}

QvError PDFReporter::writeReport()
{
    // This must come first: labels() and systemInfo() below read what it loads, and systemInfo()
    // dereferences the system record it sets.
    QvError code = prepareDetailedReport();
    if (code != kQvNoError)
        return code;
    QvPdfJobBlock job;
    job.totalTime = jobTotalTimeText(&code);
    if (code != kQvNoError)
        return code;

    // The renderer writes the PDF bytes through the base class's writeBuffer. It must exist before
    // the composer can hand it a page.
    fRenderer = std::make_unique<PdfPageRenderer>(
        [this](const char* bytes, size_t length) { return Reporter::writeBuffer(bytes, length); }, jobID());
    // Each composed page goes to the observer, if one is set, and then to the renderer. The
    // renderer's result becomes the composer's result for that page.
    fComposer = std::make_unique<PdfPageComposer>(labels(), itemsPerPage(), [this](const QvPdfComposedPage& page) {
        if (fPageObserver)
            fPageObserver(page);
        return fRenderer->renderPage(page);
    });

    const QvTemplateRec record = templateRec();
    const QvSystemInfoRec& system = systemInfo();
    job.jobID = jobID();
    job.finalStatus = finalStatusText();
    job.offloadSize = byteText(totalOffloadSize());
    job.checksumType = checksumTypeString();
    job.startDate = jobStartDate();
    job.endDate = jobEndDate();
    job.operatingSystem = system.fVersionString;
    job.processorCount = std::to_string(system.fProcessorCount);
    job.memory = byteText(system.fPhysicalMemory);
    // A summary (reportType 1) prints only this job block; writeContentFromTaskPacket then adds no
    // clip or file rows.
    job.summarised = record.reportType == 1;
    job.fileCount = taskFrameCount();
    job.notes = record.reportNotes;
    job.modificationTimesLines = modificationTimesLines();
    job.readBackLines = readBackLines();
    fComposer->beginReport(job);
    return writeContentFromTaskPacket();
}

QvError PDFReporter::writeContentFromTaskPacket()
{
    // For a summary, one item is recorded and no task frame is read.
    if (templateRec().reportType == 1) {
        recordCompletedItems(1);
        return kQvNoError;
    }
    // The file pass runs only when the clip pass succeeded, so clip rows always come before file
    // rows.
    const QvError code = writeClipPass();
    return code != kQvNoError ? code : writeFilePass();
}

std::vector<std::string> PDFReporter::thumbnailFiles(const QvTaskInfoRecV2& task) const
{
    std::vector<std::string> files;
    for (const std::string& path : task.thumbnailPaths) {
        // Only the last component of the stored path is used, and it is looked up under the
        // archive's "thumbnails" folder. For example, "/cards/A001/t1.jpg" becomes archivePath() +
        // "/thumbnails/t1.jpg".
        const std::string name(QvPathLastComponent(path));
        const std::string file = archivePath() + "/thumbnails/" + name;
        // Empty, "." and ".." are rejected, so the path can never name the thumbnails folder
        // itself or its parent.
        if (!name.empty() && name != "." && name != ".." && PdfPageRenderer::isReadableImage(file)) {
            files.push_back(file);
            continue;
        }
        QvLog("The thumbnail '%s' of clip '%s' is missing or not an image; the PDF report shows the clip without it",
              path.c_str(), QvStoredText(task.sourcePath).c_str());
    }
    return files;
}

QvError PDFReporter::writeClipPass()
{
    const int32_t thumbnailOption = templateRec().thumbnailOption;
    const uint32_t count = taskFrameCount();
    QvTaskInfoRecV2 task;
    for (uint32_t index = 0; index < count; ++index) {
        // The item is counted before the frame is read, so a frame skipped because of cancellation
        // or a missing frame still advances progress.
        recordCompletedItems(1);
        QvError code = kQvNoError;
        QvFrameRec* frame = cancelled() ? nullptr : taskFrameAt(index, &code);
        if (frame == nullptr)
            continue;
        // A page is opened and checked for fullness around every frame. This includes non-video
        // frames and clips already described, which add no row.
        fComposer->openPageIfClosed();
        const uint64_t itemsBefore = fComposer->itemCount();
        // The record is reused across frames, so it is reset to keep values from the previous
        // frame out of this one.
        initTaskInfoRec(&task);
        // A frame that does not parse, or is not a video, is passed over here; unlike the file
        // pass, this does not end the pass.
        if (parseTaskFrame(frame, &task, dateTexts()) == kQvNoError && isTaskAVideo(task)) {
            // The names are taken as bytes before clipForTask, so the clip's texts are built from
            // those bytes.
            takeWrittenNames(frame, task);
            QvClipTexts clip;
            bool describe = false;
            clipForTask(task, &clip, &describe);
            if (describe) {
                code = fComposer->clipRow(clip, thumbnailOption,
                                          thumbnailOption == 0 ? std::vector<std::string>() : thumbnailFiles(task));
                if (code != kQvNoError)
                    return code;
            }
        }
        code = fComposer->closePageIfFull(itemsBefore);
        if (code != kQvNoError)
            return code;
    }
    return kQvNoError;
}

QvError PDFReporter::writeFilePass()
{
    const std::string checksumType = checksumTypeString();
    const uint32_t count = taskFrameCount();
    QvTaskInfoRecV2 task;
    QvDetailedTaskTexts texts;
    for (uint32_t index = 0; index < count; ++index) {
        // The item is not counted here (countItem is false); it is recorded only after all of this
        // task's rows are written. Any read or text error ends the pass.
        QvError code = readTaskForPass(index, task, false);
        if (code == kQvNoError)
            code = taskTexts(task, &texts);
        if (code != kQvNoError)
            return code;
        // There is one row per destination, so a task with no destinations adds no row but still
        // counts as an item.
        for (size_t destination = 0; destination < texts.destinations.size(); ++destination) {
            code = fComposer->fileRow(texts, destination, checksumType);
            if (code != kQvNoError)
                return code;
        }
        recordCompletedItems(1);
    }
    return kQvNoError;
}

QvError PDFReporter::cleanupReport()
{
    // Either pointer is null when writeReport returned before creating it. In that case the step
    // is skipped and cleanup goes straight to the base class.
    QvError code = fComposer ? fComposer->finish() : kQvNoError;
    if (code == kQvNoError && fRenderer)
        code = fRenderer->finish();
    if (code != kQvNoError)
        return code;
    // The base cleanup runs only when the composer and renderer both finished without an error.
    return Reporter::cleanupReport();
}
