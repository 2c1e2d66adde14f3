// The volume monitor: the volumes the program has met and which of them holds a path.

#include "jobcenter/volumes/VolumeMonitor.h"

#include "foundation/DirectoryWalk.h"
#include "foundation/QvFileSystem.h"
#include "foundation/QvPathNames.h"
#include "jobcenter/volumes/VolumeItem.h"
#include "platform/MountTable.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace {

std::atomic<VolumeMonitor*> gSharedMonitor{nullptr};

std::string normalised(const std::string& path)
{
    if (path.empty())
        return {};
    return QvPathAbsoluteNormalised(path, nullptr);
}

// True when `path` is `folder` or lies inside it, on whole path components. "/" holds nothing here:
// the start-up volume is reached only through the mount table.
bool isWithin(const std::string& path, const std::string& folder)
{
    return !folder.empty() && folder != "/" && CFURLIsWithinURL(folder, path, nullptr);
}

std::string resolved(const std::string& path)
{
    std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
    return real ? std::string(real.get()) : std::string();
}

// The mount that holds the path; a path not made yet (a destination folder) lies on the mount of
// its nearest existing parent.
QvMountLookupResult mountOfPath(const std::string& normalisedPath, QvMountEntry& entry)
{
    std::string candidate = normalisedPath;
    for (;;) {
        const QvMountLookupResult result = QvMountTableLookUp(candidate, entry);
        if (result != QvMountLookupResult::kPathNotExaminable || PathExists(candidate) || candidate == "/")
            return result;
        const size_t slash = candidate.rfind('/');
        if (slash == std::string::npos)
            return result;
        candidate = slash == 0 ? std::string("/") : candidate.substr(0, slash);
    }
}

// The device number of the file system holding the path (its nearest existing parent when it is
// not made yet), links followed.
bool deviceOfPath(const std::string& normalisedPath, uint64_t& device)
{
    std::string candidate = normalisedPath;
    for (;;) {
        struct stat status = {};
        if (stat(candidate.c_str(), &status) == 0) {
            device = status.st_dev;
            return true;
        }
        if (errno != ENOENT || candidate == "/")
            return false;
        const size_t slash = candidate.rfind('/');
        if (slash == std::string::npos)
            return false;
        candidate = slash == 0 ? std::string("/") : candidate.substr(0, slash);
    }
}

} // namespace

VolumeMonitor::VolumeMonitor(QvError* error)
{
    QvError result = addVolume("/");
    if (result == kQvNoError) {
        std::lock_guard lock(fListMutex);
        if (fItems.size() != 1)
            result = kQvVolumeMonitorNotOneStartupItem;
        else if ((fStartupItem = fItems.front().get()) == nullptr)
            result = kQvVolumeMonitorNoItem;
    }
    fError = result;
    QvErrorSet(error, result);
    gSharedMonitor.store(this);
}

VolumeMonitor::~VolumeMonitor()
{
    VolumeMonitor* expected = this;
    gSharedMonitor.compare_exchange_strong(expected, nullptr);
}

VolumeMonitor* VolumeMonitor::shared()
{
    return gSharedMonitor.load();
}

VolumeItem* VolumeMonitor::findByMountPath(const std::string& normalisedPath) const
{
    for (const auto& item : fItems)
        if (item->mountPath() == normalisedPath)
            return item.get();
    return nullptr;
}

VolumeItem* VolumeMonitor::findHolder(const std::string& normalisedPath) const
{
    VolumeItem* best = nullptr;
    for (const auto& item : fItems)
        if (isWithin(normalisedPath, item->mountPath()) &&
            (best == nullptr || item->mountPath().size() > best->mountPath().size()))
            best = item.get();
    return best;
}

VolumeItem* VolumeMonitor::knownHolder(const std::string& lexical) const
{
    {
        std::lock_guard lock(fListMutex);
        if (VolumeItem* item = findHolder(lexical))
            return item;
    }
    // A path through a link (a folder linked to a card) names the card.
    const std::string real = realPath(lexical);
    if (real.empty() || real == lexical)
        return nullptr;
    std::lock_guard lock(fListMutex);
    return findHolder(real);
}

