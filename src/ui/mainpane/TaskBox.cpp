// The state of one task page row read from its task frame.

#include "ui/mainpane/TaskBox.h"

#include "foundation/QvPathNames.h"
#include "foundation/QvString.h"
#include "jobcenter/common/FailureTexts.h"
#include "shell/ShellDeclarations.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/style/QvImages.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/UiErrors.h"

#include <limits>

namespace {

// Wraps a label text in three asterisks on each side, so "X" becomes "***X***"; setProgress uses
// it for cancelled and failed results.
QString Framed(const QString& text)
{
    return QStringLiteral("***") + text + QStringLiteral("***");
}

} // namespace

void TaskBox::stampRow(const std::string& jobUUID, int rowNumber)
{
    fJobUUID = jobUUID;
    fRowNumber = rowNumber;
}

bool TaskBox::isFilledRowOf(const std::string& jobUUID, int rowNumber) const
{
    // An unstamped box compares as the empty job identifier, and a box whose setup stopped early
    // is never filled, so both fail the match and get set up anew.
    return fFilled && fJobUUID.value_or(std::string()) == jobUUID && fRowNumber == rowNumber;
}

QvError TaskBox::setup(const QvPlistValue& frame, bool jobCancelled)
{
    // The steps run in order and stop at the first error. fFilled is set only after all of them
    // succeed, so a failed setup leaves the row unfilled and the next tick sets it up again.
    fJobCancelled = jobCancelled;
    QvError error = extract(frame);
    if (error != kQvNoError)
        return error;
    setHeaderString();
    if ((error = setImage()) != kQvNoError || (error = setProgress()) != kQvNoError)
        return error;
    fHeaderShown = true;
    fFilled = true;
    return kQvNoError;
}

QvError TaskBox::updateProgress(const QvPlistValue& frame, bool jobCancelled)
{
    // The header and fFilled are left alone here, so a failing update keeps the row showing its
    // previous look.
    fJobCancelled = jobCancelled;
    QvError error = extract(frame);
    if (error != kQvNoError)
        return error;
    error = setImage();
    return error != kQvNoError ? error : setProgress();
}

QvError TaskBox::extract(const QvPlistValue& frame)
{
    const QvPlistArray* payloads = frame.array();
    if (payloads == nullptr)
        return kQvValueMissing;
    QvError error = kQvNoError;
    // Cleared on every read, so a description from an earlier frame does not outlive a frame that
    // no longer carries one.
    fFailureDescription.reset();
    // The loop condition stops the walk at the first value error. A payload that is not a
    // dictionary, or has no "Key", returns at once and skips the reset below. A non-string key is
    // skipped.
    for (size_t index = 0; index < payloads->size() && error == kQvNoError; ++index) {
        const QvPlistDictionary* payload = payloads->at(index).dictionary();
        const QvPlistValue* key = payload != nullptr ? payload->find("Key") : nullptr;
        if (key == nullptr)
            return kQvTaskRowPayloadWithoutKey;
        if (key->string() == nullptr)
            continue;
        const std::string& name = *key->string();
        const QvPlistValue data = payload->get("Data");
        if (name == "kSourcePathKey" || name == "kBasePathKey" || name == "kUUIDKey") {
            // Picks which of the three string fields this payload fills.
            std::optional<std::string>& field =
                name == "kSourcePathKey" ? fSourceFilePath : (name == "kBasePathKey" ? fBasePath : fID);
            if (data.string() == nullptr)
                error = kQvValueMissing;
            else
                field = *data.string();
        } else if (name == "kJobTaskDestinationListKey") {
            // The destinations are read from "List", not "Data". The new list replaces the old one
            // only when every item is a string.
            const QvPlistArray* list = payload->get("List").array();
            std::vector<std::string> paths;
            for (size_t item = 0; list != nullptr && item < list->size() && error == kQvNoError; ++item) {
                if (const std::string* path = list->at(item).string())
                    paths.push_back(*path);
                else
                    error = kQvValueMissing;
            }
            if (list == nullptr)
                error = kQvValueMissing;
            if (error == kQvNoError)
                fDestinationPaths = std::move(paths);
        } else if (name == "kChecksumLengthKey" || name == "kChecksumIndexKey") {
            const std::optional<int64_t> number = data.int64();
            if (!number)
                error = kQvValueMissing;
            else
                (name == "kChecksumLengthKey" ? fChecksumLength : fChecksumIndex) = *number;
        } else if (name == "kSubTaskStateKey") {
            const std::optional<uint64_t> stage = data.uint64();
            // A stage wider than 32 bits counts as missing rather than being truncated.
            if (!stage || *stage > std::numeric_limits<uint32_t>::max())
                error = kQvValueMissing;
            else
                fSubTaskState = static_cast<uint32_t>(*stage);
        } else if (name == kFailureDescriptionKey) {
            // The description is optional: a non-string value is ignored, not an error.
            if (data.string() != nullptr)
                fFailureDescription = *data.string();
        } else if (name == "kErrorCodeKey") {
            const std::optional<int64_t> code = data.int64();
            // A code outside the int32 range counts as missing, so 2^31 fails while -2^31 is kept.
            if (!code || *code < std::numeric_limits<int32_t>::min() || *code > std::numeric_limits<int32_t>::max())
                error = kQvValueMissing;
            else
                fTaskError = static_cast<int32_t>(*code);
        }
    }
    if (error != kQvNoError) {
        // What the walk could not read is not shown as if it were current.
        fSourceFilePath.reset();
        fBasePath.reset();
        fID.reset();
        fDestinationPaths.reset();
        fChecksumLength.reset();
        fChecksumIndex.reset();
        return error;
    }

    // A total counter names the bar it sizes. A done counter has no bar; setProgress reads it from
    // fBytesHandledDict instead.
    const struct
    {
        const char* key;
        Bar* bar; // the bar whose maximum the total is
    } counters[] = {
        {"kBytesWrittenKey", nullptr},
        {"kBytesToWriteKey", &fCopyProgress},
        {"kBytesVerifiedKey", nullptr},
        {"kBytesToVerifyKey", &fVerifyProgress},
    };
    for (const auto& counter : counters) {
        // Every counter is required. A missing one returns without the reset above, so the fields
        // read from the payloads stay.
        const std::optional<uint64_t> count = GetULongLongData(frame, counter.key, &error);
        if (!count)
            return kQvValueMissing; // missing or of another type

        fBytesHandledDict[counter.key] = *count;
        // When a total changes, the bar's value restarts at 0. For example, total 1000→2000 with
        // value 600 gives value 0, and the next advance moves it to the current done count;
        // without this, advance could never move it backward.
        if (counter.bar != nullptr && counter.bar->maximum != *count) {
            counter.bar->maximum = *count;
            counter.bar->value = 0;
        }
    }
    return kQvNoError;
}

