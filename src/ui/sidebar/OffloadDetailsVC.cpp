// A job's offload in figures in the pop-over beside its row.

#include "ui/sidebar/OffloadDetailsVC.h"

#include "foundation/QvString.h"
#include "shell/ShellDeclarations.h"
#include "shell/core/Notifications.h"
#include "shell/style/FontStyle.h"
#include "ui/sidebar/JobCell.h"
#include "ui/sidebar/SidebarTexts.h"
#include "ui/toolkit/PlainToolTip.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/UiErrors.h"

#include <QGridLayout>
#include <QLabel>

#include <iostream>

namespace {

namespace Name = QvNotifications::Internal::Name;
namespace InfoKey = QvNotifications::Internal::InfoKey;

// Two localisation keys: the phase text for fProgress and the health text for fStatus.
struct Keys
{
    const char* progress;
    const char* status;
};

// Phase and health keys by status.
Keys KeysFor(std::optional<QvStatus> status)
{
    // Any status not listed here, and a missing status (looked up as -1), get the pending keys for
    // both fields.
    switch (status.value_or(-1)) {
    case kQvStatusFinished:
        return {"kCompleted", "kVerified"};
    case kQvStatusErrored:
        return {"kFailed", "kFailed"};
    case kQvStatusCopying:
        return {"kCopyingFiles", "kInGoodStanding"};
    case kQvStatusVerifying:
        return {"kVerifyingFiles", "kInGoodStanding"};
    case kQvStatusReports:
        return {"kGeneratingReports", "kInGoodStanding"};
    case kQvStatusCleaningUp:
        return {"kCleaningUp", "kInGoodStanding"};
    case kQvStatusSourceChanges:
        return {"kCheckingSourcesForChanges", "kInGoodStanding"};
    case kQvStatusSourceIntegrity:
        return {"kSourceIntegrity", "kInGoodStanding"};
    case kQvStatusMetadata:
        return {"kGeneratingMetadataAndThumbnails", "kInGoodStanding"};
    case kQvStatusArchiving:
    case kQvStatusArchivingAfterError:
        return {"kArchiving", "kInGoodStanding"};
    case kQvStatusCancelled:
        return {"kCancelled", "kCancelled"};
    default:
        return {"kPendingDots", "kPendingDots"};
    }
}

} // namespace

// Shared by all instances. The flag is set by whichever pop-over last appeared or disappeared. The
// UUID is set by each constructor, so it names the job of the pop-over built most recently, even
// before that pop-over appears.
bool OffloadDetailsVC::fIsDisplaying = false;
std::optional<std::string> OffloadDetailsVC::fJobUUID;

void OffloadDetailsVC::forgetJobCell()
{
    // After this, setup and setTimeData return kQvNoJobRow until a kUpdateOffloadDetails
    // notification brings a row again.
    fJobCell = nullptr;
}

JobCell* OffloadDetailsVC::jobCell() const
{
    // Null once the row has been destroyed, and also after forgetJobCell or viewWillDisappear.
    return fJobCell.data();
}

bool OffloadDetailsVC::isShowing(const std::optional<std::string>& jobUUID)
{
    // Both conditions must hold. Two empty optionals compare equal, so isShowing(std::nullopt) is
    // true while a pop-over built without a row is shown.
    return fIsDisplaying && fJobUUID == jobUUID;
}

OffloadDetailsVC::OffloadDetailsVC(JobCell* jobCell, QWidget* parent) : QvViewController(parent), fJobCell(jobCell)
{
    setObjectName(QString::fromLatin1(kNibName));
    fJobUUID = jobCell != nullptr ? jobCell->jobUUID() : std::nullopt;
    // The handler is only listed here. The load and unload of internal notifications happen in
    // viewWillAppear and viewWillDisappear.
    fNotificationConnections.push_back(
        {[this](const QvNotification& notification) { handleOffloadDetailUpdates(notification); },
         Name::kUpdateOffloadDetails});
    buildOutlets();
}

