// The job page's sources: the filter for chosen and dropped paths, the line of the sources' size
// and file count, and the review of the sources after a settings change.

#include "ui/mainpane/JobVC.h"

#include "platform/MainThreadDispatcher.h"

#include "foundation/QvFileSystem.h"
#include "foundation/QvString.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "shell/AppDelegate.h"
#include "shell/ShellDeclarations.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/InterfaceRequests.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"
#include "shell/style/FontStyle.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QLabel>

#include <limits>

namespace {

namespace InfoKey = QvNotifications::Internal::InfoKey;

// Alert type numbers that filterOffload passes to alert(): one for dropped symbolic links, one for
// dropped hidden paths.
constexpr int kQvAlertTypeSymbolicLinkInSources = 3;
constexpr int kQvAlertTypeHiddenPathsIgnored = 33;

// Frame of the job packet from which JobFigure reads the shown job's size and file count.
constexpr const char* kOffloadInformationFrameType = "kOffloadInformationFrameType";

// A whole number of the notice that fits 64 signed bits.
std::optional<int64_t> NoticeCount(const QvUserInfo& userInfo, const char* key)
{
    // Returns nullopt when the key is missing, when the value is not a whole-number type, or when
    // an unsigned value passes the int64 range; a ULongLong of 9223372036854775808 is refused,
    // while 9223372036854775807 comes back as it is.
    const auto entry = userInfo.find(key);
    if (entry == userInfo.end())
        return std::nullopt;
    const QVariant& value = entry->second;
    bool ok = false;
    // Unsigned 64-bit values take their own path, so a value past the signed limit is refused
    // rather than converted.
    if (value.metaType().id() == QMetaType::ULongLong) {
        const qulonglong count = value.toULongLong(&ok);
        if (!ok || count > static_cast<qulonglong>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return static_cast<int64_t>(count);
    }
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong: {
        const qlonglong count = value.toLongLong(&ok);
        return ok ? std::optional<int64_t>(count) : std::nullopt;
    }
    // Doubles, strings and every other type give nullopt, even when they hold a number.
    default:
        return std::nullopt;
    }
}

// A 64-bit figure of the shown job's packet: absent is 0; another type is its error.
std::optional<uint64_t> JobFigure(const QvPlistValue& packet, const char* payloadKey, QvError* error)
{
    QvError readError = 0;
    const std::optional<uint64_t> figure =
        GetULongLongData(packet, kOffloadInformationFrameType, payloadKey, &readError);
    if (figure)
        return figure;
    // Only kQvValueMissing from the read reaches the caller, with nullopt; any other read failure
    // becomes a figure of 0, which the source line shows as "--".
    if (readError == kQvValueMissing) {
        QvErrorSet(error, readError);
        return std::nullopt;
    }
    return 0;
}

QString HtmlEscaped(const std::string& text)
{
    // Escaped so that a translation or a size containing <, > or & shows as literal text inside
    // the rich-text source line.
    return QString::fromStdString(text).toHtmlEscaped();
}

} // namespace

// ---- Filter ----

std::optional<std::vector<QUrl>> JobVC::filterOffload(const std::vector<QUrl>& urls, const std::string& frameKey,
                                                      QvError* error)
{
    // The error is cleared first, so every return leaves it defined, including the unchanged list
    // for other frames.
    QvErrorSet(error, 0);
    // Only the sources frame is filtered; drops on any other frame pass through untouched.
    if (frameKey != kSourcesFrameType)
        return urls;
    InterfaceRequests* bridge = requests();
    // Without a request bridge, or when the hidden-items setting cannot be read, nothing is added:
    // an empty list comes back with the error.
    QvError code = bridge != nullptr ? 0 : kQvValueMissing;
    const bool ignoreHidden = bridge != nullptr && bridge->ignoringHiddenItems(&code);
    if (code != 0) {
        QvErrorSet(error, code);
        return std::vector<QUrl>();
    }
    std::vector<QUrl> kept;
    bool foundHidden = false;
    bool foundLink = false;
    // A path is tested for being hidden only while the setting is on; symbolic links are dropped
    // whatever the setting.
    for (const QUrl& url : urls) {
        const std::string path = url.toLocalFile().toStdString();
        if (ignoreHidden) {
            QvError hiddenError = 0;
            const bool hidden = IsPathHidden(path, &hiddenError);
            if (hiddenError != 0) {
                // What was kept so far goes in; nothing is said.
                QvErrorSet(error, hiddenError);
                return kept;
            }
            if (hidden) {
                foundHidden = true;
                continue;
            }
        }
        // A link would copy what it points to, from wherever that is.
        if (IsSymbolicLink(path)) {
            foundLink = true;
            continue;
        }
        kept.push_back(url);
    }
    // A lookup that returns its own key counts as untranslated: the error is set and no alert is
    // raised, but the filtered list is still returned.
    if (foundHidden) {
        const std::string setting = QvStringGetLocalizeNSString("kIgnoreHiddenFoldersAndFilesKey");
        if (setting == "kIgnoreHiddenFoldersAndFilesKey" ||
            QvStringGetLocalizeNSString("kFoundHiddenPathsToIgnoreWarningPrompt") ==
                "kFoundHiddenPathsToIgnoreWarningPrompt") {
            QvErrorSet(error, kQvUntranslated);
            return kept;
        }
        // The setting's localised name fills both slots of the prompt.
        alert(kQvAlertTypeHiddenPathsIgnored,
              QvLocalizedPrompt("kFoundHiddenPathsToIgnoreWarningPrompt", {setting, setting}), 0);
    }
    // The link alert carries no text of its own.
    if (foundLink)
        alert(kQvAlertTypeSymbolicLinkInSources, std::nullopt, 0);
    return kept;
}

