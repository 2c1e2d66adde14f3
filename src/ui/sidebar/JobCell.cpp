// One row of the job list, filled from the job's minimal packet.

#include "ui/sidebar/JobCell.h"

#include "foundation/QvDateTime.h"
#include "jobcenter/common/FailureTexts.h"
#include "shell/AppDelegate.h"
#include "shell/ShellDeclarations.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/style/FontStyle.h"
#include "shell/style/QvAppearance.h"
#include "shell/style/QvFilter.h"
#include "shell/style/QvImages.h"
#include "ui/sidebar/JobBarValue.h"
#include "ui/sidebar/JobBusyBar.h"
#include "ui/sidebar/JobList.h"
#include "ui/sidebar/JobQuestionMark.h"
#include "ui/sidebar/JobWarningMark.h"
#include "ui/sidebar/OffloadDetailsVC.h"
#include "ui/sidebar/SidebarTexts.h"
#include "ui/sidebar/WarningsVC.h"
#include "ui/toolkit/PlainToolTip.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/UiErrors.h"

#include <QLabel>
#include <QProgressBar>
#include <QThread>

namespace {

// The back end's stored form of a time stamp. It is parsed for the elapsed time and converted to
// the shown end date.
constexpr const char* kDateFormat = "%Y-%m-%d %H:%M:%S";
constexpr const char* kEndDateShownFormat = "%m/%d/%Y";
// Shown in the time label for any status that has neither a time remaining nor an end date.
constexpr const char* kNoTimeText = "--:--:--";
constexpr const char* kTimeStampFrame = "kJobTimeStampFrameType";
constexpr const char* kStatusAvailableImage = "StatusAvailable";
constexpr const char* kStatusUnavailableImage = "StatusUnavailable";
// An errored job with this job error reads as cancelled, both in its phase text and in its
// outcome.
constexpr QvStatus kErrorCodeCancelled = 249;
// Used both as the translation key and as the text shown when there is no translation.
constexpr const char* kWaitingForAnswerKey = "kWaitingForNamingConflictAnswer";

// The payload keys of "kBytesHandleFrameType", in the order they are read.
constexpr const char* kByteCounterKeys[] = {"kBytesReadKey",    "kBytesToReadKey",   "kBytesWrittenKey",
                                            "kBytesToWriteKey", "kBytesVerifiedKey", "kBytesToVerifyKey"};

// An absent status matches nothing, so every status test on a row with no status is false.
bool IsOneOf(const std::optional<QvStatus>& status, std::initializer_list<QvStatus> statuses)
{
    if (!status)
        return false;
    for (QvStatus candidate : statuses)
        if (*status == candidate)
            return true;
    return false;
}

bool HasEnded(const std::optional<QvStatus>& status)
{
    return IsOneOf(status, {kQvStatusFinished, kQvStatusErrored, kQvStatusCancelled});
}

// The phase text's key by status; none for status 6, absent or above 15. A job that ended errored
// because the user cancelled it (the offload cancelled in a naming conflict's answer) reads as
// cancelled, as its outcome does.
const char* PhaseKey(const std::optional<QvStatus>& status, QvError jobError)
{
    if (!status)
        return nullptr;
    switch (*status) {
    case kQvStatusNew:
    case kQvStatusPreparing:
        return "kPreparing";
    case kQvStatusFinished:
        return "kJobStatusSuccess";
    case kQvStatusErrored:
        return jobError == kErrorCodeCancelled ? "kCancelled" : "kJobStatusErrored";
    case kQvStatusCancelled:
        return "kCancelled";
    case kQvStatusCopying:
        return "kCopyingFiles";
    case kQvStatusVerifying:
        return "kVerifyingFiles";
    case kQvStatusReports:
        return "kGeneratingReports";
    case kQvStatusWaiting:
        return "kWaiting";
    case kQvStatusCleaningUp:
        return "kCleaningUp";
    case kQvStatusSourceChanges:
        return "kCheckingSourcesForChanges";
    case kQvStatusSourceIntegrity:
        return "kSourceIntegrity";
    case kQvStatusMetadata:
        return "kGeneratingMetadataAndThumbnails";
    case kQvStatusArchiving:
    case kQvStatusArchivingAfterError:
        return "kArchiving";
    // No key: setFullDescription then shows an empty phase, with only the elapsed time for a
    // running job.
    default:
        return nullptr;
    }
}

// The "Data" of a time-stamp payload as text; `code` when it is missing or no text.
QvError PayloadText(const QvPlistValue& payload, QvError code, std::string* text)
{
    // The payload must be a dictionary whose "Data" is a string; an integer Data also yields
    // `code`.
    const QvPlistValue* data = payload.isDictionary() ? payload.dictionary()->find("Data") : nullptr;
    if (data == nullptr || !data->isString())
        return code;
    *text = *data->string();
    return kQvNoError;
}

// The range and value are set only when they differ. For example, 2,500 of 10,000 bytes written
// gives QvJobBarValue 2500 of 10,000.
void SetBar(QProgressBar* bar, int value)
{
    if (bar->minimum() != 0 || bar->maximum() != kQvJobBarRange)
        bar->setRange(0, kQvJobBarRange);
    if (bar->value() != value)
        bar->setValue(value);
}

// With no filters this returns kQvNoColour and leaves the bar alone. Otherwise the appearance's
// palette is used, with only its highlight run through the filters, and it is set only if it
// differs from the bar's palette.
[[nodiscard]] QvError ApplyBarLook(QProgressBar* bar, const QvNamedAppearance& appearance,
                                   const std::optional<std::vector<QvImageFilter>>& filters)
{
    if (!filters)
        return kQvNoColour;
    QPalette palette = appearance.palette();
    palette.setColor(QPalette::Highlight, QvApplyFilters(filters, palette.color(QPalette::Highlight)));
    if (bar->palette() != palette)
        bar->setPalette(palette);
    return kQvNoError;
}

// Two absent colours are equal and one absent colour is unequal; otherwise the underlying colour
// values are compared.
bool SameColour(const std::optional<QvColor>& first, const std::optional<QvColor>& second)
{
    if (!first || !second)
        return !first && !second;
    return first->nsColor == second->nsColor;
}

void ApplyFont(QWidget* widget, const QFont& font)
{
    if (widget->font() != font)
        widget->setFont(font);
}

} // namespace

