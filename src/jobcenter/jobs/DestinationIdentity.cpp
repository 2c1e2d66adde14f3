// Two destinations of a job must be two places.

#include "jobcenter/jobs/DestinationIdentity.h"

#include <sys/stat.h>

#include <map>

std::optional<std::pair<size_t, size_t>> QvFirstPathsThatAreOneFolder(const std::vector<std::string>& paths)
{
    std::map<std::pair<dev_t, ino_t>, size_t> seen;
    for (size_t index = 0; index < paths.size(); ++index) {
        struct stat status;
        // stat follows symbolic links; a path it cannot examine is not recorded, so it never
        // matches another path.
        if (stat(paths[index].c_str(), &status) != 0)
            continue;
        const auto [found, added] = seen.emplace(std::make_pair(status.st_dev, status.st_ino), index);
        // The earlier index stays in the map, so ["/a", "/b", "/a"] gives (0, 2).
        if (!added)
            return std::make_pair(found->second, index);
    }
    return std::nullopt;
}
