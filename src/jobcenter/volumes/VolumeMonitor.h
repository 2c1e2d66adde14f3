#pragma once
// The volumes the program has met: the start-up volume, every volume the interface adds and every
// volume a job reads from or writes to, with their planned and done traffic.
//
// "Which volume holds this path" is answered the same way everywhere: among the known volumes
// other than "/", the one with the longest mount path that equals the path or is followed in it by
// "/" (whole components, so a card at .../CARD never holds .../CARD2/x). Paths are compared in
// their absolute, lexically normalised form, and once more with links resolved. When the path does
// not lie on that volume's file system (a card mounted inside it, or the volume is gone), the mount
// table decides: the path belongs to its own mount. "/" is reached only that way (the fallback to
// the mount point of the path), never by containment.
//
// The list is guarded by one mutex. An item taken off the list is kept (retired) until the monitor
// is destroyed, so a pointer held by a job or the volume-details loop stays valid.

#include "foundation/QvObject.h"

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class VolumeItem;
struct QvPacketRec;

constexpr QvError kQvVolumeMonitorNoMutex = 136;
constexpr QvError kQvVolumeMonitorNoItem = 201;
constexpr QvError kQvVolumeMonitorNotOneStartupItem = 212;
constexpr QvError kQvVolumeMonitorNoFolder = 20; // addSomePathToVolumes: not a folder
constexpr QvError kQvVolumeMonitorAFile = 128;   // addSomePathToVolumes: a regular file
constexpr QvError kQvVolumeMonitorNoMountTable = 144;
constexpr QvError kQvVolumeMonitorNoVolume = 210; // no mounted volume (other than "/") holds the folder
constexpr QvError kQvVolumeMonitorNotFound = 212; // no item, or the path has no mount point

class VolumeMonitor : public QvObject
{
public:
    // Records the start-up volume ("/"); the result is also error(). Registers the monitor as
    // shared() (the last one made).
    explicit VolumeMonitor(QvError* error);
    ~VolumeMonitor() override;
    VolumeMonitor(const VolumeMonitor&) = delete;
    VolumeMonitor& operator=(const VolumeMonitor&) = delete;

    // The monitor made last and not yet destroyed, or null.
    static VolumeMonitor* shared();

    VolumeItem* startupVolumeItem() const { return fStartupItem; }

    // Adds an item for the path unless one with exactly this mount path is listed; the item's error.
    QvError addVolume(const std::string& path);
    // For a folder: adds the mounted volume (other than "/") that holds it, unless listed. 128 for a file, 20 for anything else that is no folder, 144 when the mount table
    // cannot be read, 210 when no volume holds it.
    QvError addSomePathToVolumes(const std::string& path);

    // The item whose mount path is the path (normalised); 212 when none.
    VolumeItem* getVolumeItemForPath(const std::string& path, QvError* error);
    // The item of the volume holding the path (see above), added first when `add` is set. 212 when
    // the path has no mount point or, without `add`, its volume is not listed.
    VolumeItem* getVolumeItemForSomePath(const std::string& path, bool add, QvError* error);
    // The same without "/" and without adding: the listed volume other than "/" that holds the path,
    // or null. What the engine accounts a path's traffic against, resolved once per path.
    VolumeItem* getKnownVolumeItemForSomePath(const std::string& path);
    // The same for a folder, as it was up to a second ago: the copies of one folder are accounted
    // against its volume without a look-up for each.
    VolumeItem* getKnownVolumeItemForFolder(const std::string& folder);

    // Whether such an item exists (212 is no error here).
    bool doesVolumeAtPathExistInArray(const std::string& path, QvError* error);
    bool doesVolumeAtSomePathExistInArray(const std::string& path, QvError* error);

    // Takes the item with that mount path off the list (retired, not destroyed). The start-up
    // item stays.
    void removeVolume(const std::string& path);

    // The details packet of the item with that mount path; 201 when none.
    QvPacketRec* getInfoForVolume(const std::string& path, QvError* error);