// Shared by all rows: the last enter or exit on any row sets it.
bool JobCell::fIsHovering = false;

// fClock gives "now" for a running job's elapsed time; a row with no clock falls back to the
// current time.
JobCell::JobCell(JobList* list, QWidget* parent)
    : SidebarCell(parent), fClock(QvDateTimeGetCurrentTime), fStatusCode(std::nullopt), fList(list)
{
    setObjectName(QString::fromLatin1(kNibID));
    buildOutlets();
}

void JobCell::buildOutlets()
{
    fView = new QvView(this);
    fView->setObjectName(QStringLiteral("fView"));
    // The inner view lets mouse events through, so hover and clicks reach the cell itself.
    fView->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto label = [this](const char* name) {
        auto* made = new QLabel(fView);
        made->setObjectName(QLatin1String(name));
        // Plain text, so job IDs and failure texts are never read as rich text.
        made->setTextFormat(Qt::PlainText);
        made->setTextInteractionFlags(Qt::NoTextInteraction);
        return made;
    };
    fID = label("fID");
    fID->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    fTimeStatus = label("fTimeStatus");
    fTimeStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fBriefDescription = label("fBriefDescription");
    fFullDescription = label("fFullDescription");
    fFullDescription->hide();
    fStatus = label("fStatus");
    fStatus->setScaledContents(true);
    fStatus->hide();
    fBriefDescription->hide();
    // Beside "Passed" for a job whose closing steps failed; the row's tool tip says what failed.
    fWarningMark = new JobWarningMark(fView);
    fWarningMark->setObjectName(QStringLiteral("fWarningMark"));
    fWarningMark->hide();
    // Under the busy bar while the job waits for a naming-conflict answer.
    fQuestionMark = new JobQuestionMark(fView);
    fQuestionMark->setObjectName(QStringLiteral("fQuestionMark"));
    QString waiting = QString::fromLatin1(kWaitingForAnswerKey);
    (void)QvLocalised(kWaitingForAnswerKey, &waiting); // without a translation the key shows
    fQuestionMark->setText(waiting);
    fQuestionMark->hide();
    auto bar = [this](const char* name) {
        auto* made = new QProgressBar(fView);
        made->setObjectName(QLatin1String(name));
        made->setTextVisible(false);
        // Same range as QvJobBarValue, so its results need no scaling.
        made->setRange(0, kQvJobBarRange);
        made->setValue(0);
        made->hide();
        return made;
    };
    fProgress = bar("fProgress");
    fVerificationProgress = bar("fVerificationProgress");
    // The busy look; its stripe moves when the list asks.
    fIndeterminateProgress = new JobBusyBar(fView);
    fIndeterminateProgress->setObjectName(QStringLiteral("fIndeterminateProgress"));
    fIndeterminateProgress->hide();
    // Starts 240 wide at rest height; placeOutlets lays the outlets out for that size, and again
    // on each resize.
    resize(240, kRestHeight);
    placeOutlets();
}

