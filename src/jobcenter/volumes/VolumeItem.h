#pragma once
// One mounted volume the program has met: its name, identifier, dates and space, and the bytes
// that jobs plan to read, write and verify on it and have done so far. Jobs test free space net of
// what other jobs are still going to write; the interface reads the details as a packet.
//
// Every member may be called from any thread: the byte counters are guarded values, the general
// information (dates and sizes) is refreshed and read under the item's own mutex.

#include "foundation/QvAtomic.h"
#include "foundation/QvObject.h"

#include <cstdint>
#include <mutex>
#include <string>

struct QvPacketRec;

// The identifier of a volume whose file system has no UUID (tmpfs, for one).
inline constexpr char kQvUnknownVolumeIdentifier[] = "0FB95058-191D-4F28-B859-D8EBABABB470-unknown";
// Dates of the details, in the C locale.
inline constexpr char kQvVolumeDateFormat[] = "%A, %B %d, %Y %I:%M %p";

constexpr QvError kQvVolumeEmptyPath = 72;
constexpr QvError kQvVolumeNoSpace = 202; // statvfs of the mount path failed
constexpr QvError kQvVolumeNoModificationDate = 204;
constexpr QvError kQvVolumeMissingInList = 212;
constexpr QvError kQvVolumeNullItem = 201;
constexpr QvError kQvVolumeUnmountNoAnswer = 215; // the system did not answer within its time-out
constexpr QvError kQvVolumeNotExternal = 217;     // only external volumes are ejected
constexpr QvError kQvVolumeUnmountRefused = 2903; // the system refused (busy, not permitted)

// Planned and done traffic of a volume.
struct QvByteActivity
{
    QvAtomic<unsigned long long> fBytesRead;
    QvAtomic<unsigned long long> fBytesToRead;
    QvAtomic<unsigned long long> fBytesWritten;
    QvAtomic<unsigned long long> fBytesToWrite;
    QvAtomic<unsigned long long> fBytesVerified;
    QvAtomic<unsigned long long> fBytesToVerify;
};

class VolumeItem : public QvObject
{
public:
    // Describes the volume mounted at `mountPath` (or, for a folder that is no mount point, the
    // volume that holds it). The result is also error(): 72 for an empty path. A volume without
    // a description (no block device, device gone) has the unknown identifier and is not external.
    VolumeItem(const std::string& mountPath, QvError* error);
    static void Delete(VolumeItem* item);

    // Same identifier text. (Every file system without a UUID shares the unknown identifier, so
    // no look-up relies on this.)
    bool isEqualTo(const VolumeItem& other) const { return fIdentifier == other.fIdentifier; }
    bool operator==(const VolumeItem& other) const { return isEqualTo(other); }

    const std::string& mountPath() const { return fMountPath; }
    const std::string& volumeName() const { return fVolumeName; }
    const std::string& identifier() const { return fIdentifier; }
    // "" when the volume has no icon file.
    const std::string& iconPath() const { return fIconPath; }
    bool isExternal() const { return fExternal; }
    // A mounted volume other than the start-up volume.
    bool isMountedVolume() const { return fMountedVolume; }
    // The device number of the file system (as the mount table gives it; 0 when unknown), so a
    // look-up can tell cheaply that a path still lies on this volume.
    uint64_t deviceNumber() const { return fDeviceNumber; }

    // Refreshes the dates and sizes: 204 when the mount root cannot be examined, 202 when statvfs
    // fails. A file system that keeps no birth time gives the localised "kUnknown" creation date.
    QvError compileGeneralInformation();
    // What is free once every planned write on the volume has landed: available - (to write -
    // written), never below 0. Refreshes first; 0 with its code when that fails.
    unsigned long long availableSpace(QvError* error);

    // The last refreshed figures.
    std::string creationDate() const;
    std::string modificationDate() const;
    unsigned long long totalSize() const;
    unsigned long long usedSize() const;
    unsigned long long availableSize() const;
    // The unit the file system allocates in (its block or cluster size); 0 when not known.
    unsigned long long allocationUnit() const;
    // The file entries (inodes) the file system has, and those still free to make; both 0 on a file
    // system without a fixed number of them.
    unsigned long long totalEntries() const;
    unsigned long long availableEntries() const;

    // Planned traffic (to write and to verify grow together) and traffic done.
    void addBytesToRead(unsigned long long bytes);
    void addBytesToWriteAndVerify(unsigned long long bytes);
    void addBytesRead(unsigned long long bytes);
    void addBytesWritten(unsigned long long bytes);
    void addBytesVerified(unsigned long long bytes);
    // Takes back planned traffic that will not happen (a failed or cancelled job), each counter
    // saturating at 0.
    void withdrawBytesToRead(unsigned long long bytes);
    void withdrawBytesToWriteAndVerify(unsigned long long bytesToWrite, unsigned long long bytesToVerify);

    const QvByteActivity& byteActivity() const { return fByteActivity; }

    // Unmounts the volume's file system (udisks2 when it runs, else the kernel): 0 when it is gone
    // (also when it was gone already: "Volume '%s' was already unmounted" is logged), 217 for a
    // volume that is not external, 0 without doing anything for an external one that is not a
    // mounted volume, 2903 when the system refused and 215 when it did not answer in time (both
    // logged with the volume's name and the system's reason). Blocks: never on the main thread.
    QvError unmount();

    // A new packet (the caller destroys it) of three frames: "kGeneralInfoFrameType" (dates as
    // strings, sizes unsigned 64-bit, refreshed first), "kIdentifierFrameType" (path, name, disk
    // UUID, and the icon path when there is one) and "kByteActivityFrameType" (six counters).
    QvPacketRec* getDetails(QvError* error);

private:
    static void withdraw(QvAtomic<unsigned long long>& counter, unsigned long long bytes);

    QvByteActivity fByteActivity;
    std::string fMountPath;
    std::string fVolumeName;
    std::string fIdentifier;
    std::string fIconPath;
    bool fExternal = false;
    bool fMountedVolume = false;
    uint64_t fDeviceNumber = 0;

    mutable std::mutex fGeneralMutex;
    std::string fCreationDate;
    std::string fModificationDate;
    unsigned long long fTotalSize = 0;
    unsigned long long fUsedSize = 0;
    unsigned long long fAvailableSpace = 0;
    unsigned long long fAllocationUnit = 0;
    unsigned long long fTotalEntries = 0;
    unsigned long long fAvailableEntries = 0;
};
