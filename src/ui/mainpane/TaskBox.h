#pragma once
// The state of one row of the task page: the task's fields read from its task frame, and what the
// row shows (header, icon, copy and verify bars, result label, background). The task page's model
// keeps one per visible row; the row's delegate paints from it. Set up anew for a row it did not
// show before, then only updated on every tick: the bars move only forward, their maxima change
// only when a total does. Main thread.

#include "foundation/QvError.h"
#include "platform/QvPlistValue.h"
#include "ui/toolkit/UiErrors.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class TaskBox
{
public:
    enum class Background
    {
        kInProgress, // the palette's pending colour
        kFinished,   // the palette's finished-task colour
    };

    // The kind of file the icon shows; its image follows the light or dark appearance when drawn.
    enum class IconKind
    {
        kNone,
        kFile,
        kImage,
        kVideo,
        kAudio,
    };

    struct Bar
    {
        bool shown = false;
        uint64_t maximum = 0;
        uint64_t value = 0;
    };

    // A row shown for the first time: fields, header, icon, bars and label. Stops at the first error.
    [[nodiscard]] QvError setup(const QvPlistValue& frame, bool jobCancelled);
    // A row shown at the last tick too: fields, icon, bars and label; the header stays.
    [[nodiscard]] QvError updateProgress(const QvPlistValue& frame, bool jobCancelled);

    // Reads the frame's payloads into the fields: 2068 at a payload without "Key" (the fields
    // before it are kept), 2005 for a named value missing or of another type; then the four byte
    // counters, a new total resetting its bar to 0.
    [[nodiscard]] QvError extract(const QvPlistValue& frame);
    void setHeaderString();
    // The icon of the file's kind; the kind test's error (no icon set then).
    [[nodiscard]] QvError setImage();
    // Advances the bar of the task's stage, shows the stage and sets the label and its tool tip;
    // 2098 when a label text has no translation (the key is shown, without its framing or the
    // finished look).
    [[nodiscard]] QvError setProgress();

    // ---- The row it was made for (stamped by the page) ----
    void stampRow(const std::string& jobUUID, int rowNumber);
    // Set up to the end at least once, for this job's row of this number.
    bool isFilledRowOf(const std::string& jobUUID, int rowNumber) const;

    // ---- The task ----
    const std::optional<std::string>& id() const { return fID; }                  // tests read this
    const std::optional<uint32_t>& subTaskState() const { return fSubTaskState; } // tests read this
    const std::optional<int32_t>& taskError() const { return fTaskError; }        // tests read this

    // ---- What the row shows ----
    bool filled() const { return fFilled; } // set up to the end at least once
    bool headerShown() const { return fHeaderShown; }
    const QString& headerText() const { return fHeaderText; }
    const QString& headerToolTip() const { return fHeaderToolTip; }
    IconKind iconKind() const { return fIconKind; } // tests read this
    // The image name of the icon in the appearance now ("" for none).
    QString iconName() const;
    const Bar& copyProgress() const { return fCopyProgress; }
    const Bar& verifyProgress() const { return fVerifyProgress; }
    bool labelShown() const { return fLabelShown; }
    const QString& labelText() const { return fLabelText; }
    // Why a failed task failed: where (the card or the drive, the path) and the system's reason, as
    // the back end words it; the code in words when the frame has no such text; empty otherwise.
    const QString& labelToolTip() const { return fLabelToolTip; }
    // The label says the task failed.
    bool labelFailed() const { return fLabelFailed; }
    Background background() const { return fBackground; }

private:
    // Stage and label; the label's look decides the background and the bars last.
    void showFinishedLook();

    // ---- The task ----
    std::optional<std::string> fSourceFilePath;
    std::optional<std::string> fBasePath;
    std::optional<std::string> fID;
    std::optional<std::vector<std::string>> fDestinationPaths;
    std::map<std::string, uint64_t> fBytesHandledDict;
    std::optional<int64_t> fChecksumLength;
    std::optional<int64_t> fChecksumIndex;
    std::optional<uint32_t> fSubTaskState;
    std::optional<int32_t> fTaskError;
    // Why a failed task failed, in the back end's words (its "kFailureDescriptionKey"); none when
    // the frame carries none.
    std::optional<std::string> fFailureDescription;
    bool fJobCancelled = false;

    // ---- The row it was made for ----
    std::optional<std::string> fJobUUID;
    int fRowNumber = 0;

    // ---- What the row shows ----
    bool fFilled = false; // set up to the end at least once
    bool fHeaderShown = false;
    QString fHeaderText;
    QString fHeaderToolTip;
    IconKind fIconKind = IconKind::kNone;
    Bar fCopyProgress;
    Bar fVerifyProgress;
    bool fLabelShown = false;
    QString fLabelText;
    QString fLabelToolTip;
    bool fLabelFailed = false;
    Background fBackground = Background::kInProgress;
};