std::string VolumeMonitor::realPath(const std::string& lexical) const
{
    // A folder's links are taken as they were up to this long ago.
    constexpr std::chrono::milliseconds kFolderLife{1000};
    const size_t slash = lexical.rfind('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == lexical.size())
        return resolved(lexical);
    // A link is resolved whole. A name not made yet (a copy about to be written) lies in its folder.
    struct stat status = {};
    const bool missing = lstat(lexical.c_str(), &status) != 0;
    if ((missing && errno != ENOENT) || (!missing && S_ISLNK(status.st_mode)))
        return resolved(lexical);
    const std::string folder = lexical.substr(0, slash);
    const auto now = std::chrono::steady_clock::now();
    std::string real;
    {
        std::lock_guard lock(fFolderCacheMutex);
        for (const ResolvedFolder& entry : fFolderCache)
            if (entry.folder == folder && now - entry.when < kFolderLife)
                real = entry.real;
    }
    if (real.empty()) {
        real = resolved(folder);
        if (real.empty())
            return missing ? std::string() : resolved(lexical);
        std::lock_guard lock(fFolderCacheMutex);
        fFolderCache[fFolderCacheNext] = {folder, real, now};
        fFolderCacheNext = (fFolderCacheNext + 1) % fFolderCache.size();
    }
    return (real == "/" ? real : real + "/") + lexical.substr(slash + 1);
}

VolumeItem* VolumeMonitor::resolve(const std::string& path, Resolution mode, QvError* error)
{
    QvErrorSet(error, kQvVolumeMonitorNotFound);
    const std::string lexical = normalised(path);
    if (lexical.empty())
        return nullptr;

    VolumeItem* holder = knownHolder(lexical);
    if (holder == nullptr && mode == Resolution::kKnownOnly)
        return nullptr;
    // The usual case, one stat: the path still lies on the file system of the known volume that
    // holds it as text. Otherwise a volume is mounted inside it, or it is gone: ask the mount table.
    uint64_t device = 0;
    if (holder != nullptr && holder->deviceNumber() != 0 && deviceOfPath(lexical, device) &&
        device == holder->deviceNumber()) {
        QvErrorSet(error, kQvNoError);
        return holder;
    }

    QvMountEntry entry;
    if (mountOfPath(lexical, entry) != QvMountLookupResult::kFound) {
        if (holder != nullptr)
            QvErrorSet(error, kQvNoError);
        return holder;
    }
    if (holder != nullptr) {
        // The holder is that mount, or a folder on it that was added as a volume of its own.
        const uint64_t entryDevice = makedev(entry.fDeviceMajor, entry.fDeviceMinor);
        if (holder->mountPath() == entry.fMountPoint ||
            (holder->deviceNumber() == entryDevice && isWithin(holder->mountPath(), entry.fMountPoint))) {
            QvErrorSet(error, kQvNoError);
            return holder;
        }
    }

    VolumeItem* own = nullptr;
    {
        std::lock_guard lock(fListMutex);
        own = findByMountPath(entry.fMountPoint);
    }
    if (own != nullptr) {
        if (mode == Resolution::kKnownOnly && own == fStartupItem)
            return nullptr;
        QvErrorSet(error, kQvNoError);
        return own;
    }
    if (mode == Resolution::kAdd)
        return addMountPath(entry.fMountPoint, error);
    return nullptr;
}

VolumeItem* VolumeMonitor::addMountPath(const std::string& mountPath, QvError* error)
{
    {
        std::lock_guard lock(fListMutex);
        if (VolumeItem* item = findByMountPath(mountPath)) {
            QvErrorSet(error, kQvNoError);
            return item;
        }
    }
    // Describing a volume probes its device: done outside the lock, so look-ups never wait on it.
    QvError result = kQvNoError;
    auto item = std::make_unique<VolumeItem>(mountPath, &result);
    QvErrorSet(error, result);
    if (result != kQvNoError)
        return nullptr;
    std::lock_guard lock(fListMutex);
    if (VolumeItem* listed = findByMountPath(item->mountPath()))
        return listed; // another thread added it meanwhile
    fItems.push_back(std::move(item));
    return fItems.back().get();
}

QvError VolumeMonitor::addVolume(const std::string& path)
{
    try {
        const std::string mountPath = normalised(path);
        if (mountPath.empty())
            return kQvVolumeEmptyPath;
        QvError error = kQvNoError;
        addMountPath(mountPath, &error);
        return error;
    } catch (const std::bad_alloc&) {
        return kQvVolumeEmptyPath;
    }
}

QvError VolumeMonitor::addSomePathToVolumes(const std::string& path)
{
    try {
        if (IsFile(path.c_str()))
            return kQvVolumeMonitorAFile;
        if (!IsDirectory(path))
            return kQvVolumeMonitorNoFolder;
        QvMountEntry entry;
        switch (QvMountTableLookUp(normalised(path), entry)) {
        case QvMountLookupResult::kFound:
            break;
        case QvMountLookupResult::kTableUnreadable:
            return kQvVolumeMonitorNoMountTable;
        default:
            return kQvVolumeMonitorNoVolume;
        }
        if (QvMountEntryIsVolume(entry))
            return addVolume(entry.fMountPoint);
        // On the start-up volume: fine when a folder of it was added as a volume and holds the path.
        return resolve(path, Resolution::kKnownOnly, nullptr) != nullptr ? kQvNoError : kQvVolumeMonitorNoVolume;
    } catch (const std::bad_alloc&) {
        return kQvVolumeEmptyPath;
    }
}

VolumeItem* VolumeMonitor::getVolumeItemForPath(const std::string& path, QvError* error)
{
    try {
        const std::string mountPath = normalised(path);
        std::lock_guard lock(fListMutex);
        VolumeItem* item = mountPath.empty() ? nullptr : findByMountPath(mountPath);
        QvErrorSet(error, item != nullptr ? kQvNoError : kQvVolumeMonitorNotFound);
        return item;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvVolumeMonitorNotFound);
        return nullptr;
    }
}

