#pragma once
// The names of the internal notices by which the interface's parts talk without holding one
// another, their user-info keys, and the three user notifications of a job's end. Pages use the
// constants, never the texts: kOpenSettings's text is not its name.

#include "foundation/QvError.h"
#include "platform/QvPlistValue.h"
#include "shell/core/ShellCoreErrors.h"

#include <optional>
#include <string>

namespace QvNotifications {
namespace Internal {
namespace Name {
inline constexpr const char* kOpenSettings = "openSettings";
inline constexpr const char* kOpenJob = "kOpenJob";
inline constexpr const char* kOpenJobArchives = "kOpenJobArchives";
inline constexpr const char* kPrepareNewJobData = "kPrepareNewJobData";
inline constexpr const char* kPrepareNewPresetData = "kPrepareNewPresetData";
inline constexpr const char* kPrepareConflictData = "kPrepareConflictData";
inline constexpr const char* kOpenJobResults = "kOpenJobResults";
inline constexpr const char* kSetSourceStackDetails = "kSetSourceStackDetails";
inline constexpr const char* kSettingsVCCollapse = "kSettingsVCCollapse";
inline constexpr const char* kPresetPopOverVCCollapse = "kPresetPopOverVCCollapse";
inline constexpr const char* kJobVCCollapse = "kJobVCCollapse";
inline constexpr const char* kUpdateFileSystemStackVolumePopover = "kUpdateFileSystemStackVolumePopover";
inline constexpr const char* kRemovePathFromFSStacks = "kRemovePathFromFSStacks";
inline constexpr const char* kUpdatePresets = "kUpdatePresets";
inline constexpr const char* kPresetTrashAction = "kPresetTrashAction";
inline constexpr const char* kDoesJobVCHavePresetDestinationPathInStack = "kDoesJobVCHavePresetDestinationPathInStack";
inline constexpr const char* kUpdateOffloadDetails = "kUpdateOffloadDetails";
inline constexpr const char* kClosePresetPopover = "kClosePresetPopover";
inline constexpr const char* kJobFinished = "kJobFinished";
inline constexpr const char* kNewJobPageAppeared = "kNewJobPageAppeared";
inline constexpr const char* kSettingsDataChanged = "kSettingsDataChanged";
inline constexpr const char* kOpenErrorMainPanePage = "kOpenErrorMainPanePage";
inline constexpr const char* kUpdateArchiveList = "kUpdateArchiveList";
} // namespace Name

namespace InfoKey {
inline constexpr const char* kUUIDStringKey = "kUUIDStringKey";
inline constexpr const char* kPathKey = "kPathKey";
// Keys the notices above carry besides those two.
inline constexpr const char* kSourceStackFileCountKey = "kSourceStackFileCountKey";
inline constexpr const char* kSourceStackOffloadSizeKey = "kSourceStackOffloadSizeKey";
inline constexpr const char* kInfoSetScrollViewHeightOffsetKey = "kInfoSetScrollViewHeightOffsetKey";
inline constexpr const char* kVolumeDetailsKey = "kVolumeDetailsKey";
inline constexpr const char* kActivePresetAndDestinationsKey = "kActivePresetAndDestinationsKey";
inline constexpr const char* kJobCellObjectKey = "kJobCellObjectKey";
// The preset editor whose check or trash was pressed (kPrepareNewPresetData, kPresetTrashAction):
// only that editor answers.
inline constexpr const char* kPresetPageObjectKey = "kPresetPageObjectKey";
} // namespace InfoKey
} // namespace Internal

namespace External {
namespace InfoKeys {
inline constexpr const char* kUUIDKey = "kUUIDKey";
} // namespace InfoKeys
} // namespace External
} // namespace QvNotifications

// The sound a user notification plays.
enum class ZELNotificationSound
{
    kNone,
    kDefault,
    kDefaultCritical,
};

// A user notification as the push notifier posts it: a plain record.
struct ZELNotification
{
    std::string identifier;
    std::string description;      // a localisation key
    std::string actionIdentifier; // the one action's identifier ("" for none)
    ZELNotificationSound sound = ZELNotificationSound::kDefault;
    QvPlistValue userInfo; // a dictionary, or none
};

// A notification with the identifier; description, sound, user info and action are set where given,
// in that order. 2167 (and no field set) when the record cannot be made.
ZELNotification GetZELNotification(const std::string& id, const std::optional<std::string>& desciption,
                                   const std::optional<std::string>& actionOne,
                                   const std::optional<ZELNotificationSound>& sound,
                                   const std::optional<QvPlistValue>& userinfo, QvError* error);

namespace QvNotifications::External {
// The three job-end notifications, made once on first use (from any thread) and shared.
const ZELNotification& kJobFinishedSuccessfully();
const ZELNotification& kJobErrored();
const ZELNotification& kJobCancelled();
} // namespace QvNotifications::External
