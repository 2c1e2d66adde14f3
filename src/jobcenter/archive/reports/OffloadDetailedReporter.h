#pragma once
// The common base of the three human-readable reports (TXT, CSV, PDF): where they are copied
// (<folder>/<job ID>_Reports), the clip metadata files, the set of clips already described (a clip
// of several files is described once), and the texts of a task and of the job that all three print.
//
// Every copied file appears in every detailed report: a clip whose metadata file is missing or
// unreadable is still described, with "N/A" for every clip value and its task's source path.

#include "jobcenter/archive/reports/DetailedReportTexts.h"
#include "jobcenter/archive/reports/Reporter.h"

#include <map>
#include <set>
#include <string>
#include <utility>

struct QvSystemInfoRec;

constexpr QvError kQvReportMetadataMissing = 245;
constexpr QvError kQvReportNoSystemInfo = 132;

class OffloadDetailedReporter : public Reporter
{
public:
    // addOutputPath(folder, false).
    void addOutputPath(const char* folder) override;
    // <folder>/<job ID>_Reports. Unless `direct`, the template's report folder replaces the folder
    // when its option is set (an empty report folder adds nothing).
    void addOutputPath(const char* folder, bool direct);

    virtual QvError writeContentFromTaskPacket() = 0;

    // Fills the record from the metadata file of that name in the archive's "metadata" folder:
    // 245 without a record, for a name that is not one plain file name, or when the file is not
    // there; the reader's codes for a damaged file; 67 a missing payload slot, 51 a known key
    // without text. A file without the clip frame leaves the record as it was. In a report that
    // writes names by their bytes, a clip value whose bytes the file keeps beside its text (see
    // kMetadataRawBytesSuffix) is those bytes.
    QvError readMetaData(const char* metadataFilename, QvMetaDataRecV2* record);
    // True when the clip's source path was reported before; otherwise it is remembered.
    bool videoWasAlreadyReported(const char* sourcePath, QvError* error);
    // A packet read from a metadata file; 245 when the path is not a file.
    static QvPacketRec* CreateQvPacketFromMetadataFile(const char* path, QvError* error);

protected:
    // The task of the frame at `index` for a pass that stops at the first problem: the cancellation
    // code, 67 for a missing frame, or the parser's code. `countItem` records the item as done once
    // its frame is found.
    QvError readTaskForPass(uint32_t index, QvTaskInfoRecV2& task, bool countItem);
    OffloadDetailedReporter() = default;

    // Loads the labels and the system record; 72 for a label without text, 132 without a record.
    QvError prepareDetailedReport();
    const QvReportLabels& labels() const { return fLabels; }
    const QvSystemInfoRec& systemInfo() const { return *fSystemInfo; }

    // The clip of a video task: its metadata, or "N/A" values under the task's source path when
    // the metadata cannot be read. `describe` is false when this clip was described already (by
    // its metadata source path, or by its metadata file name when that could not be read).
    void clipForTask(const QvTaskInfoRecV2& task, QvClipTexts* clip, bool* describe);
    // The clip's values for a row of its own, without the set of described clips.
    QvClipTexts clipValuesForTask(const QvTaskInfoRecV2& task);

    // The task's texts as every detailed report prints them; the interval parse code on failure.
    QvError taskTexts(const QvTaskInfoRecV2& task, QvDetailedTaskTexts* texts) const;

    // Whether the report writes names from the card by their bytes rather than by their stored texts.
    virtual bool writesNameBytes() const { return false; }
    // Whether it writes those bytes escaped (see QvReportEscapeName), or as they are to a report that
    // shows what is no text by itself.
    virtual bool escapesNameBytes() const { return writesNameBytes(); }
    // A name from the card as this report writes it: escaped bytes, the bytes, or the stored text.
    // Every other text from the card or the clip, and the job ID, is written so too.
    std::string nameText(const std::string& name) const;
    // The notes as this report writes them: in a report that escapes names, each line as a name is
    // written, each further line after a line feed and four spaces (no line of a report's own starts
    // with a space, so no line of the notes passes for a row); else as they are.
    std::string notesText(const std::string& notes) const;
    // The task's names as this report writes them from: their bytes when it writes those.
    void takeWrittenNames(QvFrameRec* frame, QvTaskInfoRecV2& task) const;
    // The job's source folders, destination folders and destinations whose drive was gone, each as
    // this report writes it.
    std::vector<std::string> sourceFolderTexts() const;
    std::vector<std::string> destinationFolderTexts() const;

    // One line "<destination>: <note>" for each destination whose file system did not keep the
    // copies' modification times.
    std::vector<std::string> modificationTimesLines() const;
    // The same for each destination whose copies were read back from the computer's memory.
    std::vector<std::string> readBackLines() const;

    // kFailed when the job ended with an error, kPassedWithWarning when some copies were read back
    // from the computer's memory, else kVerified.
    std::string finalStatusText() const;
    // The job's running time; "N/A" when a date is missing.
    std::string jobTotalTimeText(QvError* error) const;
    std::string byteText(uint64_t bytes) const;

    // Writes the text gathered so far once it is large (or always with `force`), then empties it:
    // a report is written in few large pieces whatever the number of tasks.
    QvError flushText(std::string& text, bool force);

    bool fVideoHeaderWritten = false;
    bool fAllFilesHeaderWritten = false;

private:
    QvMetaDataRecV2 readClipMetadata(const QvTaskInfoRecV2& task, bool* readable);
    // The clip's texts, named as this report writes names.
    QvClipTexts clipTexts(const QvMetaDataRecV2& metadata, const QvTaskInfoRecV2& task) const;
    // The paths of the job record's path frame `frameKey` (read as `paths`) as this report writes them.
    std::vector<std::string> jobPathTexts(const char* frameKey, const std::vector<std::string>& paths) const;
    // "<destination>: <note>" for each destination with a note (the notes in destination order).
    std::vector<std::string> destinationNoteLines(const std::vector<std::string>& notes) const;

    QvReportLabels fLabels;
    const QvSystemInfoRec* fSystemInfo = nullptr;
    std::set<std::string> fReportedClips;
    std::set<std::string> fReportedUnreadableClips;
    // Each metadata file is read once per report: the frames of a sequence share one.
    std::map<std::string, std::pair<QvMetaDataRecV2, bool>> fMetadataByFilename;
};