void JobCell::placeOutlets()
{
    // The width is at least 40 and the inner width leaves 8 px on each side. At 240 wide: inner is
    // 224, the ID is 132 wide, and the time label starts at x 142.
    const int width = std::max(this->width(), 40);
    const int inner = width - 16;
    fView->setGeometry(0, 0, width, height());
    fID->setGeometry(8, 6, std::max(1, inner - 92), 22);
    fTimeStatus->setGeometry(width - 8 - 90, 8, 90, 18);
    for (QProgressBar* bar : {fProgress, fVerificationProgress, fIndeterminateProgress})
        bar->setGeometry(8, 34, inner, 8);
    fStatus->setGeometry(8, 32, 12, 12);
    fBriefDescription->setGeometry(26, 30, std::max(1, inner - 18), 16);
    // Below the question's room while the job waits for an answer.
    fFullDescription->setGeometry(8, 66 + (fInWarningState ? kQuestionRoom : 0), inner, 20);
    fQuestionMark->setGeometry(8, 46, inner, 16);
    placeWarningMark();
}

void JobCell::placeWarningMark()
{
    // Right after the outcome's words, in their font.
    const QRect text = fBriefDescription->geometry();
    const int advance = fBriefDescription->fontMetrics().horizontalAdvance(fBriefDescription->text());
    // The mark goes 5 px after the text, but no further than 13 px before the label's right edge
    // and never left of the label. At label left 26, right 231 and a text advance of 40, x is
    // min(71, 218) = 71.
    const int x = std::min(text.left() + advance + 5, std::max(text.left(), text.right() - 13));
    fWarningMark->setGeometry(x, 31, 14, 14);
}

void JobCell::resizeEvent(QResizeEvent* event)
{
    SidebarCell::resizeEvent(event);
    placeOutlets();
}

void JobCell::setShown(QWidget* widget, bool shown)
{
    // Compares explicit visibility with the parent, so setVisible runs only on a change, even for
    // a row that is not on screen.
    if (widget != nullptr && widget->isVisibleTo(widget->parentWidget()) != shown)
        widget->setVisible(shown);
}

// ---- Set-up ----

QvError JobCell::setup()
{
    // A row just made starts outside; a reused row keeps the hover state its widget still has.
    if (!setTrackingArea(QRect(0, 0, width(), height())))
        return kQvCannotBeHandled;
    // The steps run in order: outlets, data, texts, colour, font. Each stops at its first failure,
    // so the later steps keep what the previous set-up left.
    if (const QvError error = checkUIProperties(); error != kQvNoError)
        return error;
    if (const QvError error = extractData(); error != kQvNoError)
        return error;
    if (const QvError error = setupNecessaryOutlets(); error != kQvNoError)
        return error;
    if (const QvError error = setColor(); error != kQvNoError)
        return error;
    // The font's error is returned only after the warning mark is placed again, since a new font
    // changes the outcome text's width.
    const QvError fontError = setFont();
    placeWarningMark();
    return fontError;
}

