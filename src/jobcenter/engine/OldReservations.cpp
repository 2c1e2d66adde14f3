// Removing the empty reservations an older build could leave under copies' final names.

#include "jobcenter/engine/OldReservations.h"

#include "foundation/QvPathNames.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "foundation/TreeWalk.h"
#include "jobcenter/engine/JobTaskPathRules.h"
#include "platform/FileIO.h"

#include <sys/stat.h>

#include <cstring>
#include <string_view>

namespace {

// Length of a UUID in its usual text form with hyphens, the part of a hidden copy's name just
// before the optional attempt number.
constexpr size_t kUUIDLength = 36;
constexpr std::string_view kPartial = ".partial";

// Whether the text ends in ".<UUID>" after at least one character.
bool EndsWithUUID(std::string_view text)
{
    // The text needs 36 UUID characters, a dot before them and at least one character before the
    // dot, so 38 characters is the shortest match, with the dot at index 1.
    return text.size() >= kUUIDLength + 2 && text[text.size() - kUUIDLength - 1] == '.' &&
           QvStringHasUUIDForm(text.substr(text.size() - kUUIDLength), true);
}

// The final name and the job UUID of a hidden copy's name ".<name>.<UUID>[-<n>].partial"; false
// for any other name.
bool ParseHiddenCopyName(std::string_view hidden, std::string& name, std::string& uuid)
{
    if (hidden.size() < 2 + kPartial.size() || hidden.front() != '.' || !hidden.ends_with(kPartial))
        return false;
    // Strips the leading dot and the ".partial" suffix, so ".K5.DAT.<UUID>-2.partial" leaves
    // "K5.DAT.<UUID>-2".
    std::string_view rest = hidden.substr(1, hidden.size() - 1 - kPartial.size());
    if (!EndsWithUUID(rest)) {
        // The attempt's number, when the first temporary name was taken.
        const size_t dash = rest.rfind('-');
        // The suffix after the last dash must be one or more digits; "-2" passes, while "-" alone
        // or "-x" rejects the name.
        if (dash == std::string_view::npos || dash + 1 == rest.size() ||
            rest.find_first_not_of("0123456789", dash + 1) != std::string_view::npos)
            return false;
        // Dropping "-2" leaves "K5.DAT.<UUID>", which must then end in a UUID itself.
        rest = rest.substr(0, dash);
        if (!EndsWithUUID(rest))
            return false;
    }
    // The last 36 characters are the UUID and everything before its dot is the final name, never
    // empty because of the length check in EndsWithUUID.
    uuid = std::string(rest.substr(rest.size() - kUUIDLength));
    name = std::string(rest.substr(0, rest.size() - kUUIDLength - 1));
    return true;
}

bool NotLater(const struct timespec& first, const struct timespec& second)
{
    // Seconds are compared first and nanoseconds only on a tie, so equal times count as not later.
    return first.tv_sec < second.tv_sec || (first.tv_sec == second.tv_sec && first.tv_nsec <= second.tv_nsec);
}

// Visitor for QvWalkTree that counts every entry it is shown, removes each qualifying empty file
// and tallies the removals for QvRemoveOldReservations.
class ReservationSweep : public QvTreeVisitor
{
public:
    ReservationSweep(const std::string& jobUUID, QvFileIO& io, const std::function<void(const std::string&)>& log)
        : fJobUUID(jobUUID), fIO(io), fLog(log)
    {
    }

    QvError visit(const QvTreeEntry& entry, bool& descend) override
    {
        // Past the limit the walk only finishes the listings it holds, looking at nothing more.
        if (++fVisited > kQvOldReservationWalkLimit) {
            fCut = true;
            descend = false;
            return kQvNoError;
        }
        // Only folders are descended into, so a link is never followed.
        descend = entry.type == S_IFDIR;
        std::string name, uuid;
        // Hidden copies of the running job are skipped, so that job's own reservations are never
        // taken for old ones.
        if (entry.type != S_IFREG || !ParseHiddenCopyName(entry.name, name, uuid) || uuid == fJobUUID)
            return kQvNoError;
        struct stat hidden = {};
        struct stat reserved = {};
        const std::string hiddenName(entry.name);
        // Both names are stat'ed relative to the open folder; any failed stat, a non-regular file,
        // an empty hidden copy, a non-empty reservation, or a copy written after the reservation
        // leaves everything in place.
        if (fIO.statNameAt(entry.folder, hiddenName, &hidden) != 0 || !S_ISREG(hidden.st_mode) || hidden.st_size == 0 ||
            fIO.statNameAt(entry.folder, name, &reserved) != 0 || !S_ISREG(reserved.st_mode) || reserved.st_size != 0 ||
            !NotLater(hidden.st_mtim, reserved.st_mtim))
            return kQvNoError;
        // Built only for the log lines; the removal itself goes through the folder handle and the
        // bare name.
        const std::string path = QvPathParentFolder(entry.path) + "/" + name;
        const int removed = fIO.removeFile(entry.folder, name);
        if (removed != 0) {
            // A failed removal returns a negative errno, so it is negated for strerror; the walk
            // goes on and the file is not counted.
            fLog("Cannot remove the empty file '" + QvLogPath(path) + "' left under the name of the copy '" +
                 QvLogPath(entry.path) + "': " + std::strerror(-removed));
            return kQvNoError;
        }
        fLog("Removed the empty file '" + QvLogPath(path) + "' that an earlier run left under the name of the copy '" +
             QvLogPath(entry.path) + "'");
        ++fRemoved;
        return kQvNoError;
    }

    // A folder that cannot be read holds nothing to remove.
    QvError failed(const std::string&, int, size_t) override { return kQvNoError; }

    size_t removed() const { return fRemoved; }
    bool cut() const { return fCut; }

private:
    // These three are references to the caller's objects, so the sweep must not outlive the call
    // that made it.
    const std::string& fJobUUID;
    QvFileIO& fIO;
    const std::function<void(const std::string&)>& fLog;
    size_t fVisited = 0;
    size_t fRemoved = 0;
    bool fCut = false;
};

} // namespace

void OldReservations::noteCheckedRename(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fFolders.insert(folder);
}

// Scans every noted folder and is true when `root` is one of them or lies above one.
bool OldReservations::anyIn(const std::string& root) const
{
    std::lock_guard<std::mutex> guard(fMutex);
    std::string rest;
    for (const std::string& folder : fFolders)
        if (folder == root || jobtask::RestBelowBase(folder, root, rest))
            return true;
    return false;
}

size_t QvRemoveOldReservations(const std::string& root, const std::string& jobUUID, QvFileIO& io,
                               const std::function<void(const std::string&)>& log)
{
    ReservationSweep sweep(jobUUID, io, log);
    // The walk's own result is dropped; only the sweep's count and cut flag are reported.
    QvWalkTree(root, QvTreeWalkOptions{}, sweep);
    if (sweep.cut())
        log("Stopped looking for empty files left under copies' names in '" + QvLogPath(root) + "' after " +
            std::to_string(kQvOldReservationWalkLimit) + " entries");
    return sweep.removed();
}