void OffloadDetailsVC::buildOutlets()
{
    // Every label is a child of fView and gets its member's name as its object name.
    makeRootView();
    auto* grid = new QGridLayout(fView);
    grid->setContentsMargins(16, 14, 16, 14);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(6);
    auto label = [this](const char* name) {
        auto* made = new QLabel(fView);
        made->setObjectName(QLatin1String(name));
        made->setTextFormat(Qt::PlainText);
        return made;
    };
    // The job ID spans both columns of row 0.
    fTitle = label("fTitle");
    grid->addWidget(fTitle, 0, 0, 1, 2);
    struct Pair
    {
        QLabel** title;
        const char* titleName;
        QLabel** value;
        const char* valueName;
    };
    // Table order is row order, starting at row 1 under the title: caption on the left, value
    // right-aligned on the right.
    const Pair pairs[] = {
        {&fTimeStatusTitle, "fTimeStatusTitle", &fTimeStatus, "fTimeStatus"},
        {&fTimeElapsedTitle, "fTimeElapsedTitle", &fTimeElapsed, "fTimeElapsed"},
        {&fProgressTitle, "fProgressTitle", &fProgress, "fProgress"},
        {&fStatusTitle, "fStatusTitle", &fStatus, "fStatus"},
        {&fBytesToReadTitle, "fBytesToReadTitle", &fBytesToRead, "fBytesToRead"},
        {&fBytesReadTitle, "fBytesReadTitle", &fBytesRead, "fBytesRead"},
        {&fBytesToWriteTitle, "fBytesToWriteTitle", &fBytesToWrite, "fBytesToWrite"},
        {&fBytesWrittenTitle, "fBytesWrittenTitle", &fBytesWritten, "fBytesWritten"},
        {&fBytesToVerifyTitle, "fBytesToVerifyTitle", &fBytesToVerify, "fBytesToVerify"},
        {&fBytesVerifiedTitle, "fBytesVerifiedTitle", &fBytesVerified, "fBytesVerified"},
    };
    int row = 1;
    for (const Pair& pair : pairs) {
        *pair.title = label(pair.titleName);
        *pair.value = label(pair.valueName);
        (*pair.value)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(*pair.title, row, 0);
        grid->addWidget(*pair.value, row, 1);
        ++row;
    }
    setMinimumWidth(300);
}

void OffloadDetailsVC::viewWillAppear()
{
    QvViewController::viewWillAppear();
    fIsDisplaying = true;
    // The steps run in order and stop at the first error, so a missing label stops the sequence
    // before any caption or value is written. The error is only logged; the pop-over still
    // appears, with whatever was filled in.
    QvError error = loadInternalNotifications();
    if (error == kQvNoError)
        error = checkUIProperties();
    if (error == kQvNoError)
        error = setTitles();
    if (error == kQvNoError)
        error = setup();
    if (error != kQvNoError)
        std::cout << "OffloadDetailsVC.viewWillAppear ended in " << error << std::endl;
}

void OffloadDetailsVC::viewWillDisappear()
{
    QvViewController::viewWillDisappear();
    // The row is dropped while hidden. fJobUUID stays, but isShowing answers false because the
    // flag is down.
    fIsDisplaying = false;
    fJobCell = nullptr;
    if (const QvError error = unloadInternalNotifications(); error != kQvNoError)
        std::cout << "OffloadDetailsVC.viewWillDisappear ended in " << error << std::endl;
}

void OffloadDetailsVC::handleOffloadDetailUpdates(const QvNotification& notification)
{
    // The error stays kQvNoJobRow unless the notification carries a JobCell under
    // kJobCellObjectKey. A missing key, a destroyed object or another type only logs it.
    QvError error = kQvNoJobRow;
    const auto entry = notification.userInfo.find(InfoKey::kJobCellObjectKey);
    JobCell* cell = nullptr;
    // The value is held as a QPointer<QObject>, so a row destroyed after posting reads as null
    // here. The pop-over takes whichever row arrives and leaves fJobUUID unchanged.
    if (entry != notification.userInfo.end())
        cell = dynamic_cast<JobCell*>(entry->second.value<QPointer<QObject>>().data());
    if (cell != nullptr) {
        fJobCell = cell;
        error = setup();
    }
    if (error != kQvNoError)
        std::cout << "Error handling offload details updates, " << error << std::endl;
}

QvError OffloadDetailsVC::checkUIProperties()
{
    for (QLabel* outlet :
         {fTitle,         fTimeStatusTitle,    fTimeStatus,   fTimeElapsedTitle,  fTimeElapsed,  fStatusTitle,
          fStatus,        fProgressTitle,      fProgress,     fBytesToReadTitle,  fBytesToRead,  fBytesReadTitle,
          fBytesRead,     fBytesToWriteTitle,  fBytesToWrite, fBytesWrittenTitle, fBytesWritten, fBytesToVerifyTitle,
          fBytesToVerify, fBytesVerifiedTitle, fBytesVerified})
        if (outlet == nullptr)
            return kQvNoView;
    return kQvNoError;
}