QvError JobCell::checkUIProperties()
{
    // The warning and question marks are not checked here.
    for (QWidget* outlet :
         std::initializer_list<QWidget*>{fView, fID, fBriefDescription, fFullDescription, fTimeStatus, fStatus,
                                         fProgress, fVerificationProgress, fIndeterminateProgress})
        if (outlet == nullptr)
            return kQvNoView;
    return kQvNoError;
}

QvError JobCell::extractData()
{
    QvError error = kQvNoError;
    // The elapsed time comes first, so any time-stamp failure stops before the byte counts are
    // read.
    fElapsedTimeString = elapsedJobRunTimeString(&error);
    if (error != kQvNoError)
        return error;
    // All six counters must be present. At the first one missing, its error is returned and the
    // counts read before it stay stored.
    for (const char* key : kByteCounterKeys) {
        const std::optional<uint64_t> count = GetULongLongData(fData, "kBytesHandleFrameType", key, &error);
        if (!count)
            return error;
        fBytesHandledDict[key] = *count;
    }
    // The job error is required; a row without it stops here.
    const std::optional<int32_t> jobError = GetIntData(fData, "kErrorCodeFrameType", "kErrorCodeKey", &error);
    if (!jobError)
        return error;
    fJobError = *jobError;
    // The failure description is optional: its lookup error is dropped, and an absent description
    // becomes empty, which clears the tool tip.
    QvError absent = kQvNoError;
    const std::optional<std::string> why = GetStringData(fData, "kErrorCodeFrameType", kFailureDescriptionKey, &absent);
    const QString description = why ? QString::fromStdString(*why) : QString();
    // The tool tip is rebuilt only when the text changed.
    if (description != fFailureDescription) {
        fFailureDescription = description;
        setToolTip(QvPlainToolTip(description));
    }
    return kQvNoError;
}

QvError JobCell::setupNecessaryOutlets()
{
    if (const QvError error = setJobID(); error != kQvNoError)
        return error;
    QvError error = kQvNoError;
    std::optional<std::string> uuid = GetStringData(fData, "kUUIDFrameType", "kUUIDKey", &error);
    if (!uuid)
        return error;
    // The UUID property changes only with a new UUID.
    if (fUUID != uuid) {
        fUUID = std::move(uuid);
        setProperty(kUUIDProperty, QString::fromStdString(*fUUID));
    }
    // The status comes first: the bars, the phase text and the time label all read fStatusCode.
    for (QvError (JobCell::*step)() :
         {&JobCell::setStatusCode, &JobCell::setProgress, &JobCell::setFullDescription, &JobCell::setTimeStatusString})
        if (const QvError stepError = (this->*step)(); stepError != kQvNoError)
            return stepError;
    // The open offload details follow their job's row.
    if (OffloadDetailsVC::isShowing(fUUID))
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->sendOffloadData(this);
    return kQvNoError;
}

QvError JobCell::setJobID()
{
    if (fID == nullptr)
        return kQvNoView;
    QvError error = kQvNoError;
    const std::optional<std::string> jobID = GetStringData(fData, "kJobIDFrameType", "kJobIDKey", &error);
    if (!jobID)
        return error;
    QvSetLabelText(fID, QString::fromStdString(*jobID));
    return kQvNoError;
}

QvError JobCell::setStatusCode()
{
    // The status needs an array whose first payload holds an integer "Data" of data type 4. A
    // value outside 32 bits is treated as missing. On any failure fStatusCode keeps its previous
    // value.
    const QvPlistValue* frame = fData.isDictionary() ? fData.dictionary()->find("kStatusCodeFrameType") : nullptr;
    if (frame == nullptr || !frame->isArray() || frame->array()->empty())
        return kQvValueMissing;
    const QvPlistValue& payload = frame->array()->at(0);
    const QvPlistValue* data = payload.isDictionary() ? payload.dictionary()->find("Data") : nullptr;
    if (data == nullptr || !data->isInteger())
        return kQvValueMissing;
    QvError error = kQvNoError;
    const std::optional<uint32_t> type = GetDataType(payload, &error);
    if (!type)
        return error;
    if (*type != 4)
        return kQvBadDataType;
    const std::optional<int64_t> value = data->int64();
    if (!value || *value < INT32_MIN || *value > INT32_MAX)
        return kQvValueMissing;
    fStatusCode.set(static_cast<QvStatus>(*value));
    return kQvNoError;
}