// ---- Source line ----

bool JobVC::modifiedFileSystemTypeStack(const std::string& frameKey)
{
    // A path stack shows every row it holds.
    if (frameKey == kSourcesFrameType && fSourcesStack != nullptr)
        fSourcesStack->setInfoSetScrollViewHeight(0);
    if (frameKey == kDestinationFrameType && fDestinationStack != nullptr)
        fDestinationStack->setInfoSetScrollViewHeight(0);
    // Only a change to the sources stack asks for new totals; the destination stack only has its
    // height reset.
    if (frameKey == kSourcesFrameType)
        sendSourcePathsToBackEnd();
    // Always true, whichever frame changed.
    return true;
}

// After the request for new totals, the line is written with 0 and 0, which shows "--" for both
// figures until new figures are set.
void JobVC::sendSourcePathsToBackEnd()
{
    // A missing stack and a failed gather both end in the logged kQvValueMissing branch, and
    // nothing is sent.
    const std::optional<QvPlistValue> rows =
        fSourcesStack != nullptr ? fSourcesStack->infoSet()->gatherData() : std::nullopt;
    if (!rows) {
        DLog("Error in sendSourcePathsToBackEnd() resulted in error code ", kQvValueMissing);
    } else if (rows->isArray() && !rows->array()->empty() && fAppDelegate != nullptr) {
        // Only a non-empty array reaches the delegate, wrapped in a one-entry dictionary under the
        // sources frame key.
        QvPlistValue sources = QvPlistValue::MakeDictionary();
        sources.dictionary()->set(kSourcesFrameType, *rows);
        fAppDelegate->calculateSourceInfo(sources);
    }
    (void)setSourceInfoTextWith(0, 0); // the line stays as it was
}

// Checks the size first, then the count, then that the notice did not arrive on the main thread;
// the first failure is logged and returned, and only a notice that passes all three updates the
// line of page on the main thread.
QvError JobVC::setSourceStackDetails(const QPointer<JobVC>& page, const QvNotification& notification)
{
    QvError error = 0;
    const std::optional<int64_t> size = NoticeCount(notification.userInfo, InfoKey::kSourceStackOffloadSizeKey);
    const std::optional<int64_t> count = NoticeCount(notification.userInfo, InfoKey::kSourceStackFileCountKey);
    if (!size)
        error = kQvNoSize;
    else if (!count)
        error = kQvNoCount;
    else if (IsMainThread())
        error = kQvOnMainThread; // the count comes from the background; a post here is a mistake
    if (error != 0) {
        DLog("setSourceStackDetails() ended in ", error);
        return error;
    }
    // The two figures are copied into the task, so it does not hold on to the notice.
    onMain(page, [size = *size, count = *count](JobVC& self) {
        (void)self.setSourceInfoTextWith(size, count); // the line stays as it was
    });
    return 0;
}

QvError JobVC::setupSourceInfoOutlets()
{
    // A new job has no stored figures, so its line shows "--" for both.
    if (!showsExistingJob())
        return setSourceInfoTextWith(0, 0);
    QvError error = 0;
    const std::optional<uint64_t> size = JobFigure(fData, "kOverallSourceOffloadSizeKey", &error);
    // The file count is read only when the size was; error keeps the first failure.
    const std::optional<uint64_t> files = size ? JobFigure(fData, "kFileCountKey", &error) : std::nullopt;
    if (!size || !files)
        return error;
    // Figures above the int64 limit are clamped, so the cast cannot turn negative and be rejected
    // by setSourceInfoTextWith; 18446744073709551615 becomes 9223372036854775807.
    constexpr uint64_t kLargest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return setSourceInfoTextWith(static_cast<int64_t>(std::min(*size, kLargest)),
                                 static_cast<int64_t>(std::min(*files, kLargest)));
}

