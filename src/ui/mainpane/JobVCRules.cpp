// The job page's option rules: which rows of the checksums-and-reports stack are enabled and which
// values they force, how the options reach the job template, and the report checks.

#include "ui/mainpane/JobVC.h"

#include "foundation/QvFileSystem.h"
#include "foundation/QvString.h"
#include "shell/ShellDeclarations.h"
#include "shell/ShellLinks.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/InterfaceRequests.h"
#include "shell/style/FontStyle.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/QvPopUpButton.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTimer>

namespace {

// Alert types passed to alert(): the standard alert carries the failing code, while the report
// alerts here are raised with code 0.
constexpr int kQvAlertTypeStandard = -1;
constexpr int kQvAlertTypeReportNameLength = 9;
constexpr int kQvAlertTypeReportExportPath = 14;
constexpr int kQvAlertTypeReportPathMissing = 31;

// The template keeps the custom report name in 50 bytes with its terminator.
constexpr size_t kReportNameLimitBytes = 50;

// These are the rawFrameType values of the stacks' sets, which the rules below match against.
constexpr const char* kJobFrameType = "kJobFrameType";
constexpr const char* kChecksumsAndReportsFrameType = "kChecksumsAndReportsFrameType";
constexpr const char* kSaveReportKey = "kSaveReportToReportFoldersKey_fix3";

// 0 for a report name the template can keep; 2116 for none, 2117 for one too long.
[[nodiscard]] QvError ReportNameError(const QvPlistValue& value)
{
    // A missing or non-string value counts as no name. For example, 49 ASCII bytes fit; 50 do not,
    // because with the terminator they would need 51.
    if (!value.isString())
        return kQvNoReportName;
    // Bytes, not letters: twenty three-byte letters would not fit the template's field.
    return value.string()->size() >= kReportNameLimitBytes ? kQvReportNameTooLong : 0;
}

// These rows are disabled when "kReportFormatKey" reads 0 (see canInfoItemBeEnabled).
bool IsReportRow(const std::string& key)
{
    return key == "kReportTypeKey" || key == "kReportNotesKey" || key == "kReportCustomNameKey" ||
           key == kSaveReportKey || key == "kOnlyWriteVideoFilesInReportKey";
}

} // namespace