// ---- Bars and outcome ----

QvError JobCell::setProgress()
{
    // The outcome icon and text are hidden first. The warning mark is hidden unless the job has
    // ended, where setupFinalDetails decides it.
    const std::optional<QvStatus> status = fStatusCode.get();
    setShown(fStatus, false);
    setShown(fBriefDescription, false);
    if (!HasEnded(status))
        setShown(fWarningMark, false);
    QvError result = kQvNoError;
    if (HasEnded(status)) {
        result = setupFinalDetails();
    } else if (IsOneOf(status, {kQvStatusCopying})) {
        // All six counters were stored by extractData, so these lookups find real counts.
        SetBar(fProgress, QvJobBarValue(fBytesHandledDict["kBytesWrittenKey"], fBytesHandledDict["kBytesToWriteKey"]));
    } else if (IsOneOf(status, {kQvStatusVerifying, kQvStatusSourceIntegrity})) {
        SetBar(fVerificationProgress,
               QvJobBarValue(fBytesHandledDict["kBytesVerifiedKey"], fBytesHandledDict["kBytesToVerifyKey"]));
    } else if (!IsOneOf(status, {0, 3, 7, 8, 9, 10, 12, 13, 14})) {
        DLog("Unhandled status code ", status ? std::to_string(*status) : std::string("(Unkown)"));
        return kQvUnknownStatus;
    }
    // While the job waits for an answer only the busy bar shows, with the mark that says so.
    setShown(fQuestionMark, fInWarningState);
    if (fInWarningState) {
        setShown(fProgress, false);
        setShown(fVerificationProgress, false);
        setShown(fIndeterminateProgress, true);
    } else {
        setShown(fProgress, IsOneOf(status, {kQvStatusCopying}));
        setShown(fVerificationProgress, IsOneOf(status, {kQvStatusVerifying, kQvStatusSourceIntegrity}));
        setShown(fIndeterminateProgress, IsOneOf(status, {0, 3, 7, 8, 9, 10, 12, 13, 14}));
    }
    return result;
}

QvError JobCell::setupFinalDetails()
{
    const std::optional<QvStatus> status = fStatusCode.get();
    const char* image = nullptr;
    const char* key = nullptr;
    if (IsOneOf(status, {kQvStatusFinished})) {
        image = kStatusAvailableImage;
        key = "kJobPassed";
    } else if (IsOneOf(status, {kQvStatusErrored})) {
        image = kStatusUnavailableImage;
        // The cancel job error turns an errored job's "Failed" into "Cancelled"; its icon stays
        // the unavailable one.
        key = fJobError == kErrorCodeCancelled ? "kCancelled" : "kJobFailed";
    } else if (IsOneOf(status, {kQvStatusCancelled})) {
        image = kStatusUnavailableImage;
        key = "kCancelled";
    }
    // A job that passed but whose closing steps failed (a drive without its reports) says so beside
    // "Passed"; its words are the row's tool tip.
    setShown(fWarningMark, image != nullptr && IsOneOf(status, {kQvStatusFinished}) && !fFailureDescription.isEmpty());
    // image stays null for any status other than the three ended ones.
    if (image == nullptr) {
        setShown(fStatus, false);
        setShown(fBriefDescription, false);
        return kQvNoError;
    }
    setShown(fStatus, true);
    setShown(fBriefDescription, true);
    QString text;
    // An untranslated outcome returns here, with the icon and text labels already shown but still
    // holding their old contents.
    if (const QvError error = QvLocalised(key, &text); error != kQvNoError)
        return error;
    QvError imageError = kQvNoError;
    const QString imageName = QLatin1String(image);
    // The pixmap is loaded only when its name changes; the name is kept in the "imageName"
    // property.
    if (fStatus->property("imageName").toString() != imageName) {
        const QPixmap pixmap = QvImages::named(imageName, &imageError);
        if (pixmap.isNull())
            return kQvNoView;
        fStatus->setPixmap(pixmap);
        fStatus->setProperty("imageName", imageName);
    }
    QvSetLabelText(fBriefDescription, text);
    // The outcome's width changed, so the mark follows it.
    placeWarningMark();
    return kQvNoError;
}

