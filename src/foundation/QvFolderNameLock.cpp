// The lock a name in a folder is found free and taken under: per folder, tried, never waited for
// blindly.

#include "foundation/QvFolderNameLock.h"

#include "foundation/QvPathNames.h"
#include "platform/FileIO.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
// Findings of a folder held further apart than this are two holds, not one.
constexpr auto kOneHold = std::chrono::seconds(2);
// How soon a held folder's flock is tried again: nobody is told when another program releases it.
constexpr auto kRetry = std::chrono::milliseconds(20);

using FolderKey = std::pair<unsigned long long, unsigned long long>; // device, inode

struct FolderState
{
    bool busy = false; // a thread of this program finds and takes a name there now, under the flock
    int users = 0;     // threads holding the folder or waiting for it
    // Another program was found holding the folder's flock: first at heldSince, last at lastSeenHeld.
    bool held = false;
    Clock::time_point heldSince;
    Clock::time_point lastSeenHeld;
};

struct Folders
{
    // Only around the table: never held across a call to the file system or a wait for a folder.
    std::mutex mutex;
    std::condition_variable released;
    std::map<FolderKey, FolderState> table;
};

Folders& TheFolders()
{
    static Folders folders;
    return folders;
}

// Whether the state's finding of another program's hold is recent enough to be the same hold.
bool HeldLately(const FolderState& state, Clock::time_point now)
{
    return state.held && now - state.lastSeenHeld <= kOneHold;
}

// A state nobody uses that tells nothing any more is dropped (under the table's mutex).
void Forget(Folders& folders, std::map<FolderKey, FolderState>::iterator entry)
{
    const FolderState& state = entry->second;
    if (state.users == 0 && !state.busy && !HeldLately(state, Clock::now()))
        folders.table.erase(entry);
}

int TryFlock(int folder, int operation)
{
    int result = 0;
    do
        result = ::flock(folder, operation);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : -errno;
}

int Acquire(const FolderKey& key, int folder, const QvFolderLockWait& wait)
{
    Folders& folders = TheFolders();
    std::unique_lock<std::mutex> lock(folders.mutex);
    const auto entry = folders.table.try_emplace(key).first;
    FolderState& state = entry->second;
    ++state.users;
    const Clock::time_point start = Clock::now();
    int result = 0;
    for (;;) {
        if (!state.busy) {
            state.busy = true;
            lock.unlock();
            result = TryFlock(folder, LOCK_EX | LOCK_NB);
            lock.lock();
            if (result == 0) {
                state.held = false;
                return 0; // busy and counted as a user until released
            }
            state.busy = false;
            folders.released.notify_all();
            if (result != -EWOULDBLOCK)
                break;
            const Clock::time_point now = Clock::now();
            if (!HeldLately(state, now))
                state.heldSince = now;
            state.held = true;
            state.lastSeenHeld = now;
        }
        // Held by another program, or named in by another thread of this one (which takes a moment,
        // unless that thread itself waits for another program: then the folder counts as held).
        const bool held = HeldLately(state, Clock::now());
        if (held && wait.cancelled) {
            lock.unlock();
            const bool cancelled = wait.cancelled();
            lock.lock();
            if (cancelled) {
                result = -ECANCELED;
                break;
            }
        }
        const Clock::time_point now = Clock::now();
        const Clock::time_point deadline = (held ? state.heldSince : start) + wait.patience;
        if (now >= deadline) {
            result = held ? -EWOULDBLOCK : -ETIMEDOUT;
            break;
        }
        if (wait.tryOnly) {
            result = -EBUSY;
            break;
        }
        folders.released.wait_until(lock, std::min(deadline, now + kRetry));
    }
    --state.users;
    Forget(folders, entry);
    return result;
}

void Release(const FolderKey& key, int folder)
{
    TryFlock(folder, LOCK_UN);
    Folders& folders = TheFolders();
    std::lock_guard<std::mutex> lock(folders.mutex);
    if (const auto entry = folders.table.find(key); entry != folders.table.end()) {
        entry->second.busy = false;
        --entry->second.users;
        Forget(folders, entry);
    }
    folders.released.notify_all();
}

} // namespace

QvFolderNameLock::QvFolderNameLock(QvFileIO& io, int folder, const std::string& name, const QvFolderLockWait& wait)
    : fIO(io), fFolder(folder), fOwned(kQvNoDescriptor)
{
    if (fFolder == AT_FDCWD) {
        fOwned = io.openFolder(QvPathParentFolder(name));
        fFolder = fOwned;
    }
    if (fFolder < 0) {
        fResult = fFolder;
        return;
    }
    struct stat identity = {};
    fResult = io.statDescriptor(fFolder, &identity);
    if (fResult != 0)
        return;
    fDevice = identity.st_dev;
    fInode = identity.st_ino;
    fResult = Acquire({fDevice, fInode}, fFolder, wait);
}

QvFolderNameLock::~QvFolderNameLock()
{
    if (fResult == 0)
        Release({fDevice, fInode}, fFolder);
    if (fOwned >= 0)
        fIO.closeFile(fOwned);
}
