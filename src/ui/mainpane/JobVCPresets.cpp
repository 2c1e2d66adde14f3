// The job page's preset destinations and the path questions other parts of the interface ask it.

#include "ui/mainpane/JobVC.h"

#include "shell/AppDelegate.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/FormValueRules.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QLabel>

namespace {

namespace InfoKey = QvNotifications::Internal::InfoKey;

// The notice's path as text, or none.
std::optional<std::string> NoticePath(const QvNotification& notification)
{
    const auto entry = notification.userInfo.find(InfoKey::kPathKey);
    if (entry == notification.userInfo.end() || entry->second.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return entry->second.toString().toStdString();
}

} // namespace

// Reads the notice on the posting thread and passes only the presets dictionary to the main-thread
// step, so the step never touches the notification after the post returns.
void JobVC::updatePresets(const QPointer<JobVC>& page, const QvNotification& notification)
{
    const auto entry = notification.userInfo.find(InfoKey::kActivePresetAndDestinationsKey);
    // A notice without the presets entry, or with one that is not a QvPlistValue, is dropped
    // without printing anything.
    if (entry == notification.userInfo.end() || !entry->second.canConvert<QvPlistValue>())
        return;
    QvPlistValue presets = entry->second.value<QvPlistValue>();
    // Only a dictionary goes on to the destination stack; an array or a scalar stops here.
    if (!presets.isDictionary())
        return;
    onMain(page, [presets = std::move(presets)](JobVC& self) { self.applyPresets(presets); });
}

// Runs only through onMain; a page whose loading failed before the destination stack existed
// ignores presets.
void JobVC::applyPresets(const QvPlistValue& presets)
{
    // A shown job's destinations are those it ran with.
    if (showsExistingJob() || fDestinationStack == nullptr)
        return;
    (void)fDestinationStack->updateStack(presets); // the stack keeps the rows it shows
}

// The delegate always gets an answer, false when the notice has no path, so the asker cannot tell
// "not there" from "could not look". Errors are only printed.
void JobVC::isPresetPathInDestinationStack(const QvNotification& notification)
{
    QvError error = 0;
    bool answer = false;
    if (const std::optional<std::string> path = NoticePath(notification))
        answer = doesDestinationStack(path, &error);
    else
        error = kQvValueMissing;
    if (error != 0)
        Print("Error in isPathInDestinationStack, ", error);
    // Falls back to the shared delegate when the page has none; with neither, no answer is set.
    if (AppDelegate* delegate = fAppDelegate != nullptr ? fAppDelegate : AppDelegate::shared())
        delegate->setPathIsInDestinationStack(answer);
}

// A notice without a string path is printed with kQvNoPathText on the posting thread and never
// reaches the main thread.
void JobVC::removePathFromFileSystemStacks(const QPointer<JobVC>& page, const QvNotification& notification)
{
    const std::optional<std::string> path = NoticePath(notification);
    if (!path) {
        Print("removePathFromFileSystemStacks ended in ", kQvNoPathText);
        return;
    }
    onMain(page, [path = *path](JobVC& self) { self.applyRemovedPath(path); });
}

void JobVC::applyRemovedPath(const std::string& path)
{
    // A shown job keeps the sources and destinations it ran with; the refusal is printed with -1.
    if (showsExistingJob()) {
        Print("removePathFromFileSystemStacks ended in ", -1);
        return;
    }
    // Normalised as doesDestinationStack does, so both compare the rows against the same form of
    // the path.
    const std::string normalised = QvNormalisedFormPath(path);
    QvError error = 0;
    // Sources first, then destinations: a path held by both stacks loses one row in each. The loop
    // stops at the first error.
    for (InfoStack* stack : {fSourcesStack, fDestinationStack}) {
        if (stack == nullptr)
            continue;
        int index = -1;
        const bool found = stack->infoSet()->containsFileSystemItem(normalised, &index, &error, false);
        if (error == 0 && found)
            error = stack->infoSet()->removeRow(index);
        // A failure on the sources leaves the destinations as they are.
        if (error != 0)
            break;
    }
    if (error != 0)
        Print("removePathFromFileSystemStacks ended in ", error);
}

// Clears the error first; with no destination stack or no path, the answer is false and no error
// is set.
bool JobVC::doesDestinationStack(const std::optional<std::string>& path, QvError* error)
{
    QvErrorSet(error, 0);
    if (fDestinationStack == nullptr || !path)
        return false;
    return fDestinationStack->infoSet()->containsFileSystemItem(QvNormalisedFormPath(*path), nullptr, error, true);
}

bool JobVC::doesDestinationStackContain(const QString& path, QvError* error)
{
    return doesDestinationStack(path.toStdString(), error);
}

// While the shell shows an ongoing job, the list is empty and no error is set. An empty
// destination stack gives kQvValueMissing rather than an empty list. A row without a string "Key"
// ends the read with kQvNoKey. Rows with another key are skipped.
std::optional<std::vector<std::string>> JobVC::nonPresetDestinationPaths(QvError* error)
{
    QvErrorSet(error, 0);
    if (QvShellStateShared().fDisplayOnGoingJob.get())
        return std::vector<std::string>();
    const std::optional<QvPlistValue> rows =
        fDestinationStack != nullptr ? fDestinationStack->infoSet()->gatherData() : std::nullopt;
    if (!rows || !rows->isArray() || rows->array()->empty()) {
        QvErrorSet(error, kQvValueMissing);
        return std::nullopt;
    }
    std::vector<std::string> paths;
    for (size_t index = 0; index < rows->array()->size(); ++index) {
        const QvPlistDictionary* row = rows->array()->at(index).dictionary();
        const QvPlistValue key = row != nullptr ? row->get("Key") : QvPlistValue();
        if (!key.isString()) {
            QvErrorSet(error, kQvNoKey);
            return std::nullopt;
        }
        if (*key.string() != kDefaultFileSystemKey)
            continue;
        const QvPlistValue path = row->get("Data");
        // A file-system row without a string "Data" fails the whole list with kQvNoPayload instead
        // of being skipped.
        if (!path.isString()) {
            QvErrorSet(error, kQvNoPayload);
            return std::nullopt;
        }
        paths.push_back(*path.string());
    }
    return paths;
}

// A shown job's ID is the header title, or an empty string without a title. A new job's ID is the
// "Data" of the first "kJobIDKey" row.
std::optional<std::string> JobVC::jobID(QvError* error)
{
    QvErrorSet(error, 0);
    if (showsExistingJob())
        return fPageTitle != nullptr ? fPageTitle->text().toStdString() : std::string();
    const std::optional<QvPlistValue> rows =
        fJobInfoStack != nullptr ? fJobInfoStack->infoSet()->gatherData() : std::nullopt;
    if (!rows || !rows->isArray()) {
        QvErrorSet(error, kQvValueMissing);
        return std::nullopt;
    }
    if (rows->array()->empty()) {
        QvErrorSet(error, kQvNoRows);
        return std::nullopt;
    }
    for (size_t index = 0; index < rows->array()->size(); ++index) {
        // A row before the ID row that has no string "Key" fails the read with kQvNoKey.
        const QvPlistDictionary* row = rows->array()->at(index).dictionary();
        const QvPlistValue key = row != nullptr ? row->get("Key") : QvPlistValue();
        if (!key.isString()) {
            QvErrorSet(error, kQvNoKey);
            return std::nullopt;
        }
        if (*key.string() != "kJobIDKey")
            continue;
        const QvPlistValue data = row->get("Data");
        // An ID row whose "Data" is not a string ends the search, and the read ends with
        // kQvNoPayload, the same as having no ID row at all.
        if (!data.isString())
            break;
        return *data.string();
    }
    QvErrorSet(error, kQvNoPayload);
    return std::nullopt;
}
