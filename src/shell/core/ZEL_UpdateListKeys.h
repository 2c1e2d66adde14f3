#pragma once
// The keys of an entry of the update list, read by the selection's validation and by the texts.

inline constexpr const char* kNewVersionDescriptionKey = "New Version Description";
inline constexpr const char* kUpdateDescriptionKey = "Update Description";
inline constexpr const char* kUpdateFeaturesKey = "Update Features";
inline constexpr const char* kUpgradeDescriptionKey = "Upgrade Description";
inline constexpr const char* kUpgradeFeaturesKey = "Upgrade Features";
inline constexpr const char* kReleaseNotesURLKey = "Release Notes URL";
inline constexpr const char* kReleaseNotesDescriptionKey = "Release Notes Description";
inline constexpr const char* kImageFileURLKey = "Image File URL";
inline constexpr const char* kImageFileDescriptionKey = "Image File Description";
