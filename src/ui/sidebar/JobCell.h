#pragma once
// One row of the job list, filled from the job's minimal packet at every reload: the job ID, the
// phase with the elapsed run time (shown while hovered), the copy, verify or busy bar, the time
// remaining or the end date, and the outcome once the job is over (with a warning mark beside
// "Passed" for a job whose closing steps failed, its words the row's tool tip). It keeps the byte
// counters the offload-details pop-over shows, tells its list of hover, and hosts the
// naming-conflict question while its job waits for the user.
//
// Every outlet carries its name as objectName; the row carries "JobCellID" and the job UUID in the
// property "jobUUID". Texts are plain text (a job ID is never read as markup). Main thread, except
// where said.

#include "foundation/QvAtomic.h"
#include "jobcenter/common/JobStatus.h"
#include "ui/mainpane/ConflictJobCell.h"
#include "ui/sidebar/SidebarCell.h"
#include "ui/toolkit/UiErrors.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

class JobList;
class JobQuestionMark;
class QvPopover;
class QLabel;
class QProgressBar;

class JobCell : public SidebarCell, public QvConflictJobCell
{
public:
    static constexpr const char* kNibName = "JobCell";
    static constexpr const char* kNibID = "JobCellID";
    // The name of the row's property holding the job UUID.
    static constexpr const char* kUUIDProperty = "jobUUID";
    static constexpr int kRestHeight = 65;
    static constexpr int kHoverHeight = 95;
    // The room a row keeps under its question mark, while its job waits for an answer, for the
    // question's button.
    static constexpr int kQuestionRoom = 40;

    // `list` is told of hover; none for a row on its own.
    explicit JobCell(JobList* list = nullptr, QWidget* parent = nullptr);

    // The whole row from fData; each step ends it with its code, keeping what was set before.
    [[nodiscard]] QvError setup();
    [[nodiscard]] QvError checkUIProperties();
    [[nodiscard]] QvError extractData();
    [[nodiscard]] QvError setupNecessaryOutlets();
    [[nodiscard]] QvError setJobID();
    [[nodiscard]] QvError setStatusCode();
    [[nodiscard]] QvError setProgress();
    [[nodiscard]] QvError setupFinalDetails();
    [[nodiscard]] QvError setFullDescription();
    [[nodiscard]] QvError setTimeStatusString();
    // Walks the payloads of "kJobTimeStampFrameType" in order, handing each with its "Key".
    using TimeStampVisitor = std::function<QvError(const std::string& key, const QvPlistValue& payload)>;
    [[nodiscard]] QvError sweepTimeStampFrame(const TimeStampVisitor& visit) const;
    // The run time so far, or the total; none before the job started (no error) or on an error.
    std::optional<std::string> elapsedJobRunTimeString(QvError* error) const;
    [[nodiscard]] QvError setColor() override;
    [[nodiscard]] QvError setFont();
    void setHover(bool hovered);

    // Called on a job's thread: asks the naming-conflict question beside the row and waits for the
    // answer, touching the row only inside hops to the main thread, so a row destroyed meanwhile is
    // never read. The answer frames, or none with the code: 2070 without a question, 2051 without a
    // row, 2153 or 2138 when the pop-over cannot be made, 2165 when the wait ended unanswered (the
    // job was cancelled, the program quits). Every exit leaves the row unpinned, out of its warning
    // state and without the pop-over.
    static QvPlistValue showWarning(QPointer<JobCell> cell, const QvPlistValue& question, QvError* error);

    // ---- The conflict page's host ----
    QString conflictJobIDText() const override;
    QWidget* conflictAnchorWidget() override { return this; }
    // The page beside the row; the warnings view (the question's button) in the room the row keeps
    // for it, inside the job list, where it covers neither the row's words nor the page beside the
    // list.
    void showConflictPopover(QvPopover* popover) override;
    // The room for the question's button (row coordinates); empty out of the warning state.
    QRect questionRoom() const;
    // The row's height at rest or hovered, with the room for the question while its job waits.
    int heightFor(bool hovered) const;

    // Finished, errored or cancelled.
    bool canBeRemovedFromJobList() const;
    // False while the job is new, preparing or waiting.
    bool canViewJobInfo() const;
    // Why the job failed, or what a passed job's drives lack, in the back end's words (its
    // "kFailureDescriptionKey"); empty when there is nothing to say. The row's tool tip.
    const QString& failureDescription() const { return fFailureDescription; }

    // What the row last read of its job.
    const std::optional<std::string>& jobUUID() const { return fUUID; }
    std::optional<QvStatus> statusCode() const { return fStatusCode.get(); }
    [[nodiscard]] QvError jobError() const { return fJobError; }
    const std::map<std::string, uint64_t>& bytesHandled() const { return fBytesHandledDict; }
    // The time remaining or the end date as shown, and the run time so far (none before the start).
    QString timeStatusText() const;
    const std::optional<std::string>& elapsedTimeString() const { return fElapsedTimeString; }

    // A row about to be removed ignores hover.
    void setWillDisappear(bool willDisappear) { fWillDisappear = willDisappear; }
    bool willDisappear() const { return fWillDisappear; } // tests read this
    // Into the warning state while its job waits for a naming-conflict answer: only the busy bar
    // shows, and under it the mark saying the job waits for an answer ("fQuestionMark", its words
    // its accessible name). The bars are cosmetic: a failure changes nothing.
    void enterWarningState();
    // Out of the warning state of a naming-conflict question: the bars come back (cosmetic, a
    // failure changes nothing).
    void leaveWarningState();
    bool isInWarningState() const { return fInWarningState; } // tests read this
    // The busy bar is shown; its list moves the stripe of the rows in view.
    bool showsBusyBar() const;
    void advanceBusyBar();
    // Whether the mouse is over a job row.
    static bool isHovering() { return fIsHovering; }
    // Tests start each case with no row under the mouse.
    static void resetHovering() { fIsHovering = false; }
    // "Now" as seconds since 1970, for the elapsed time of a running job (the list's clock).
    void setClock(std::function<double()> clock) { fClock = std::move(clock); }

protected:
    void mouseEntered() override;
    void mouseExited() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildOutlets();
    void placeOutlets();
    // The warning mark right after the outcome's words.
    void placeWarningMark();
    // Shows or hides when it differs.
    static void setShown(QWidget* widget, bool shown);

    std::function<double()> fClock;
    QLabel* fID = nullptr;
    QLabel* fBriefDescription = nullptr;
    QLabel* fFullDescription = nullptr;
    QLabel* fTimeStatus = nullptr;
    QLabel* fStatus = nullptr;
    QWidget* fWarningMark = nullptr;
    JobQuestionMark* fQuestionMark = nullptr;
    QProgressBar* fProgress = nullptr;
    QProgressBar* fVerificationProgress = nullptr;
    QProgressBar* fIndeterminateProgress = nullptr;
    std::optional<std::string> fUUID;
    QvAtomic<std::optional<QvStatus>> fStatusCode;
    std::optional<std::string> fElapsedTimeString;
    std::map<std::string, uint64_t> fBytesHandledDict;
    QvError fJobError = 0;
    bool fWillDisappear = false;
    bool fInWarningState = false;
    // The user's answer to a naming conflict; none until answered.
    QvPlistValue fNamingConflictData;
    // Whether the mouse is over a job row (one flag for every row).
    static bool fIsHovering;

    QPointer<JobList> fList;
    QString fFailureDescription;
    // What setFont and setColor last applied, so a reload does not set them again.
    uint64_t fStyledAppearance = UINT64_MAX;
    bool fFontsSet = false;
};