// ---- Texts ----

QvError JobCell::setFullDescription()
{
    if (fFullDescription == nullptr)
        return kQvNoView;
    const std::optional<QvStatus> status = fStatusCode.get();
    QString text;
    // With no phase key the text stays empty; an untranslated phase returns before the label
    // changes.
    if (const char* key = PhaseKey(status, fJobError))
        if (const QvError error = QvLocalised(key, &text); error != kQvNoError)
            return error;
    // A running job reads "[elapsed] phase"; an ended job shows the phase alone.
    if (fElapsedTimeString && !HasEnded(status))
        text = QStringLiteral("[%1] %2").arg(QString::fromStdString(*fElapsedTimeString), text);
    QvSetLabelText(fFullDescription, text);
    // Shown only while the row is hovered (setHover).
    return kQvNoError;
}

QvError JobCell::setTimeStatusString()
{
    if (fTimeStatus == nullptr)
        return kQvNoView;
    const std::optional<QvStatus> status = fStatusCode.get();
    std::string text;
    QvError error = kQvNoError;
    // These statuses need a "kTimeRemainingKey" payload. Without one the error is
    // kQvJobCellNoTimeRemaining, and the sweep's own errors come first.
    if (IsOneOf(status, {0, 3, 4, 5, 7, 9, 10, 11, 12, 13, 14})) {
        bool found = false;
        error = sweepTimeStampFrame([&](const std::string& key, const QvPlistValue& payload) {
            if (key != "kTimeRemainingKey")
                return kQvNoError;
            found = true;
            return PayloadText(payload, kQvJobCellNoTimeRemaining, &text);
        });
        if (error == kQvNoError && !found)
            error = kQvJobCellNoTimeRemaining;
    } else if (HasEnded(status)) {
        bool found = false;
        error = sweepTimeStampFrame([&](const std::string& key, const QvPlistValue& payload) {
            if (key != "kJobEndDateKey")
                return kQvNoError;
            found = true;
            return PayloadText(payload, kQvJobCellNoEndDate, &text);
        });
        if (error == kQvNoError && !found)
            error = kQvJobCellNoEndDate;
        if (error == kQvNoError)
            error = QvDateTimeReformatDateNSString(&text, kDateFormat, kEndDateShownFormat);
    } else {
        // Any other status, including an absent one, shows the placeholder.
        text = kNoTimeText;
    }
    // On any error the label keeps its previous text.
    if (error != kQvNoError)
        return error;
    QvSetLabelText(fTimeStatus, QString::fromStdString(text));
    return kQvNoError;
}

QvError JobCell::sweepTimeStampFrame(const TimeStampVisitor& visit) const
{
    // A missing frame or a frame that is not an array gives kQvJobCellNoTimeStamps. An empty array
    // gives no error and no visits.
    const QvPlistValue* frame = fData.isDictionary() ? fData.dictionary()->find(kTimeStampFrame) : nullptr;
    if (frame == nullptr)
        return kQvJobCellNoTimeStamps;
    if (!frame->isArray())
        return kQvJobCellNoTimeStamps;
    QvError result = kQvNoError;
    for (const QvPlistValue& payload : *frame->array()) {
        const QvPlistValue* key = payload.isDictionary() ? payload.dictionary()->find("Key") : nullptr;
        // Every payload needs a string "Key", even the ones the visitor ignores.
        if (key == nullptr || !key->isString())
            return kQvNoKey;
        result = visit(*key->string(), payload);
        // The sweep stops at the first payload the visitor rejects.
        if (result != kQvNoError)
            return result;
    }
    return result;
}