VolumeItem* VolumeMonitor::getVolumeItemForSomePath(const std::string& path, bool add, QvError* error)
{
    try {
        return resolve(path, add ? Resolution::kAdd : Resolution::kListed, error);
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvVolumeMonitorNotFound);
        return nullptr;
    }
}

VolumeItem* VolumeMonitor::getKnownVolumeItemForSomePath(const std::string& path)
{
    try {
        return resolve(path, Resolution::kKnownOnly, nullptr);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

VolumeItem* VolumeMonitor::getKnownVolumeItemForFolder(const std::string& folder)
{
    // As long as a folder's links are taken (realPath): a volume mounted meanwhile is seen within it.
    constexpr std::chrono::milliseconds kFolderLife{1000};
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(fFolderVolumesMutex);
        for (const FolderVolume& entry : fFolderVolumes)
            if (entry.folder == folder && now - entry.when < kFolderLife)
                return entry.item;
    }
    VolumeItem* item = getKnownVolumeItemForSomePath(folder);
    try {
        std::lock_guard lock(fFolderVolumesMutex);
        fFolderVolumes[fFolderVolumesNext] = {folder, item, now};
        fFolderVolumesNext = (fFolderVolumesNext + 1) % fFolderVolumes.size();
    } catch (const std::bad_alloc&) {
    }
    return item;
}

bool VolumeMonitor::doesVolumeAtPathExistInArray(const std::string& path, QvError* error)
{
    QvError result = kQvNoError;
    const bool exists = getVolumeItemForPath(path, &result) != nullptr;
    QvErrorSet(error, result == kQvVolumeMonitorNotFound ? kQvNoError : result);
    return exists;
}

bool VolumeMonitor::doesVolumeAtSomePathExistInArray(const std::string& path, QvError* error)
{
    QvError result = kQvNoError;
    const bool exists = getVolumeItemForSomePath(path, false, &result) != nullptr;
    QvErrorSet(error, result == kQvVolumeMonitorNotFound ? kQvNoError : result);
    return exists;
}

void VolumeMonitor::removeVolume(const std::string& path)
{
    try {
        const std::string mountPath = normalised(path);
        std::lock_guard lock(fListMutex);
        for (auto item = fItems.begin(); item != fItems.end(); ++item) {
            if ((*item)->mountPath() != mountPath || item->get() == fStartupItem)
                continue;
            // Jobs and the volume-details loop may still hold the item: keep it alive.
            fRetired.push_back(std::move(*item));
            fItems.erase(item);
            return;
        }
    } catch (const std::bad_alloc&) {
    }
}

QvPacketRec* VolumeMonitor::getInfoForVolume(const std::string& path, QvError* error)
{
    VolumeItem* item = getVolumeItemForPath(path, nullptr);
    if (item == nullptr) {
        QvErrorSet(error, kQvVolumeMonitorNoItem);
        return nullptr;
    }
    return item->getDetails(error);
}

bool VolumeMonitor::isPathInsideAVolume(const std::string& path, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    return getKnownVolumeItemForSomePath(path) != nullptr;
}

std::string VolumeMonitor::volumePathForSomePath(const std::string& path, QvError* error)
{
    VolumeItem* item = getVolumeItemForSomePath(path, false, error);
    return item != nullptr ? item->mountPath() : std::string();
}

QvError VolumeMonitor::recordBytesToReadSizeForSomePath(const std::string& path, bool skipHidden)
{
    QvError error = kQvNoError;
    const uint64_t size = CalculateFileSizeForPath(path.c_str(), skipHidden, &error);
    if (error != kQvNoError)
        return error;
    VolumeItem* item = getVolumeItemForSomePath(path, true, &error);
    if (item != nullptr)
        item->addBytesToRead(size);
    return error;
}

QvError VolumeMonitor::recordBytesToWriteAndVerifySizeForSomePath(unsigned long long bytes, const std::string& path)
{
    QvError error = kQvNoError;
    VolumeItem* item = getVolumeItemForSomePath(path, true, &error);
    if (item != nullptr)
        item->addBytesToWriteAndVerify(bytes);
    return error;
}

QvError VolumeMonitor::recordBytesReadForSomePath(unsigned long long bytes, const std::string& path)
{
    QvError error = kQvNoError;
    if (VolumeItem* item = getVolumeItemForSomePath(path, false, &error))
        item->addBytesRead(bytes);
    return error;
}

QvError VolumeMonitor::recordBytesWrittenForSomePath(unsigned long long bytes, const std::string& path)
{
    QvError error = kQvNoError;
    if (VolumeItem* item = getVolumeItemForSomePath(path, false, &error))
        item->addBytesWritten(bytes);
    return error;
}

QvError VolumeMonitor::recordBytesVerifiedForSomePath(unsigned long long bytes, const std::string& path)
{
    QvError error = kQvNoError;
    if (VolumeItem* item = getVolumeItemForSomePath(path, false, &error))
        item->addBytesVerified(bytes);
    return error;
}

QvError VolumeMonitor::withdrawBytesToReadForSomePath(unsigned long long bytes, const std::string& path)
{
    QvError error = kQvNoError;
    if (VolumeItem* item = getVolumeItemForSomePath(path, false, &error))
        item->withdrawBytesToRead(bytes);
    return error;
}

QvError VolumeMonitor::withdrawBytesToWriteAndVerifyForSomePath(unsigned long long bytesToWrite,
                                                                unsigned long long bytesToVerify,
                                                                const std::string& path)
{
    QvError error = kQvNoError;
    if (VolumeItem* item = getVolumeItemForSomePath(path, false, &error))
        item->withdrawBytesToWriteAndVerify(bytesToWrite, bytesToVerify);
    return error;
}

VolumeItem* VolumeMonitor::ejectCandidate(const std::string& path, QvError* error)
{
    try {
        VolumeItem* item = getVolumeItemForSomePath(path, false, error);
        if (item != nullptr && item != fStartupItem)
            return item;
        // A card pulled or unmounted meanwhile no longer holds the path on the file system, but its
        // item still does by name: its eject finds it already gone. A listed volume that is still
        // mounted is never chosen this way (the path may lie on an unlisted volume mounted inside it).
        VolumeItem* holder = knownHolder(normalised(path));
        if (holder == nullptr)
            return item;
        std::vector<QvMountEntry> entries;
        if (!QvMountTableProviderCurrent()->copyEntries(entries))
            return item;
        for (const QvMountEntry& entry : entries)
            if (entry.fMountPoint == holder->mountPath())
                return item;
        QvErrorSet(error, kQvNoError);
        return holder;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvVolumeMonitorNotFound);
        return nullptr;
    }
}

