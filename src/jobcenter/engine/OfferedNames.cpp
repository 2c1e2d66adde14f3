// The names offered in open naming-conflict questions, counted, since two questions of one job
// may offer one name.

#include "jobcenter/engine/OfferedNames.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

std::mutex gMutex;
std::map<std::string, int> gOffered;

} // namespace

OfferedNames::Hold::Hold(std::string path) : fPath(std::move(path))
{
    if (fPath.empty())
        return;
    std::lock_guard<std::mutex> guard(gMutex);
    ++gOffered[fPath];
}

OfferedNames::Hold::~Hold()
{
    if (fPath.empty())
        return;
    std::lock_guard<std::mutex> guard(gMutex);
    if (const auto entry = gOffered.find(fPath); entry != gOffered.end() && --entry->second <= 0)
        gOffered.erase(entry);
}

bool OfferedNames::offered(const std::string& path)
{
    std::lock_guard<std::mutex> guard(gMutex);
    return gOffered.count(path) != 0;
}