std::optional<std::string> JobCell::elapsedJobRunTimeString(QvError* error) const
{
    std::optional<std::string> start;
    std::optional<std::string> end;
    const QvError sweepError = sweepTimeStampFrame([&](const std::string& key, const QvPlistValue& payload) {
        // A later payload with the same key overwrites an earlier one.
        std::optional<std::string>* slot = key == "kJobStartDateKey" ? &start
                                           : key == "kJobEndDateKey" ? &end
                                                                     : nullptr;
        if (slot == nullptr)
            return kQvNoError;
        std::string text;
        const QvError code = PayloadText(payload, kQvJobCellDateNotText, &text);
        if (code == kQvNoError)
            *slot = std::move(text);
        return code;
    });
    // `error` receives the sweep's code. A missing start date gives no elapsed time and no error,
    // so the phase text shows no bracket.
    QvErrorSet(error, sweepError);
    if (sweepError != kQvNoError || !start)
        return std::nullopt;
    QvError code = kQvNoError;
    // A job with no end date is still running: its end is "now" from the clock, written in the
    // stored form.
    if (!end) {
        end = QvDateTimeGetNSStringForTime(kDateFormat, &code, fClock ? fClock() : QvDateTimeGetCurrentTime());
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return std::nullopt;
        }
    }
    std::string interval = QvDateTimeCreateTimeIntervalNSStringWithDateNSStrings(*start, *end, kDateFormat, &code);
    QvErrorSet(error, code);
    if (code != kQvNoError)
        return std::nullopt;
    return interval;
}

// ---- Look ----

QvError JobCell::setColor()
{
    // The colour shown before the base class resets it. The row is repainted only if the final
    // colour differs from it.
    const std::optional<QvColor> shown = fEffectiveBackgroundColor;
    if (const QvError error = SidebarCell::setColor(); error != kQvNoError)
        return error;
    // A selected or hovered row keeps its look through a reload; painted again only when the
    // colour changed (an appearance change).
    if (fIsSelected)
        fEffectiveBackgroundColor = fSelectedColor;
    else if (fIsEntered && !fWillDisappear)
        fEffectiveBackgroundColor = fHoverColor;
    if (!SameColour(shown, fEffectiveBackgroundColor))
        update();
    // The three bars share one appearance, and each has its own highlight filter.
    const std::optional<QvNamedAppearance> appearance = QvNamedAppearance::named(QStringLiteral("VibrantLight"));
    if (!appearance)
        return kQvNoAppearance;
    if (const QvError error = ApplyBarLook(fProgress, *appearance, QvFilter::copyProgress()); error != kQvNoError)
        return error;
    if (const QvError error = ApplyBarLook(fVerificationProgress, *appearance, QvFilter::verifyProgress());
        error != kQvNoError)
        return error;
    if (const QvError error = ApplyBarLook(fIndeterminateProgress, *appearance, QvFilter::reportProgress());
        error != kQvNoError)
        return error;
    for (QLabel* text : {fFullDescription, fBriefDescription, fTimeStatus})
        if (text == nullptr)
            return kQvNoView;
    // One fixed colour for the phase, outcome and time texts.
    const QColor detail(148, 173, 206);
    for (QLabel* text : {fFullDescription, fBriefDescription, fTimeStatus})
        QvSetTextColour(text, detail);
    if (fID == nullptr)
        return kQvNoView;
    QvSetTextColour(fID, Qt::white);
    // The question mark is made in buildOutlets and not null-checked here.
    QvSetTextColour(fQuestionMark, Qt::white);
    return kQvNoError;
}

QvError JobCell::setFont()
{
    // The fonts never change while the program runs: made once per row.
    if (fFontsSet)
        return kQvNoError;
    QvError error = kQvNoError;
    const std::optional<QFont> small = FontStyle::named(QStringLiteral("Helvetica"), 10, &error);
    if (!small)
        return error;
    const std::optional<QFont> large = FontStyle::named(QStringLiteral("Helvetica"), 15, &error);
    if (!large)
        return error;
    for (QWidget* text :
         std::initializer_list<QWidget*>{fTimeStatus, fBriefDescription, fFullDescription, fQuestionMark})
        ApplyFont(text, *small);
    ApplyFont(fID, *large);
    // Set only after both fonts are applied, so a failed font lookup is tried again on the next
    // set-up.
    fFontsSet = true;
    return kQvNoError;
}

