// Two sources, or two destinations, of a job must be two places apart.

#include "jobcenter/jobs/PathsGivenTwice.h"

#include "platform/FileSystemPlace.h"

#include <sys/stat.h>

namespace {

// What was learnt of one path. A path whose stat fails keeps examined false, so it is never paired
// with another path and counts as a place of its own.
struct PathIdentity
{
    bool examined = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::optional<QvFileSystemPlace> place;
};

} // namespace

std::optional<QvPathsGivenTwice> QvFirstPathsGivenTwice(const std::vector<std::string>& paths)
{
    std::vector<PathIdentity> identities(paths.size());
    // Each path is checked against every earlier one as soon as it is examined, so the pair
    // returned is the one whose later index is smallest. For paths a, b and c, where b lies inside
    // a and c is a again, (0, 1, false) is returned before c is looked at.
    for (size_t later = 0; later < paths.size(); ++later) {
        PathIdentity& identity = identities[later];
        struct stat status;
        if (stat(paths[later].c_str(), &status) != 0)
            continue;
        // An overlay's upper folder may be among the others, or hold one of them.
        identity = {true, status.st_dev, status.st_ino, QvFileSystemPlaceOf(paths[later], paths)};
        for (size_t earlier = 0; earlier < later; ++earlier) {
            const PathIdentity& other = identities[earlier];
            if (!other.examined)
                continue;
            // Equal device and inode, or equal places, make one place. The earlier index is then
            // given as the outer one.
            if ((other.device == identity.device && other.inode == identity.inode) ||
                (other.place && identity.place && *other.place == *identity.place))
                return QvPathsGivenTwice{earlier, later, true};
            // Deciding whether one path lies inside the other needs a place for both of them.
            if (!other.place || !identity.place)
                continue;
            if (QvFileSystemPlaceHolds(*other.place, *identity.place))
                return QvPathsGivenTwice{earlier, later, false};
            // The holder is always given as outer, so the indices are swapped when the later path
            // holds the earlier one.
            if (QvFileSystemPlaceHolds(*identity.place, *other.place))
                return QvPathsGivenTwice{later, earlier, false};
        }
    }
    return std::nullopt;
}
