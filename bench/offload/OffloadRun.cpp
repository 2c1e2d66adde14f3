// One offload of plain folders through the copy and verify engine, with its checksum names and peak memory.

#include "offload/OffloadRun.h"

#include "foundation/QvArray.h"
#include "jobcenter/engine/CopyEngine.h"
#include "jobcenter/engine/JobTask.h"
#include "jobcenter/engine/SourceItemTasks.h"
#include "jobcenter/engine/StandaloneEngineContext.h"
#include "jobcenter/volumes/VolumeMonitor.h"

#include <chrono>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The position in this array is the QvChecksum value used by OffloadChecksumFromName and
// OffloadChecksumName, whose bound of 5 matches the array's length.
constexpr const char* kChecksumNames[] = {"xxh64", "md5", "sha1", "sha256", "sha512"};

bool Exists(const std::string& path)
{
    struct stat status = {};
    // lstat means a symbolic link counts as existing even when its target does not.
    return ::lstat(path.c_str(), &status) == 0;
}

std::string LastComponent(std::string path)
{
    // Trailing slashes are stripped first, so "/cards/A001/" gives "A001". A path with no slash is
    // returned whole.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when `inner` is `outer` or lies below it, on whole components.
bool Inside(const std::string& inner, const std::string& outer)
{
    std::string prefix = outer;
    while (prefix.size() > 1 && prefix.back() == '/')
        prefix.pop_back();
    if (inner == prefix)
        return true;
    // When the outer path is the root, every path lies inside it.
    if (prefix == "/")
        return true;
    // The character after the prefix must be a slash, so "/media/cardB" is not taken as inside
    // "/media/card".
    return inner.size() > prefix.size() && inner.compare(0, prefix.size(), prefix) == 0 && inner[prefix.size()] == '/';
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

std::string OffloadRefusal(const OffloadOptions& options)
{
    if (options.sources.empty() || options.destinations.empty())
        return "at least one source and one destination are needed";
    for (const std::string& source : options.sources)
        if (!Exists(source))
            return "the source " + source + " does not exist";
    for (const std::string& destination : options.destinations) {
        struct stat status = {};
        // stat follows symbolic links, so a link to a folder is accepted as a destination.
        if (::stat(destination.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            return "the destination " + destination + " is not a folder";
        for (const std::string& source : options.sources) {
            if (Inside(destination, source))
                return "the destination " + destination + " lies inside the source " + source;
            // The path checked is the destination joined with the source's last component: source
            // "/cards/A001" into "/backup" checks "/backup/A001".
            const std::string target = destination + "/" + LastComponent(source);
            if (Exists(target))
                return "the destination already holds " + target + "; nothing is overwritten";
        }
    }
    // The empty string means the options were accepted.
    return "";
}

OffloadResult RunOffload(const OffloadOptions& options)
{
    OffloadResult outcome;
    QvError error = kQvNoError;
    VolumeMonitor monitor(&error);
    // A failed volume monitor ends the run before any task is made.
    if (error != kQvNoError) {
        outcome.result = error;
        return outcome;
    }
    QvSettingsRec settings;
    QvTemplateRec templateRecord;
    templateRecord.checksumType = options.checksum;
    // verifyBySize selects 1 and checksum verification selects 0 in the template record.
    templateRecord.verificationType = options.verifyBySize ? 1 : 0;
    StandaloneEngineContext context("OFFLOAD-BENCH", settings, templateRecord, &monitor);
    // Verified next, as a job does: copies read back take their names once verified.
    context.setCopiesNamedOnceVerified(true);

    // The clock starts before the tasks are built, so copySeconds includes walking the sources.
    const auto start = std::chrono::steady_clock::now();
    QvArray<JobTask*> tasks(&JobTask::Delete);
    for (const std::string& source : options.sources) {
        // The tasks of all sources gather in one list, and the first source that fails ends the
        // run with its error.
        error = AppendSourceItemTasks(context, source, options.destinations, tasks);
        if (error != kQvNoError) {
            outcome.result = error;
            return outcome;
        }
    }
    // files is the count of tasks built, taken before copying starts.
    outcome.files = static_cast<uint64_t>(tasks.count());
    outcome.result = CopyEngine::copy(context, tasks);
    outcome.copySeconds = SecondsSince(start);
    outcome.bytes = context.bytesRead();
    // Verification runs only after a successful copy; otherwise verifySeconds is not set here.
    if (outcome.result == kQvNoError) {
        const auto verifyStart = std::chrono::steady_clock::now();
        outcome.result = CopyEngine::verifyForType(context, tasks, kQvVerifyDestinations);
        outcome.verifySeconds = SecondsSince(verifyStart);
    }
    // totalSeconds spans building the tasks, copying and verifying.
    outcome.totalSeconds = SecondsSince(start);
    return outcome;
}

long OffloadPeakResidentMiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in KiB, and the division truncates, so 1,536 KiB gives 1.
    return usage.ru_maxrss / 1024;
}

bool OffloadChecksumFromName(const std::string& name, QvChecksum* checksum)
{
    // The first matching index is returned; on an unknown name checksum is left unchanged.
    for (QvChecksum index = 0; index < 5; ++index) {
        if (name == kChecksumNames[index]) {
            *checksum = index;
            return true;
        }
    }
    return false;
}

const char* OffloadChecksumName(QvChecksum checksum)
{
    // Values outside 0 to 4 give "?".
    return checksum >= 0 && checksum < 5 ? kChecksumNames[checksum] : "?";
}