// Asked by the stack for each row. Besides enabling or disabling, it may relabel a row or force
// its value. A forced value only sets fTemplateDataNeedsToBeSent, and
// canInfoItemBeEnabledDidFinish writes it once after all the rows are asked.
std::optional<bool> JobVC::canInfoItemBeEnabled(InfoStack* /*stack*/, InfoSet* set, InfoItem* item, QvError* error)
{
    QvErrorSet(error, 0);
    // A row it cannot place, because the set, the item or a name is missing, stays enabled.
    if (set == nullptr || item == nullptr || !set->rawFrameType() || !item->rawName())
        return true;
    const std::string& frame = *set->rawFrameType();
    const std::string& key = *item->rawName();
    if (frame == kJobFrameType) {
        if (key == "kJobIDKey" && item->nameLabel() != nullptr) {
            QvError fontError = 0;
            // A missing font is reported as kQvFormNoFont, but the row stays enabled with its old
            // font.
            const std::optional<QFont> font = FontStyle::named(QStringLiteral("Helvetica-Bold"), 18, &fontError);
            if (!font)
                QvErrorSet(error, kQvFormNoFont);
            else
                item->nameLabel()->setFont(*font);
        }
        return true;
    }
    if (frame != kChecksumsAndReportsFrameType)
        return true;

    // The values the rows hold now; a value that cannot be read leaves the row enabled.
    bool readFailed = false;
    // Reads an int from the set's current information. The first failure sets readFailed and
    // records the error, and the row is then left enabled.
    auto value = [&](const char* payloadKey) -> int32_t {
        QvError readError = 0;
        const std::optional<int32_t> read = GetIntData(set->information(), payloadKey, &readError);
        if (!read) {
            readFailed = true;
            QvErrorSet(error, readError != 0 ? readError : kQvValueMissing);
            return 0;
        }
        return *read;
    };
    // A shown job's options are what it ran with: its page never changes a value.
    const bool mayForce = !set->isReadOnly() && !showsExistingJob();

    // Only relabelled: verification 1 shows the source-only label. The row is always enabled, and
    // a failed translation leaves the label as it was.
    if (key == "kChecksumTypeKey") {
        const int32_t verification = value("kVerificationTypeKey");
        if (readFailed)
            return true;
        const char* nameKey = verification == 1 ? "kChecksumTypeSourceOnly" : "kChecksumTypeKey";
        QString name;
        if (const QvError untranslated = QvLocalised(nameKey, &name); untranslated != kQvNoError)
            QvErrorSet(error, untranslated);
        else if (item->nameLabel() != nullptr)
            item->nameLabel()->setText(name);
        return true;
    }
    if (key == "kChecksumStorageOptionsKey") {
        const int32_t verification = value("kVerificationTypeKey");
        // Enabled only when "kVerificationTypeKey" reads 0, or when it cannot be read.
        return readFailed || verification == 0;
    }
    // Enabled when thumbnails are on, the format is 1 and the type is 0. For example, format 1,
    // type 0 and thumbnails 0 disable it, and a checked switch is turned off on a new job.
    if (key == "kThumbnailForFirstFrameKey") {
        const int32_t thumbnails = value("kThumbnailOptionsKey");
        // Later reads are skipped after a failure, so the error keeps the first failing key.
        const int32_t format = readFailed ? 0 : value("kReportFormatKey");
        const int32_t type = readFailed ? 0 : value("kReportTypeKey");
        if (readFailed)
            return true;
        const bool enabled = thumbnails != 0 && format == 1 && type == 0;
        if (!enabled && mayForce && item->switchControl() != nullptr && item->switchControl()->isChecked()) {
            item->switchControl()->setChecked(false);
            // The payload is updated too, because gatherData reads payloads, not the switch.
            item->updatePayloadWithCurrentSwitchState();
            fTemplateDataNeedsToBeSent = true;
        }
        return enabled;
    }
    if (key == "kThumbnailOptionsKey") {
        // Enabled only for format 1 and type 0; otherwise the choice is forced to no thumbnails,
        // which in turn disables the first-frame row.
        const int32_t format = value("kReportFormatKey");
        const int32_t type = readFailed ? 0 : value("kReportTypeKey");
        if (readFailed)
            return true;
        const bool enabled = format == 1 && type == 0;
        // Index 1 is the first choice (the heading is index 0): no thumbnails.
        if (!enabled && mayForce && item->choices() != nullptr && item->choices()->currentIndex() != 1) {
            item->choices()->setCurrentIndex(1);
            item->updatePayloadWithCurrentChosenItem();
            fTemplateDataNeedsToBeSent = true;
        }
        return enabled;
    }
    if (IsReportRow(key)) {
        const int32_t format = value("kReportFormatKey");
        // Report rows are off for format 0, or stay on when the format cannot be read.
        return readFailed || format != 0;
    }
    return true;
}

// The flag is cleared even when the write fails, so a failed forced write is not retried until a
// later pass forces a value again.
bool JobVC::canInfoItemBeEnabledDidFinish()
{
    if (fTemplateDataNeedsToBeSent) {
        const QvError error = sendChecksumAndReportStackData();
        fTemplateDataNeedsToBeSent = false;
        if (error != 0)
            Print("canInfoItemBeEnabledDidFinish() ", error);
    }
    return true;
}

std::optional<QvError> JobVC::changesOccurredFor(const std::string& frameKey)
{
    // Only the options stack writes the template. Changes in other frames are accepted with 0.
    if (frameKey != kChecksumsAndReportsFrameType)
        return QvError(0);
    // A choice or a switch reaches here and is written at once, with the report-name alert
    // allowed.
    const QvError error = sendChecksumAndReportStackData();
    if (error != 0)
        Print("changesOccurred(for:) ended in ", error);
    return error;
}

