#pragma once
// Empty files an older build left under copies' final names. Where a destination's file system
// refuses both the no-replace rename and hard links (exFAT through FUSE), that build reserved a
// copy's final name with an empty file and then renamed the whole copy over it: a kill between the
// two left the empty file under the final name, beside the whole copy under its hidden name
// ".<name>.<job UUID>[-n].partial" (TemporaryCopyName). A job that names its copies on such a file
// system (QvRenameMethod::kCheckedRename) removes those leftovers below its destination folder there,
// once its copies are made.
//
// Conservative: a file is removed only when it is an empty regular file and beside it lies a hidden
// copy of exactly its name, made by another job, not empty and last written no later than the empty
// file was made, as the reservation was. The hidden copy stays; nothing else is touched.

#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <string>

class QvFileIO;

// At most this many entries below a destination folder are looked at.
constexpr size_t kQvOldReservationWalkLimit = 100000;

class OldReservations
{
public:
    // A copy took its final name in `folder` by a check and a plain rename. Safe from any thread.
    void noteCheckedRename(const std::string& folder);
    // Some copy in or below `root` did.
    bool anyIn(const std::string& root) const;

private:
    mutable std::mutex fMutex;
    std::set<std::string> fFolders;
};

// Walks `root` (at most kQvOldReservationWalkLimit entries, never through a link) and removes the
// leftovers described above, each with a line through `log`; the leftovers of the job `jobUUID`
// itself are never taken for old ones. The number removed.
size_t QvRemoveOldReservations(const std::string& root, const std::string& jobUUID, QvFileIO& io,
                               const std::function<void(const std::string&)>& log);