QvError OffloadDetailsVC::setup()
{
    if (!fJobCell)
        return kQvNoJobRow;
    QvError error = kQvNoError;
    // Without the font, setup returns its error before any field is written.
    const std::optional<QFont> font = FontStyle::named(QStringLiteral("Helvetica-Bold"), 19, &error);
    if (!font)
        return error;
    fTitle->setFont(*font);
    QvSetLabelText(fTitle, fJobCell->conflictJobIDText());
    // Why the job failed (where and the system's reason, the reports a drive lacks), or which
    // reports a passed job's drives lack and why, where no other text here says it; the code in
    // words when the row has no such text.
    const QvError jobError = fJobCell->jobError();
    // The row's own failure description comes first. Otherwise the error code's text is used, or
    // empty text when jobError is kQvNoError, which leaves the tool tip empty.
    const QString why =
        !fJobCell->failureDescription().isEmpty()
            ? fJobCell->failureDescription()
            : QString::fromStdString(jobError != kQvNoError ? QvErrorCodeText(jobError) : std::string());
    fStatus->setToolTip(QvPlainToolTip(why));
    // phase holds the status step's error for the final check. The warning step below runs only
    // when that step succeeded.
    QvError phase = setProgressAndStatusFields(fJobCell->statusCode());
    // A job that passed but whose closing steps failed (a drive without its reports): the health
    // says so, its tool tip what failed.
    if (phase == kQvNoError && fJobCell->statusCode() == kQvStatusFinished && !why.isEmpty()) {
        QString health;
        phase = QvLocalised("kVerifiedWithWarning", &health);
        if (phase == kQvNoError)
            QvSetLabelText(fStatus, health);
    }
    // Bytes and times are filled even when the phase step failed. Of phase, bytes and time, in
    // that order, the first error is returned.
    const QvError bytes = setByteData(fJobCell->bytesHandled());
    const QvError time = setTimeData();
    for (QvError result : {phase, bytes, time})
        if (result != kQvNoError)
            return result;
    return kQvNoError;
}

QvError OffloadDetailsVC::setTitles()
{
    const std::pair<QLabel*, const char*> captions[] = {
        {fTimeStatusTitle, "kTimeRemaining"},    {fTimeElapsedTitle, "kTimeElapsed"},
        {fProgressTitle, "kProgress"},           {fBytesToReadTitle, "kBytesToRead"},
        {fBytesReadTitle, "kBytesRead"},         {fBytesToWriteTitle, "kBytesToWrite"},
        {fBytesWrittenTitle, "kBytesWritten"},   {fBytesToVerifyTitle, "kBytesToVerify"},
        {fBytesVerifiedTitle, "kBytesVerified"}, {fStatusTitle, "Status"},
    };
    // Stops at the first key that fails to localise; captions later in the list keep their old
    // text.
    for (const auto& [caption, key] : captions) {
        QString text;
        if (const QvError error = QvLocalised(key, &text); error != kQvNoError)
            return error;
        QvSetLabelText(caption, text);
    }
    return kQvNoError;
}

QvError OffloadDetailsVC::setProgressAndStatusFields(std::optional<QvStatus> status)
{
    const Keys keys = KeysFor(status);
    QString progress;
    QString health;
    // Both texts are looked up before either label is set, so a failed lookup leaves both labels
    // unchanged.
    if (const QvError error = QvLocalised(keys.progress, &progress); error != kQvNoError)
        return error;
    if (const QvError error = QvLocalised(keys.status, &health); error != kQvNoError)
        return error;
    QvSetLabelText(fProgress, progress);
    QvSetLabelText(fStatus, health);
    return kQvNoError;
}

QvError OffloadDetailsVC::setByteData(const std::map<std::string, uint64_t>& counts)
{
    const std::pair<const char*, QLabel*> fields[] = {
        {"kBytesReadKey", fBytesRead},         {"kBytesToReadKey", fBytesToRead},
        {"kBytesWrittenKey", fBytesWritten},   {"kBytesToWriteKey", fBytesToWrite},
        {"kBytesVerifiedKey", fBytesVerified}, {"kBytesToVerifyKey", fBytesToVerify},
    };
    // A missing counter stops the loop with kQvOffloadDetailsCounterMissing. Fields earlier in
    // this order are already updated by then.
    for (const auto& [key, field] : fields) {
        const auto count = counts.find(key);
        if (count == counts.end())
            return kQvOffloadDetailsCounterMissing;
        QvError error = kQvNoError;
        // The raw count becomes a byte-size text; a conversion error stops the loop, like a
        // missing counter.
        const std::string text = QvStringGetByteConvertedNSString(count->second, &error);
        if (error != kQvNoError)
            return error;
        QvSetLabelText(field, QString::fromStdString(text));
    }
    return kQvNoError;
}

QvError OffloadDetailsVC::setTimeData()
{
    if (!fJobCell)
        return kQvNoJobRow;
    const std::optional<QvStatus> status = fJobCell->statusCode();
    // An ended job says how it ended; only one that passed is "Completed".
    const char* ended = status == kQvStatusFinished    ? "kCompleted"
                        : status == kQvStatusErrored   ? "kFailed"
                        : status == kQvStatusCancelled ? "kCancelled"
                                                       : nullptr;
    // A finished, errored or cancelled job shows its ending in the remaining-time field. Any other
    // status shows the row's own time-status text.
    QString remaining;
    if (ended != nullptr) {
        if (const QvError error = QvLocalised(ended, &remaining); error != kQvNoError)
            return error;
    } else {
        remaining = fJobCell->timeStatusText();
    }
    QvSetLabelText(fTimeStatus, remaining);
    const std::optional<std::string>& elapsed = fJobCell->elapsedTimeString();
    // A row with no elapsed time yet shows --:--:--.
    QvSetLabelText(fTimeElapsed, elapsed ? QString::fromStdString(*elapsed) : QStringLiteral("--:--:--"));
    return kQvNoError;
}