// The options set reloads after each change, so the enabled rows and forced values are worked out
// again.
std::optional<bool> JobVC::reloadInfoSetWhenChangesOccurFor(const std::string& frameKey)
{
    return frameKey == kChecksumsAndReportsFrameType;
}

std::optional<int> JobVC::infoItemHeightFor(const std::string& frameKey, int /*row*/)
{
    // Job rows are 30 high and every other frame's rows 40; the row index is ignored.
    return frameKey == kJobFrameType ? 30 : 40;
}

QvError JobVC::sendChecksumAndReportStackData(bool alertNameLength)
{
    // The template belongs to the next new job: a shown job's page never writes it.
    if (showsExistingJob())
        return 0;
    bool good = true;
    QvError error = 0;
    const std::optional<QvPlistValue> rows = gatherChecksumAndReportStackData(&good, &error, alertNameLength);
    // A refused check has already shown its own alert. Nothing is written, and 0 is returned so
    // that no second alert follows.
    if (!good)
        return 0;
    // Missing rows without a code are reported as kQvValueMissing through the standard alert.
    if (error != 0 || !rows) {
        error = error != 0 ? error : kQvValueMissing;
        alert(kQvAlertTypeStandard, std::nullopt, error);
        Print("sendChecksumAndReportStackData() ended in ", error);
        return error;
    }
    return writeTemplateRows(*rows);
}

QvError JobVC::writeTemplateRows(const QvPlistValue& rows)
{
    // An empty or non-array row list sends an empty frames dictionary.
    QvPlistValue frames = QvPlistValue::MakeDictionary();
    if (rows.isArray() && !rows.array()->empty())
        frames.dictionary()->set(kChecksumsAndReportsFrameType, rows);
    InterfaceRequests* bridge = requests();
    const QvError error = bridge != nullptr ? bridge->writeTemplateData(frames) : kQvValueMissing;
    if (error != 0) {
        alert(kQvAlertTypeStandard, std::nullopt, error);
        Print("sendChecksumAndReportStackData() ended in ", error);
    } else {
        // What was typed is written with the rest.
        setOptionsWritePending(false);
    }
    return error;
}

// A finished edit writes at once. A keystroke checks the name's length and restarts the pause.
std::optional<QvError> JobVC::textEditedFor(const std::string& frameKey, bool finished)
{
    if (frameKey != kChecksumsAndReportsFrameType || showsExistingJob())
        return QvError(0);
    if (finished) {
        writePendingOptions();
        return QvError(0);
    }
    // The name's length is told once each time the typing takes it past the limit.
    InfoSet* set = fChecksumsAndReportsStack != nullptr ? fChecksumsAndReportsStack->infoSet() : nullptr;
    // Only the first custom-name row whose payload is a dictionary is checked.
    for (int index = 0; set != nullptr && index < set->numberOfRows(); ++index) {
        InfoItem* row = set->existingRowView(index);
        if (row == nullptr || row->rawName() != std::string("kReportCustomNameKey") || !row->payload().isDictionary())
            continue;
        const bool tooLong = ReportNameError(row->payload().dictionary()->get("Data")) != 0;
        // Told only on the step from fitting to too long. For example, the 50th byte alerts, the
        // 51st does not, and deleting back to 49 bytes arms the alert again.
        if (tooLong && !fReportNameTooLong)
            alert(kQvAlertTypeReportNameLength, std::nullopt, 0);
        fReportNameTooLong = tooLong;
        break;
    }
    setOptionsWritePending(true);
    return QvError(0);
}

