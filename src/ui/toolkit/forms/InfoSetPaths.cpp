// The paths of a form table: adding chosen or dropped paths (a path already present is refused
// with an alert), the scan for a path already present, and removing rows.

#include "ui/toolkit/forms/InfoSet.h"

#include "foundation/QvFileSystem.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "shell/core/FrontEndUtilities.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/FormAlert.h"
#include "ui/toolkit/forms/FormValueRules.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSetUUIDs.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <string_view>
#include <unordered_set>

using InfoSetUUIDs::NewUUIDText;

// Answers true only if every item's normalised path has file-system type 1 or 2; an empty list
// answers true. A failed type lookup sets the error and answers false, while an item of another
// type answers false with the error left at kQvNoError.
bool InfoSet::assertDirectoryOrDriveType(const std::vector<QUrl>& items, QvError* error) const
{
    QvErrorSet(error, kQvNoError);
    for (const QUrl& url : items) {
        QvError code = kQvNoError;
        const std::string path = QvNormalisedFormPath(url.toLocalFile().toStdString());
        const QvFileSystemType type = QvFileSystemGetType(path.c_str(), &code);
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return false;
        }
        if (type != 1 && type != 2) {
            return false;
        }
    }
    return true;
}

// Scans the payloads, not the widgets, on the main thread. returnIndex receives the index of the
// match, or of the payload that stopped the scan, else -1. Any payload whose DataType is not 9 or
// 14 stops the scan with kQvBadDataType. With onlyDefaultTypePaths, payloads under another Key are
// skipped, and a non-string Key stops the scan with kQvNoKey.
bool InfoSet::containsFileSystemItem(const std::string& path, int* returnIndex, QvError* error,
                                     bool onlyDefaultTypePaths)
{
    bool found = false;
    int stoppedAt = -1;
    QvError code = kQvNoError;
    if (!QvIsFileSystemFrame(fRawFrameType)) {
        code = kQvBadDataType;
    } else {
        PerformOnMain(false, false, [&] {
            // The payloads' paths are the truth; no row widget is asked.
            for (int index = 0; index < numberOfRows() && !found && code == kQvNoError; ++index) {
                const QvPlistDictionary* payload = fInformation.array()->at(index).dictionary();
                QvError typeError = kQvNoError;
                const std::optional<uint32_t> type =
                    payload != nullptr ? GetDataType(fInformation.array()->at(index), &typeError) : std::nullopt;
                if (!type || (*type != 9 && *type != 14)) {
                    code = kQvBadDataType;
                    stoppedAt = index;
                    break;
                }
                if (onlyDefaultTypePaths) {
                    const QvPlistValue key = payload->get("Key");
                    if (!key.isString()) {
                        code = kQvNoKey;
                        stoppedAt = index;
                        break;
                    }
                    if (*key.string() != kDefaultFileSystemKey) {
                        continue;
                    }
                }
                const QvPlistValue data = payload->get("Data");
                // Only the stored path is normalised here, so the path passed in matches only if
                // it is already normalised.
                if (data.isString() && QvNormalisedFormPath(*data.string()) == path) {
                    found = true;
                    stoppedAt = index;
                }
            }
        });
    }
    if (returnIndex != nullptr) {
        *returnIndex = stoppedAt;
    }
    QvErrorSet(error, code);
    return found;
}

// A duplicate path gets a warning whose prompt names the path; every other error gets the standard
// alert carrying the code.
void InfoSet::alertFor(QvError error, const std::string& path)
{
    if (error == kQvFormDuplicatePath) {
        const std::string prompt =
            QvLocalizedPrompt("kQvAlertTypeWarningPathAlreadyExistsInStackPrompt", std::vector<std::string>{path});
        QvFormAlert(kQvAlertTypeWarningPathAlreadyExists, prompt, error);
    } else {
        QvFormAlert(kQvAlertTypeStandard, std::nullopt, error);
    }
}

