// Where a folder lies in its file system, through the mount table and, for an overlay's upper folder,
// through what the overlay tells of it.

#include "platform/FileSystemPlace.h"

#include "platform/MountTable.h"
#include "platform/OverlayUpperFolder.h"

#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// An overlay over an overlay is followed this far; deeper stacks are placed on the last one.
constexpr int kMostOverlays = 8;

// `relative` ("" or beginning with "/") below `folder`.
std::string joined(const std::string& folder, std::string_view relative)
{
    if (relative.empty())
        return folder;
    if (folder == "/")
        return std::string(relative);
    return folder + std::string(relative);
}

std::optional<QvFileSystemPlace> placeOf(const std::string& path, const std::vector<QvMountEntry>& entries,
                                         int overlaysLeft, const std::vector<std::string>& nearby)
{
    const std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    if (resolved == nullptr)
        return std::nullopt;
    const std::string_view real = resolved.get();
    const QvMountEntry* mount = QvMountTableFindMount(entries, real);
    if (mount == nullptr)
        return std::nullopt;
    // The part below the mount point: "" for the mount point itself, else beginning with "/".
    const std::string_view below =
        mount->fMountPoint == "/" ? (real == "/" ? "" : real) : real.substr(mount->fMountPoint.size());
    if (mount->fFileSystemType == "overlay" && overlaysLeft > 0) {
        if (const std::optional<std::string> upper = QvOverlayUpperFolder(*mount, entries, nearby)) {
            // A folder of the lower layers only is made in the upper folder when written to.
            if (std::optional<QvFileSystemPlace> place = placeOf(*upper, entries, overlaysLeft - 1, nearby)) {
                place->folder = joined(place->folder, joined(mount->fRoot == "/" ? "" : mount->fRoot, below));
                return place;
            }
        }
    }
    QvFileSystemPlace place;
    place.deviceMajor = mount->fDeviceMajor;
    place.deviceMinor = mount->fDeviceMinor;
    place.folder = joined(mount->fRoot.empty() ? std::string("/") : mount->fRoot, below);
    return place;
}

} // namespace

std::optional<QvFileSystemPlace> QvFileSystemPlaceOf(const std::string& path, const std::vector<std::string>& nearby)
{
    if (path.empty() || path.find('\0') != std::string::npos)
        return std::nullopt;
    std::vector<QvMountEntry> entries;
    if (!QvMountTableProviderCurrent()->copyEntries(entries))
        return std::nullopt;
    return placeOf(path, entries, kMostOverlays, nearby);
}

bool QvFileSystemPlacesShareFileSystem(const QvFileSystemPlace& first, const QvFileSystemPlace& second)
{
    return first.deviceMajor == second.deviceMajor && first.deviceMinor == second.deviceMinor;
}

bool QvFileSystemPlaceHolds(const QvFileSystemPlace& outer, const QvFileSystemPlace& inner)
{
    if (!QvFileSystemPlacesShareFileSystem(outer, inner))
        return false;
    if (outer.folder == inner.folder || outer.folder == "/")
        return true;
    return inner.folder.size() > outer.folder.size() && inner.folder.starts_with(outer.folder) &&
           inner.folder[outer.folder.size()] == '/';
}