void JobVC::setOptionsWritePending(bool pending)
{
    fOptionsWritePending = pending;
    if (pending) {
        // QTimer::start restarts a running timer, so each keystroke moves the write to one pause
        // after the last keystroke. The page also registers itself so pending options can be
        // written when the program quits.
        fOptionsWriteTimer->start();
        QvShellLinks::pendingWrites().set(this, this);
        return;
    }
    fOptionsWriteTimer->stop();
    // The shared slot is cleared only when this page holds it, so another page's pending
    // registration survives.
    if (QvShellLinks::pendingWrites().owner() == this)
        QvShellLinks::pendingWrites().clear();
}

void JobVC::writePendingOptions()
{
    if (!fOptionsWritePending)
        return;
    // Pending is cleared before writing, so a failed write is printed and not retried by the
    // timer. The name alert is off because typing already told it.
    setOptionsWritePending(false);
    const QvError error = sendChecksumAndReportStackData(false);
    if (error != 0)
        Print("writePendingOptions() ended in ", error);
}

std::optional<QvPlistValue> JobVC::gatherChecksumAndReportStackData(bool* dataIsGood, QvError* error,
                                                                    bool alertNameLength)
{
    *dataIsGood = true;
    QvErrorSet(error, 0);
    const std::optional<QvPlistValue> rows =
        fChecksumsAndReportsStack != nullptr ? fChecksumsAndReportsStack->infoSet()->gatherData() : std::nullopt;
    if (!rows) {
        QvErrorSet(error, kQvValueMissing);
        return std::nullopt;
    }
    *dataIsGood = checkReportNameLength(*rows, alertNameLength) && checkReportDestination(*rows, error);
    // The rows are returned even when a check refused them; callers must look at dataIsGood.
    return rows;
}

bool JobVC::checkReportNameLength(const QvPlistValue& data, bool alertWhenRefused)
{
    // Starts as "no name", so option rows without a custom-name row are refused as well. A failed
    // walk is refused too.
    QvError lengthError = kQvNoReportName;
    const QvError walkError =
        traverse(data, "kReportCustomNameKey", [&lengthError](const QvPlistValue& value, QvError&) {
            lengthError = ReportNameError(value);
            return false;
        });
    if (walkError != 0)
        DLog("checkReportNameLength ended in ", walkError);
    if (walkError != 0 || lengthError != 0) {
        if (alertWhenRefused)
            alert(kQvAlertTypeReportNameLength, std::nullopt, 0);
        return false;
    }
    return true;
}

// Only the "kSaveReportKey" row matters. With saving off, the check passes. With saving on,
// "Description" must be a non-empty folder that exists; an empty one and a missing one raise
// different alerts.
bool JobVC::checkReportDestination(const QvPlistValue& frame, QvError* error)
{
    const QvPlistArray* rows = frame.array();
    if (rows == nullptr) {
        QvErrorSet(error, kQvNoKey);
        return false;
    }
    for (size_t index = 0; index < rows->size(); ++index) {
        const QvPlistDictionary* row = rows->at(index).dictionary();
        const QvPlistValue key = row != nullptr ? row->get("Key") : QvPlistValue();
        if (!key.isString()) {
            QvErrorSet(error, kQvNoKey);
            return false;
        }
        if (*key.string() != kSaveReportKey)
            continue;
        const QvPlistValue save = row->get("Data");
        if (!save.isBoolean()) {
            QvErrorSet(error, kQvValueMissing);
            return false;
        }
        if (!*save.boolean())
            return true;
        const QvPlistValue folder = row->get("Description");
        // A non-string folder refuses the options without an alert or an error code.
        if (!folder.isString())
            return false;
        if (folder.string()->empty()) {
            alert(kQvAlertTypeReportExportPath, std::nullopt, 0);
            return false;
        }
        if (!PathExists(*folder.string())) {
            alert(kQvAlertTypeReportPathMissing, std::nullopt, 0);
            return false;
        }
        return true;
    }
    // Options without the save-report row fail with kQvNoKey.
    QvErrorSet(error, kQvNoKey);
    return false;
}