// ---- Hover ----

void JobCell::mouseEntered()
{
    // Paired flags make repeated enter events do nothing. A disappearing row records the entry but
    // changes neither the hover state nor the height.
    if (fIsEntered)
        return;
    fIsEntered = true;
    if (fWillDisappear)
        return;
    fIsHovering = true;
    // The list is told to update this row's height, since a hovered row is taller.
    if (fList && fUUID)
        fList->updateHeightForJob(QString::fromStdString(*fUUID));
    fIsExited = false;
    setHover(true);
}

void JobCell::mouseExited()
{
    if (fIsExited)
        return;
    fIsExited = true;
    if (fWillDisappear)
        return;
    fIsHovering = false;
    if (fList && fUUID)
        fList->updateHeightForJob(QString::fromStdString(*fUUID));
    fIsEntered = false;
    setHover(false);
}

void JobCell::setHover(bool hovered)
{
    // The hover area grows with the hovered height, plus the question room when there is one.
    setTrackingArea(QRect(0, 0, width(), heightFor(hovered)));
    setShown(fFullDescription, hovered);
    // A selected row keeps its selected colour while it is hovered.
    if (!fIsSelected) {
        const std::optional<QvColor>& wanted = hovered ? fHoverColor : fBackgroundColor;
        if (!SameColour(fEffectiveBackgroundColor, wanted)) {
            fEffectiveBackgroundColor = wanted;
            update();
        }
    }
}

bool JobCell::canBeRemovedFromJobList() const
{
    return HasEnded(fStatusCode.get());
}

bool JobCell::canViewJobInfo() const
{
    // An absent status matches none of the three, so such a row allows job info.
    return !IsOneOf(fStatusCode.get(), {kQvStatusNew, kQvStatusPreparing, kQvStatusWaiting});
}

QString JobCell::timeStatusText() const
{
    return fTimeStatus != nullptr ? fTimeStatus->text() : QString();
}

void JobCell::enterWarningState()
{
    // setProgress runs again so that only the busy bar and the question mark show. placeOutlets
    // moves the phase text below the room, and the list then lays its rows out again.
    fInWarningState = true;
    // The bars are cosmetic: a failure here never changes the answer.
    (void)setProgress();
    placeOutlets();
    if (fList)
        fList->rowHeightsChanged();
}

void JobCell::leaveWarningState()
{
    fInWarningState = false;
    (void)setProgress(); // cosmetic, as above
    placeOutlets();
    if (fList)
        fList->rowHeightsChanged();
}

int JobCell::heightFor(bool hovered) const
{
    // At rest and waiting for an answer, the height is kRestHeight + kQuestionRoom; hovered,
    // kHoverHeight takes the place of kRestHeight.
    return (hovered ? kHoverHeight : kRestHeight) + (fInWarningState ? kQuestionRoom : 0);
}

QRect JobCell::questionRoom() const
{
    // The room lies just below the rest height, across the row's full width (at least 40); outside
    // the warning state it is empty.
    return fInWarningState ? QRect(0, kRestHeight, std::max(width(), 40), kQuestionRoom) : QRect();
}

void JobCell::showConflictPopover(QvPopover* popover)
{
    if (popover == nullptr)
        return;
    const QRect room = questionRoom();
    // Only a WarningsVC content, shown while there is a room, is anchored in the room; any other
    // popover shows beside the whole row.
    if (dynamic_cast<WarningsVC*>(popover->contentViewController()) == nullptr || room.isEmpty()) {
        popover->showRelativeTo(rect(), this, 2);
        return;
    }
    // Left of a line at the room's right end: the button ends there, in the middle of the room.
    popover->showRelativeTo(QRect(room.right() - 8, room.top(), 1, room.height()), this, 0);
}

bool JobCell::showsBusyBar() const
{
    // Explicit visibility within the row, which is true even for a row outside the view.
    return fIndeterminateProgress->isVisibleTo(this);
}

void JobCell::advanceBusyBar()
{
    // A repaint only: the stripe's position comes from the clock on each paint.
    fIndeterminateProgress->update();
}