    // A known volume other than "/" holds the path.
    bool isPathInsideAVolume(const std::string& path, QvError* error);
    // The mount path of getVolumeItemForSomePath(path, false); "" with its code when none.
    std::string volumePathForSomePath(const std::string& path, QvError* error);

    // Byte accounting. The "to" counters add the volume when it is new; the done counters only
    // count on a volume that is listed (212 otherwise). The size to read is the path's whole size,
    // hidden items left out with `skipHidden` (as the sweep leaves them out); the size's code on failure.
    QvError recordBytesToReadSizeForSomePath(const std::string& path, bool skipHidden = false);
    QvError recordBytesToWriteAndVerifySizeForSomePath(unsigned long long bytes, const std::string& path);
    QvError recordBytesReadForSomePath(unsigned long long bytes, const std::string& path);
    QvError recordBytesWrittenForSomePath(unsigned long long bytes, const std::string& path);
    QvError recordBytesVerifiedForSomePath(unsigned long long bytes, const std::string& path);
    // Takes back planned traffic that did not happen, saturating at 0 (212 when no item holds it).
    QvError withdrawBytesToReadForSomePath(unsigned long long bytes, const std::string& path);
    QvError withdrawBytesToWriteAndVerifyForSomePath(unsigned long long bytesToWrite, unsigned long long bytesToVerify,
                                                     const std::string& path);

    // Whether the listed volume holding the path (not added) may be ejected: external and a mounted
    // volume. No item is no error (false, 0). Serialised with unmounting. A listed card that has
    // left the mount table meanwhile still holds its paths here, so its eject reports it gone.
    bool okayToUnmountVolumeAtPath(const std::string& path, QvError* error);
    // Unmounts the listed volume holding the path (`pathInside`) or mounted exactly at it, and
    // takes it off the list (retired) when the result is 0. VolumeItem::unmount's result, or 212
    // when no item is found. One unmount at a time; look-ups are not blocked meanwhile.
    QvError unmountVolumeItemAtPath(const std::string& path, bool pathInside);

    // The listed items, in the order they were added.
    std::vector<VolumeItem*> volumeItems() const;

private:
    VolumeItem* findByMountPath(const std::string& normalisedPath) const;
    VolumeItem* findHolder(const std::string& normalisedPath) const;
    enum class Resolution
    {
        kKnownOnly, // a listed volume other than "/"
        kListed,    // a listed volume, "/" included
        kAdd,       // the path's own volume, added when new
    };
    VolumeItem* knownHolder(const std::string& normalisedPath) const;
    // The path with every link resolved ("" when it cannot be). The files of one folder are looked
    // up one after the other, so each folder's resolution is kept for a moment; only the last
    // component is examined again.
    std::string realPath(const std::string& normalisedPath) const;
    VolumeItem* resolve(const std::string& path, Resolution mode, QvError* error);
    VolumeItem* addMountPath(const std::string& mountPath, QvError* error);
    // The listed volume an eject of the path means (see the .cpp); not the start-up volume unless
    // nothing else holds the path.
    VolumeItem* ejectCandidate(const std::string& path, QvError* error);

    mutable std::mutex fListMutex;
    struct ResolvedFolder
    {
        std::string folder;
        std::string real;
        std::chrono::steady_clock::time_point when;
    };
    mutable std::mutex fFolderCacheMutex;
    mutable std::array<ResolvedFolder, 8> fFolderCache;
    mutable size_t fFolderCacheNext = 0;
    struct FolderVolume
    {
        std::string folder;
        VolumeItem* item = nullptr;
        std::chrono::steady_clock::time_point when;
    };
    std::mutex fFolderVolumesMutex;
    std::array<FolderVolume, 8> fFolderVolumes;
    size_t fFolderVolumesNext = 0;
    std::mutex fUnmountMutex; // the unmount test and the unmount, never taken under fListMutex
    std::vector<std::unique_ptr<VolumeItem>> fItems;
    std::vector<std::unique_ptr<VolumeItem>> fRetired;
    VolumeItem* fStartupItem = nullptr;
};
