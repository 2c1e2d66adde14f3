// The log line written when a camera maker's library is absent.

#include "clips/vendor/VendorLibraries.h"

#include "foundation/ShellServices.h"

#include <mutex>
#include <set>

bool QvLogAbsentVendorLibrary(const std::string& library, const std::string& clipKind, bool metadataStillRead)
{
    static std::mutex mutex;
    static std::set<std::string> logged;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // insert reports false for a library already in the set, so only the first caller per
        // library writes the line; the lock covers only the set, and the log call runs outside it.
        if (!logged.insert(library).second)
            return false;
    }
    QvLog("The %s library is not available: %s clips are still copied and verified, %s, and get no thumbnails",
          library.c_str(), clipKind.c_str(), metadataStillRead ? "with their metadata" : "without metadata");
    return true;
}
