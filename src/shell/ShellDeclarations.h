#pragma once
// Small declarations the whole front end shares.
//
// The exclusive or of two booleans is written `first != second`.

#include <string_view>

// Corner radius of rounded boxes, in points.
constexpr double kCornerRadius = 5.0;
// Name of the folder that holds mount points in paths shown to the user.
constexpr std::string_view kVolumesDirectoryName = "Volumes";

// The front end's debug-log hook: takes anything and writes nothing, so diagnostic texts handed to
// it are shown nowhere.
template <typename... Values>
inline void DLog(const Values&...)
{
}