// Each URL becomes a payload with the default Key, DataType 9, its normalised path as Data, and a
// new UUID. The loop stops at the first empty or duplicate path, and a duplicate may match an
// existing row or an earlier item of the same list. With /a present and items /b, /a, /c: /b is
// added, /a is refused, /c is never tried, and the alert names /a.
QvError InfoSet::addNewFileSystem(const std::vector<QUrl>& items)
{
    if (!QvIsFileSystemFrame(fRawFrameType)) {
        return kQvBadDataType;
    }
    if (!fInformation.isArray()) {
        fInformation = QvPlistValue::MakeArray();
    }
    // Paths already present, by their payload text: one pass, then a look-up per new path. The
    // set holds views of the texts the payloads keep (texts are never changed in place).
    std::vector<std::string> presentPaths;
    presentPaths.reserve(payloadCount());
    for (size_t index = 0; index < payloadCount(); ++index) {
        const QvPlistDictionary* payload = fInformation.array()->at(index).dictionary();
        const QvPlistValue data = payload != nullptr ? payload->get("Data") : QvPlistValue();
        if (data.isString()) {
            presentPaths.push_back(QvNormalisedFormPath(*data.string()));
        }
    }
    std::unordered_set<std::string_view> present(presentPaths.begin(), presentPaths.end());
    // Reserved up front so the set is not rehashed while new paths are inserted in the loop.
    present.reserve(presentPaths.size() + items.size());
    // Marks where the new payloads begin, so that only they are learnt below.
    const size_t firstNew = payloadCount();
    fInformation.array()->reserve(firstNew + items.size());
    // Shared by every new payload (texts are never changed in place).
    const QvPlistValue key = QvPlistValue::MakeString(kDefaultFileSystemKey);
    const QvPlistValue pathType = QvPlistValue::MakeInteger(9);
    QvError error = kQvNoError;
    std::string refused;
    for (const QUrl& url : items) {
        const QvPlistValue path = QvPlistValue::MakeString(QvNormalisedFormPath(url.toLocalFile().toStdString()));
        // An empty path ends the loop with nothing in refused, so alertFor shows the standard
        // alert.
        if (path.string()->empty()) {
            error = kQvFormEmptyPath;
            break;
        }
        if (!present.insert(*path.string()).second) {
            error = kQvFormDuplicatePath;
            refused = *path.string();
            break;
        }
        QvPlistValue payload = QvPlistValue::MakeDictionary();
        QvPlistDictionary* entries = payload.dictionary();
        entries->reserve(4);
        entries->set("Key", key);
        entries->set("DataType", pathType);
        entries->set("Data", path);
        entries->set(InfoItem::kUUIDKey, QvPlistValue::MakeString(NewUUIDText()));
        fInformation.array()->append(std::move(payload));
    }
    // The paths accepted before a refused one stay and show: table and list agree.
    if (payloadCount() > firstNew) {
        // learnRows decides which new rows show before showRows places them; the stack is told
        // only when a row was added.
        learnRows(firstNew);
        showRows();
        if (fInfoStackRef) {
            fInfoStackRef->modifiedFileSystemTypeStack();
        }
    }
    if (error != kQvNoError) {
        alertFor(error, refused);
    }
    return error;
}

// Runs on the main thread; the index is a payload index. The payload goes first, then the widget
// (in frames that keep every widget) and the shown flag, so all three stay aligned by index. The
// rows are then shown again and the stack delegate is told.
QvError InfoSet::removeRow(int index)
{
    QvError code = kQvNoError;
    PerformOnMain(false, false, [&] {
        // An index kept from an earlier click may be stale: nothing is removed then.
        if (index < 0) {
            code = kQvFormNoSelectedRow;
            return;
        }
        if (index >= numberOfRows()) {
            code = kQvFormIndexOutOfRange;
            return;
        }
        const size_t before = payloadCount();
        fInformation.array()->remove(static_cast<size_t>(index));
        // If the array did not shrink by one, nothing else is touched and out of range is
        // reported.
        if (payloadCount() != before - 1) {
            code = kQvFormIndexOutOfRange;
            return;
        }
        if (!holdsRowsByKey() && index < static_cast<int>(fRows.size())) {
            discardRow(fRows[index].data());
            fRows.erase(fRows.begin() + index);
        }
        if (index < static_cast<int>(fRowShown.size())) {
            fRowShown.erase(fRowShown.begin() + index);
        }
        showRows();
        if (QvIsFileSystemFrame(fRawFrameType) && fInfoStackRef && fInfoStackRef->stackDelegate() != nullptr) {
            fInfoStackRef->stackDelegate()->modifiedFileSystemTypeStack(*fRawFrameType);
        }
    });
    return code;
}

// fSelectedRowIndex is a payload index, set when a row is clicked, opened in a menu or keyed.
QvError InfoSet::handleRemoveAction()
{
    if (fSelectedRowIndex < 0) {
        return kQvFormNoSelectedRow;
    }
    if (fSelectedRowIndex >= numberOfRows()) {
        return kQvFormIndexOutOfRange;
    }
    // A path row is removed through its payload, with or without a widget.
    if (!holdsRowsByKey() && existingRowView(fSelectedRowIndex) == nullptr) {
        return kQvFormNoRowView;
    }
    return removeRow(fSelectedRowIndex);
}
