#pragma once
// A job's offload in figures beside its row: job ID, time remaining and elapsed, phase, health and
// the six byte counters; the health's tool tip says why the job failed, when it did. It
// has no timer of its own: each time its job's row is set up again (the job list's one-second
// tick) the row posts kUpdateOffloadDetails with itself, and the pop-over copies what the row
// holds. It never asks the back end. Main thread.

#include "foundation/QvError.h"
#include "jobcenter/common/JobStatus.h"
#include "ui/toolkit/QvViewController.h"
#include "ui/toolkit/UiErrors.h"

#include <QPointer>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class JobCell;
class QLabel;

class OffloadDetailsVC : public QvViewController
{
public:
    static constexpr const char* kNibName = "OffloadDetailsVC";

    explicit OffloadDetailsVC(JobCell* jobCell, QWidget* parent = nullptr);

    void viewWillAppear() override;
    void viewWillDisappear() override;
    void handleOffloadDetailUpdates(const QvNotification& notification);

    [[nodiscard]] QvError setup();
    [[nodiscard]] QvError checkUIProperties() override;
    [[nodiscard]] QvError setTitles();
    [[nodiscard]] QvError setTimeData();
    [[nodiscard]] QvError setProgressAndStatusFields(std::optional<QvStatus> status);
    [[nodiscard]] QvError setByteData(const std::map<std::string, uint64_t>& counts);

    // A details pop-over is on screen, showing the job with this UUID.
    static bool isShowing(const std::optional<std::string>& jobUUID);
    // The row is going away: the pop-over reads it no more.
    void forgetJobCell();
    JobCell* jobCell() const; // tests read this
    // Tests start each case with no details shown.
    static void forgetShown()
    {
        fIsDisplaying = false;
        fJobUUID.reset();
    }

private:
    void buildOutlets();

    // A details pop-over is on screen, and the UUID of the job the last one made shows.
    static bool fIsDisplaying;
    static std::optional<std::string> fJobUUID;
    QPointer<JobCell> fJobCell;
    QLabel* fTitle = nullptr;
    QLabel* fTimeStatusTitle = nullptr;
    QLabel* fTimeStatus = nullptr;
    QLabel* fTimeElapsedTitle = nullptr;
    QLabel* fTimeElapsed = nullptr;
    QLabel* fStatusTitle = nullptr;
    QLabel* fStatus = nullptr;
    QLabel* fProgressTitle = nullptr;
    QLabel* fProgress = nullptr;
    QLabel* fBytesToReadTitle = nullptr;
    QLabel* fBytesToRead = nullptr;
    QLabel* fBytesReadTitle = nullptr;
    QLabel* fBytesRead = nullptr;
    QLabel* fBytesToWriteTitle = nullptr;
    QLabel* fBytesToWrite = nullptr;
    QLabel* fBytesWrittenTitle = nullptr;
    QLabel* fBytesWritten = nullptr;
    QLabel* fBytesToVerifyTitle = nullptr;
    QLabel* fBytesToVerify = nullptr;
    QLabel* fBytesVerifiedTitle = nullptr;
    QLabel* fBytesVerified = nullptr;
};