bool VolumeMonitor::okayToUnmountVolumeAtPath(const std::string& path, QvError* error)
{
    std::lock_guard unmounting(fUnmountMutex);
    QvError result = kQvNoError;
    VolumeItem* item = ejectCandidate(path, &result);
    QvErrorSet(error, result == kQvVolumeMonitorNotFound ? kQvNoError : result);
    return item != nullptr && item->isExternal() && item->isMountedVolume();
}

QvError VolumeMonitor::unmountVolumeItemAtPath(const std::string& path, bool pathInside)
{
    std::lock_guard unmounting(fUnmountMutex);
    QvError result = kQvNoError;
    VolumeItem* item = pathInside ? ejectCandidate(path, &result) : getVolumeItemForPath(path, &result);
    if (item == nullptr)
        return result != kQvNoError ? result : kQvVolumeMonitorNotFound;
    // The list lock is not held here: the unmount may wait for the disk service, and look-ups and
    // byte accounting must go on meanwhile. The item cannot vanish (items are only retired).
    result = item->unmount();
    if (result == kQvNoError)
        removeVolume(item->mountPath());
    return result;
}

std::vector<VolumeItem*> VolumeMonitor::volumeItems() const
{
    std::lock_guard lock(fListMutex);
    std::vector<VolumeItem*> items;
    items.reserve(fItems.size());
    for (const auto& item : fItems)
        items.push_back(item.get());
    return items;
}