void TaskBox::setHeaderString()
{
    const std::string path = fSourceFilePath.value_or(std::string());
    // With no source path, the header and its tool tip are both empty.
    fHeaderText = QString::fromStdString(std::string(QvPathLastComponent(path)));
    fHeaderToolTip = QString::fromStdString(path);
}

QvError TaskBox::setImage()
{
    const std::string path = fSourceFilePath.value_or(std::string());
    QvError error = kQvNoError;
    IconKind kind = IconKind::kFile;
    // Image, then video, then audio are tested. Each test runs only if the earlier ones said no
    // without error, and a file matching none is shown as a plain file.
    if (IsImageFile(path.c_str(), &error))
        kind = IconKind::kImage;
    else if (error == kQvNoError && IsVideoFile(path.c_str(), &error))
        kind = IconKind::kVideo;
    else if (error == kQvNoError && IsAudioFile(path.c_str(), &error))
        kind = IconKind::kAudio;
    // On an error, fIconKind keeps its previous kind.
    if (error != kQvNoError) {
        DLog("There was an error setting image for the item '", path, "', ", error);
        return error;
    }
    fIconKind = kind;
    return kQvNoError;
}

QString TaskBox::iconName() const
{
    switch (fIconKind) {
    case IconKind::kImage:
        return QvImages::imageFile();
    case IconKind::kVideo:
        return QvImages::videoFile();
    case IconKind::kAudio:
        return QvImages::audioFile();
    case IconKind::kFile:
        return QvImages::file();
    case IconKind::kNone:
        break;
    }
    return QString();
}

QvError TaskBox::setProgress()
{
    // Only forward: a count that drops (a retried chunk) leaves the bar where it is.
    auto advance = [this](Bar& bar, const char* counter) {
        // extract has always stored all four counters before this runs, so the lookup never meets
        // a missing key. For example, value 300 and done 500 gives 500; done 200 leaves 300.
        const uint64_t done = fBytesHandledDict[counter];
        if (bar.value < done)
            bar.value += done - bar.value;
    };
    const std::optional<uint32_t> stage = fSubTaskState;
    // Stage 2 advances the copy bar and stage 3 the verify bar. Stage 0 shows the copy bar without
    // moving it. An unset stage equals none of these and gets the finished look.
    if (stage == 2u)
        advance(fCopyProgress, "kBytesWrittenKey");
    else if (stage == 3u)
        advance(fVerifyProgress, "kBytesVerifiedKey");

    if (stage == 0u || stage == 2u || stage == 3u) {
        fBackground = Background::kInProgress;
        fCopyProgress.shown = stage != 3u;
        fVerifyProgress.shown = stage == 3u;
        fLabelShown = false;
    } else {
        showFinishedLook();
    }

    // Where no other text says why a copy failed, the label's tool tip does.
    const bool failedWithCode = !fJobCancelled && fTaskError.has_value() && *fTaskError != 0;
    fLabelToolTip = !failedWithCode       ? QString()
                    : fFailureDescription ? QString::fromStdString(*fFailureDescription)
                                          : QString::fromStdString(QvErrorCodeText(*fTaskError));
    // Cancelled gives "kCancelled" and code 0 gives "kVerified". A non-zero or unset code gives
    // "kFailed", so an unset code reads as failed while its tool tip stays empty.
    const char* key = fJobCancelled ? "kCancelled" : (fTaskError == 0 ? "kVerified" : "kFailed");
    fLabelFailed = !fJobCancelled && fTaskError != 0;
    QString text;
    // On a missing translation the raw key is shown and the function returns, leaving the stage
    // look set above in place.
    if (QvLocalised(key, &text) != kQvNoError) {
        fLabelText = QString::fromUtf8(key);
        return kQvUntranslated;
    }
    // A cancelled or failed result overrides stages 0, 2 and 3: the bars are hidden and the label
    // is shown.
    if (fJobCancelled || fTaskError != 0) {
        fLabelText = Framed(text);
        showFinishedLook();
    } else {
        fLabelText = text;
    }
    return kQvNoError;
}

void TaskBox::showFinishedLook()
{
    fBackground = Background::kFinished;
    fCopyProgress.shown = false;
    fVerifyProgress.shown = false;
    fLabelShown = true;
}
