// The preset editor's new-mode pre-fill: the destinations the user added to the job being
// composed, and the job ID (of the task page when one exists, else of the job page) as the name.

#include "ui/sidebar/PresetVC.h"

#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/TaskVC.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/InfoSet.h"

namespace {

constexpr const char* kPresetInfoFrameType = "kPresetInfoFrameType";
constexpr const char* kPresetNameKey = "kPresetNameKey";
constexpr const char* kPresetDestinationPathKey = "kPresetDestinationPathKey";
constexpr int64_t kPathDataType = 9;

} // namespace

QvError PresetVC::loadNonPresetPathsFromDestinationStack()
{
    JobVC* jobPage = JobVC::shared();
    if (jobPage == nullptr)
        return kQvNoError;
    // A job page showing a running job answers an empty list.
    QvError error = kQvNoError;
    const std::optional<std::vector<std::string>> paths = jobPage->nonPresetDestinationPaths(&error);
    // A job page without destination rows answers 2005: nothing to take, and the editor opens
    // with the template's empty destinations rather than not at all.
    if (error == kQvValueMissing)
        return kQvNoError;
    if (error != kQvNoError)
        return error;
    if (!paths || paths->empty())
        return kQvNoError;
    QvPlistDictionary* frames = fData.dictionary();
    if (frames == nullptr)
        return kQvValueMissing;
    if (!frames->contains(kPresetDestinationFrameType))
        return kQvBadPresetEntry;
    // In the job page's order; the new rows get their own bookmarks when stored.
    QvPlistValue destinations = QvPlistValue::MakeArray();
    for (const std::string& path : *paths) {
        QvPlistValue payload = QvPlistValue::MakeDictionary();
        payload.dictionary()->set("Key", QvPlistValue::MakeString(kPresetDestinationPathKey));
        payload.dictionary()->set("Data", QvPlistValue::MakeString(path));
        payload.dictionary()->set("DataType", QvPlistValue::MakeInteger(kPathDataType));
        destinations.array()->append(payload);
    }
    frames->set(kPresetDestinationFrameType, destinations);
    return kQvNoError;
}

QvError PresetVC::loadJobIDFromJobInfoStack()
{
    std::optional<std::string> jobID;
    QvError error = kQvNoError;
    if (TaskVC* taskPage = TaskVC::shared()) {
        if (!taskPage->pageTitleString())
            return kQvPresetEditorNoTaskTitle;
        jobID = taskPage->pageTitleString();
    } else if (JobVC* jobPage = JobVC::shared()) {
        jobID = jobPage->jobID(&error);
        if (error != kQvNoError)
            return error;
        if (!jobID)
            return kQvNoRows;
    }
    if (!jobID || jobID->empty())
        return kQvNoError;
    const QvPlistDictionary* frames = fData.dictionary();
    if (frames == nullptr)
        return kQvValueMissing;
    const QvPlistValue frame = frames->get(kPresetInfoFrameType);
    const QvPlistArray* payloads = frame.array();
    if (payloads == nullptr)
        return kQvPresetEditorBadInformation;
    if (payloads->empty())
        return kQvNoRows;
    for (const QvPlistValue& payload : *payloads) {
        QvPlistDictionary* entries = payload.dictionary();
        const QvPlistValue key = entries != nullptr ? entries->get("Key") : QvPlistValue();
        if (!key.isString())
            return kQvPresetEditorBadInformation;
        if (*key.string() == kPresetNameKey) {
            entries->set("Data", QvPlistValue::MakeString(*jobID));
            return kQvNoError;
        }
    }
    return kQvNoRows;
}
