// Counting and removing the hidden copies of a stopped job.

#include "jobcenter/archive/StoppedJobCopies.h"

#include "foundation/ShellServices.h"
#include "foundation/SyncedTemporaryFile.h"
#include "foundation/TreeWalk.h"
#include "jobcenter/engine/TemporaryCopyName.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace {

// Each walk covers one place and does one job: it counts when fRemove is false and removes when it
// is true. The results gather in fFound or fRemoval and are read through found(), present() or
// removal() after QvWalkTree returns. The place and the UUID are held by reference, so they must
// outlive the walk, as the function arguments below do.
class HiddenCopiesWalk : public QvTreeVisitor
{
public:
    HiddenCopiesWalk(const QvHiddenCopiesPlace& place, const std::string& uuid, bool remove)
        : fPlace(place), fUUID(uuid), fRemove(remove)
    {
    }

    bool wants(std::string_view name, const std::string&) override
    {
        // Folders are examined to be walked; files only under the job's own hidden names.
        return fPlace.wholeTree || QvIsTemporaryCopyNameOf(name, fUUID);
    }

    QvError visit(const QvTreeEntry& entry, bool& descend) override
    {
        // A subfolder is entered only in a card folder. In an offload folder, a folder entry falls
        // to the check below, even under a hidden name, and is not marked to descend.
        if (S_ISDIR(entry.type) && fPlace.wholeTree) {
            descend = true;
            return kQvNoError;
        }
        // The name is checked again because in a card folder wants() lets every name through. An
        // entry that is not a regular file, or that has no status to give its size, is left alone.
        if (!S_ISREG(entry.type) || entry.status == nullptr || !QvIsTemporaryCopyNameOf(entry.name, fUUID))
            return kQvNoError;
        // The size is taken before any removal, so the bytes of a removed copy can still be
        // counted.
        const uint64_t size = static_cast<uint64_t>(entry.status->st_size);
        if (!fRemove) {
            ++fFound.count;
            fFound.bytes += size;
            return kQvNoError;
        }
        // By its name in the folder the walk holds open: a link put there meanwhile is removed as a
        // link, never followed.
        if (::unlinkat(entry.folder, std::string(entry.name).c_str(), 0) != 0) {
            // errno is kept before QvLog can change it. ENOENT means the file went between the
            // listing and the unlink, and it counts as neither removed nor failed.
            const int reason = errno;
            if (reason != ENOENT) {
                ++fRemoval.failed;
                QvLog("The hidden copy '%s' cannot be removed: %s", QvLogPath(entry.path).c_str(),
                      std::strerror(reason));
            }
            return kQvNoError;
        }
        ++fRemoval.removed;
        fRemoval.bytes += size;
        // This is the parent folder: the path without "/<name>". For example,
        // "/media/X/CARD/A/.c.mov.<uuid>.partial" gives "/media/X/CARD/A". The set means each
        // folder is synced once in removal().
        fFoldersChanged.insert(entry.path.substr(0, entry.path.size() - entry.name.size() - 1));
        return kQvNoError;
    }

    QvError failed(const std::string& path, int error, size_t depth) override
    {
        // Depth 0 is the place's own folder, which marks the place absent. While removing, a
        // missing folder is no failure because nothing is there to remove, but any other error
        // counts. A deeper folder that cannot be read counts only while removing, and present()
        // stays true.
        if (depth == 0) {
            fPresent = false;
            if (error != ENOENT && fRemove)
                ++fRemoval.failed;
        } else if (fRemove) {
            ++fRemoval.failed;
            QvLog("The folder '%s' cannot be searched for hidden copies: %s", QvLogPath(path).c_str(),
                  std::strerror(error));
        }
        return kQvNoError;
    }

    QvHiddenCopies found() const
    {
        QvHiddenCopies copies = fFound;
        copies.folder = fPlace.folder;
        return copies;
    }
    bool present() const { return fPresent; }

    // This is meant to be called once after the walk. A second call syncs the folders again and
    // adds their sync failures again.
    QvHiddenCopiesRemoval removal()
    {
        for (const std::string& folder : fFoldersChanged) {
            if (const int failed = QvSyncFolder(folder); failed != 0) {
                ++fRemoval.failed;
                QvLog("The folder '%s' could not be synced after hidden copies were removed from it: %s",
                      QvLogPath(folder).c_str(), std::strerror(failed));
            }
        }
        return fRemoval;
    }

private:
    const QvHiddenCopiesPlace& fPlace;
    const std::string& fUUID;
    const bool fRemove;
    bool fPresent = true;
    QvHiddenCopies fFound;
    QvHiddenCopiesRemoval fRemoval;
    std::set<std::string> fFoldersChanged;
};

} // namespace

// Card folders are added first, so a folder that is both a card folder and an offload folder is
// walked as a whole tree. Folders are matched by exact string, so "/a" and "/a/" stay two places.
std::vector<QvHiddenCopiesPlace> QvHiddenCopiesPlaces(const QvJobRunRecord& record)
{
    std::vector<QvHiddenCopiesPlace> places;
    const auto add = [&places](const std::string& folder, bool wholeTree) {
        const bool known = std::any_of(places.begin(), places.end(),
                                       [&](const QvHiddenCopiesPlace& place) { return place.folder == folder; });
        if (!known)
            places.push_back({folder, wholeTree});
    };
    for (const std::string& card : record.cardFolders)
        add(card, true);
    for (const std::string& offload : record.offloadFolders)
        add(offload, false);
    return places;
}

QvHiddenCopies QvCountHiddenCopies(const QvHiddenCopiesPlace& place, const std::string& uuid, bool* present)
{
    HiddenCopiesWalk walk(place, uuid, false);
    QvTreeWalkOptions options;
    options.examine = true;
    (void)QvWalkTree(place.folder, options, walk); // the walk's failures are counted by the visitor
    if (present != nullptr)
        *present = walk.present();
    return walk.found();
}

QvHiddenCopiesRemoval QvRemoveHiddenCopies(const QvHiddenCopiesPlace& place, const std::string& uuid)
{
    HiddenCopiesWalk walk(place, uuid, true);
    QvTreeWalkOptions options;
    options.examine = true;
    (void)QvWalkTree(place.folder, options, walk); // the walk's failures are counted by the visitor
    return walk.removal();
}