QvError JobVC::setSourceInfoTextWith(int64_t byteSize, int64_t numberOfFiles)
{
    QvError error = 0;
    // A negative figure fails with kQvBelowMinimum and leaves the label unchanged, as every
    // failure here does.
    if (byteSize < 0 || numberOfFiles < 0)
        error = kQvBelowMinimum;
    QString total;
    QString word;
    if (error == 0) {
        // The file word is singular only for exactly 1; both 0 and 2 take "kFiles".
        if (QvLocalised("kTotal", &total) != kQvNoError ||
            QvLocalised(numberOfFiles == 1 ? "kFile" : "kFiles", &word) != kQvNoError)
            error = kQvUntranslated;
    }
    std::optional<QFont> bold;
    std::optional<QFont> plain;
    if (error == 0) {
        // Both font lookups share error; if either font is missing the result is kQvFormNoFont,
        // whatever the lookup set.
        bold = FontStyle::named(QStringLiteral("Helvetica-Bold"), 13, &error);
        plain = FontStyle::named(QStringLiteral("Helvetica"), 13, &error);
        if (!bold || !plain)
            error = kQvFormNoFont;
    }
    if (error != 0) {
        DLog("setSourceInfoTextWith() ended in ", error);
        return error;
    }
    // Zero shows as "--" rather than a size or "0 files"; for (0, 3) the line is the "kTotal"
    // text, then ": -- / 3 ", then the "kFiles" text.
    const std::string size = byteSize == 0 ? "--" : QvStringGetByteConvertedNSString(static_cast<uint64_t>(byteSize));
    const std::string count = numberOfFiles == 0 ? "--" : std::to_string(numberOfFiles) + " " + word.toStdString();
    // The heading is bold and the figures are plain, each in its font's family and pixel size,
    // built as rich text in one label.
    const QString line = QStringLiteral("<span style=\"font-family:'%1'; font-weight:bold; font-size:%2px;\">%3</span>"
                                        "<span style=\"font-family:'%4'; font-size:%5px;\">: %6 / %7</span>")
                             .arg(bold->family())
                             .arg(bold->pixelSize())
                             .arg(HtmlEscaped(total.toStdString()))
                             .arg(plain->family())
                             .arg(plain->pixelSize())
                             .arg(HtmlEscaped(size), HtmlEscaped(count));
    fSourceInfoText->setText(line);
    return 0;
}

// ---- Settings change ----

void JobVC::reviewNewJobData()
{
    // An existing job's sources stay as recorded. For a new job, hidden rows are removed first,
    // then the totals are asked for again even if that review failed.
    if (showsExistingJob())
        return;
    (void)reviewSourcePaths();
    sendSourcePathsToBackEnd();
}

QvError JobVC::reviewSourcePaths()
{
    InterfaceRequests* bridge = requests();
    QvError error = bridge != nullptr ? 0 : kQvValueMissing;
    const bool ignoreHidden = bridge != nullptr && bridge->ignoringHiddenItems(&error);
    // Nothing is reviewed when hidden items are kept or there is no sources stack; the result is
    // then 0 unless the setting could not be read.
    if (error != 0 || !ignoreHidden || fSourcesStack == nullptr)
        return error;
    InfoSet* sources = fSourcesStack->infoSet();
    const QvPlistArray* rows = sources->information().array();
    std::vector<int> hidden;
    // A row without a string under "Data", or a failed hidden check, ends the review before any
    // row is removed, so the set changes only after a complete scan.
    for (size_t index = 0; rows != nullptr && index < rows->size(); ++index) {
        const QvPlistDictionary* row = rows->at(index).dictionary();
        const QvPlistValue path = row != nullptr ? row->get("Data") : QvPlistValue();
        if (!path.isString())
            return kQvNoPathText;
        QvError hiddenError = 0;
        if (IsPathHidden(*path.string(), &hiddenError))
            hidden.push_back(static_cast<int>(index));
        if (hiddenError != 0)
            return hiddenError;
    }
    // Highest first, so every index still to go stays valid.
    for (auto index = hidden.rbegin(); index != hidden.rend(); ++index)
        if ((error = sources->removeRow(*index)) != 0)
            return error;
    return 0;
}
