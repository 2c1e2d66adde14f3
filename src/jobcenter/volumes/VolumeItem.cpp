// One mounted volume the program has met: its facts, space and the traffic jobs plan and have done on it.

#include "jobcenter/volumes/VolumeItem.h"

#include "foundation/QvDateTime.h"
#include "foundation/QvFileSystem.h"
#include "foundation/QvPacket.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "platform/MountTable.h"
#include "platform/VolumeDescription.h"
#include "platform/VolumeService.h"

#include <sys/sysmacros.h>

#include <cctype>
#include <memory>
#include <new>

namespace {

// Gives an already set-up payload to the frame. If setting it up failed, that error is returned
// and the owner destroys the payload. Only a successful append releases ownership, so the payload
// is not destroyed here.
QvError appendPayload(QvFrameRec* frame, QvPayloadOwner payload, QvError setError)
{
    if (setError != kQvNoError)
        return setError;
    const QvError error = QvFrameAppendPayload(frame, payload.get());
    if (error == kQvNoError)
        payload.release();
    return error;
}

QvError appendString(QvFrameRec* frame, const char* key, const std::string& text)
{
    QvError error = kQvNoError;
    // A creation failure returns its error before anything is added to the frame. Otherwise the
    // first failing step's error is passed to appendPayload, which then appends nothing.
    QvPayloadOwner payload(QvPayloadCreate(kQvDataTypeString, &error));
    if (!payload)
        return error;
    error = QvPayloadSetKey(payload.get(), key);
    if (error == kQvNoError)
        error = QvPayloadSetStringData(payload.get(), text.c_str());
    return appendPayload(frame, std::move(payload), error);
}

QvError appendNumber(QvFrameRec* frame, const char* key, unsigned long long value)
{
    QvError error = kQvNoError;
    // Same steps as appendString, for an unsigned 64-bit figure.
    QvPayloadOwner payload(QvPayloadCreate(kQvDataTypeULongLong, &error));
    if (!payload)
        return error;
    error = QvPayloadSetKey(payload.get(), key);
    if (error == kQvNoError)
        error = QvPayloadSetULongLongData(payload.get(), value);
    return appendPayload(frame, std::move(payload), error);
}

// Same rule for frames: the owner gives up the frame only when the packet took it. On failure the
// frame is destroyed as the parameter goes out of scope.
QvError appendFrame(QvPacketRec* packet, QvFrameOwner frame)
{
    const QvError error = QvPacketAppendFrame(packet, frame.get());
    if (error == kQvNoError)
        frame.release();
    return error;
}

std::string upperCase(std::string text)
{
    // Goes through unsigned char, because std::toupper is undefined for a negative char. For
    // example "ab-12" becomes "AB-12".
    for (char& character : text)
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    return text;
}

std::string dateText(QvDate date)
{
    QvError error = kQvNoError;
    std::string text = QvDateTimeQvStringCreateCFStringWithCFDate(kQvVolumeDateFormat, date, &error);
    // A date that cannot be formatted shows as the localised "kUnknown" text instead of failing
    // the whole refresh.
    return error == kQvNoError ? text : QvStringGetLocalizeNSString("kUnknown");
}

} // namespace

VolumeItem::VolumeItem(const std::string& mountPath, QvError* error)
{
    QvError result = kQvNoError;
    try {
        // Both an empty path and a path that normalises to nothing end up with code 72.
        fMountPath = mountPath.empty() ? std::string() : QvPathAbsoluteNormalised(mountPath, &result);
        if (fMountPath.empty()) {
            result = kQvVolumeEmptyPath;
        } else {
            // Only a path on a volume other than "/" is a mounted volume (QvFileSystemGetType says 2).
            fMountedVolume = fMountPath != "/" && QvFileSystemGetType(fMountPath.c_str(), nullptr) == 2;

            QvMountEntry entry;
            QvVolumeIdentity identity;
            // With no mount-table entry, identity stays default-constructed and fDeviceNumber
            // stays 0. The volume then gets the unknown identifier below, and the monitor treats
            // its device as not known.
            if (QvMountTableLookUp(fMountPath, entry) == QvMountLookupResult::kFound) {
                identity = QvVolumeIdentityForMount(entry);
                fDeviceNumber = makedev(entry.fDeviceMajor, entry.fDeviceMinor);
            }
            fIdentifier = identity.fUUID.empty() ? std::string(kQvUnknownVolumeIdentifier) : upperCase(identity.fUUID);
            fExternal = identity.fExternal;
            // The label comes first. Without one, "/" is named "/" and any other path takes its
            // last component, so an unlabelled "/media/u/CARD" is named "CARD".
            fVolumeName = !identity.fLabel.empty() ? identity.fLabel
                          : fMountPath == "/"      ? std::string("/")
                                                   : std::string(QvPathLastComponent(fMountPath));

            // No slash is added after "/", so the root gives "/.VolumeIcon.icns" rather than
            // "//.VolumeIcon.icns".
            const std::string icon = fMountPath + (fMountPath == "/" ? "" : "/") + ".VolumeIcon.icns";
            if (IsFile(icon.c_str()))
                fIconPath = icon;
            result = kQvNoError;
        }
    } catch (const std::bad_alloc&) {
        // An allocation failure is reported with the same code as an empty path.
        result = kQvVolumeEmptyPath;
    }
    fError = result;
    QvErrorSet(error, result);
}

void VolumeItem::Delete(VolumeItem* item)
{
    delete item;
}

QvError VolumeItem::compileGeneralInformation()
{
    QvVolumeTimes times;
    // Both system queries run before the lock is taken. When either fails, the previous figures
    // are left as they were.
    if (!QvVolumeTimesForPath(fMountPath, times))
        return kQvVolumeNoModificationDate;
    QvVolumeSpace space;
    if (!QvVolumeSpaceForPath(fMountPath, space))
        return kQvVolumeNoSpace;
    try {
        // Many file systems (and older kernels) keep no birth time: that is no reason to refuse the volume.
        std::string creation = times.fBirth ? dateText(*times.fBirth) : QvStringGetLocalizeNSString("kUnknown");
        std::string modification = dateText(times.fModification);
        // The date texts are built before this lock, so the mutex is held only for the
        // assignments. Readers therefore see either the whole old set or the whole new one.
        std::lock_guard lock(fGeneralMutex);
        fCreationDate = std::move(creation);
        fModificationDate = std::move(modification);
        fTotalSize = space.fTotalBytes;
        fAvailableSpace = space.fAvailableBytes;
        fUsedSize = space.fUsedBytes;
        fAllocationUnit = space.fAllocationUnit;
        fTotalEntries = space.fTotalEntries;
        fAvailableEntries = space.fAvailableEntries;
    } catch (const std::bad_alloc&) {
        // An allocation failure is reported as 204.
        return kQvVolumeNoModificationDate;
    }
    return kQvNoError;
}

unsigned long long VolumeItem::availableSpace(QvError* error)
{
    const QvError refreshed = compileGeneralInformation();
    QvErrorSet(error, refreshed);
    if (refreshed != kQvNoError)
        return 0;
    // Written bytes have already left the free space; what is still planned has not. Unsigned
    // arithmetic would wrap to a huge figure once planned writes exceed the free space.
    const unsigned long long written = fByteActivity.fBytesWritten.get();
    const unsigned long long toWrite = fByteActivity.fBytesToWrite.get();
    // Bytes written beyond the planned figure count as nothing pending. With 100 GB available, 80
    // GB to write and 30 GB written, 50 GB is pending and 50 GB is returned. With 150 GB pending,
    // 0 is returned.
    const unsigned long long pending = toWrite > written ? toWrite - written : 0;
    // Reads, under the mutex, the figure the refresh above has just stored.
    const unsigned long long available = availableSize();
    return available > pending ? available - pending : 0;
}

std::string VolumeItem::creationDate() const
{
    // Each getter copies its field under the mutex, so it never returns a value half-written by a
    // refresh.
    std::lock_guard lock(fGeneralMutex);
    return fCreationDate;
}

std::string VolumeItem::modificationDate() const
{
    std::lock_guard lock(fGeneralMutex);
    return fModificationDate;
}

unsigned long long VolumeItem::totalSize() const
{
    std::lock_guard lock(fGeneralMutex);
    return fTotalSize;
}

unsigned long long VolumeItem::usedSize() const
{
    std::lock_guard lock(fGeneralMutex);
    return fUsedSize;
}

unsigned long long VolumeItem::availableSize() const
{
    std::lock_guard lock(fGeneralMutex);
    return fAvailableSpace;
}

unsigned long long VolumeItem::allocationUnit() const
{
    std::lock_guard lock(fGeneralMutex);
    return fAllocationUnit;
}

unsigned long long VolumeItem::totalEntries() const
{
    std::lock_guard lock(fGeneralMutex);
    return fTotalEntries;
}

unsigned long long VolumeItem::availableEntries() const
{
    std::lock_guard lock(fGeneralMutex);
    return fAvailableEntries;
}

void VolumeItem::addBytesToRead(unsigned long long bytes)
{
    fByteActivity.fBytesToRead += bytes;
}

void VolumeItem::addBytesToWriteAndVerify(unsigned long long bytes)
{
    fByteActivity.fBytesToWrite += bytes;
    fByteActivity.fBytesToVerify += bytes;
}

void VolumeItem::addBytesRead(unsigned long long bytes)
{
    fByteActivity.fBytesRead += bytes;
}

void VolumeItem::addBytesWritten(unsigned long long bytes)
{
    fByteActivity.fBytesWritten += bytes;
}

void VolumeItem::addBytesVerified(unsigned long long bytes)
{
    fByteActivity.fBytesVerified += bytes;
}

void VolumeItem::withdraw(QvAtomic<unsigned long long>& counter, unsigned long long bytes)
{
    // The counter is read and set while its own lock is held, so the test and the subtraction act
    // on one value. Withdrawing 50 from 30 gives 0, not a wrapped figure.
    counter.lock();
    const unsigned long long value = counter.get();
    counter.set(value > bytes ? value - bytes : 0);
    counter.unlock();
}

void VolumeItem::withdrawBytesToRead(unsigned long long bytes)
{
    withdraw(fByteActivity.fBytesToRead, bytes);
}

void VolumeItem::withdrawBytesToWriteAndVerify(unsigned long long bytesToWrite, unsigned long long bytesToVerify)
{
    // The two counters are withdrawn separately, and each one stops at 0 on its own.
    withdraw(fByteActivity.fBytesToWrite, bytesToWrite);
    withdraw(fByteActivity.fBytesToVerify, bytesToVerify);
}

QvError VolumeItem::unmount()
{
    // The external test comes first: a volume that is not external gets 217 even when it is not
    // mounted. An external one that is not a mounted volume gets 0 without anything being done.
    if (!fExternal)
        return kQvVolumeNotExternal;
    if (!fMountedVolume)
        return kQvNoError;
    try {
        // Waits at most the disk service's reply time-out; umount2 answers at once.
        const QvUnmountResult result = QvVolumeServiceUnmountVolume(fMountPath);
        switch (result.fOutcome) {
        case QvUnmountOutcome::kUnmounted:
            return kQvNoError;
        case QvUnmountOutcome::kAlreadyUnmounted:
            QvLog("Volume '%s' was already unmounted", fVolumeName.c_str());
            return kQvNoError;
        case QvUnmountOutcome::kNoAnswer:
            QvLog("Volume '%s' could not be unmounted: the system did not answer in time (%s)", fVolumeName.c_str(),
                  result.fReason.c_str());
            return kQvVolumeUnmountNoAnswer;
        case QvUnmountOutcome::kRefused:
            // A refusal leaves the switch and is logged and reported below, after the other
            // outcomes have returned.
            break;
        }
        QvLog("Volume '%s' could not be unmounted: %s", fVolumeName.c_str(), result.fReason.c_str());
        return kQvVolumeUnmountRefused;
    } catch (const std::bad_alloc&) {
        // An allocation failure is reported as a refusal.
        return kQvVolumeUnmountRefused;
    }
}

QvPacketRec* VolumeItem::getDetails(QvError* error)
{
    try {
        // Refreshes first, so the general frame carries current dates and sizes. A failed refresh
        // returns its code with no packet.
        QvError result = compileGeneralInformation();
        if (result != kQvNoError) {
            QvErrorSet(error, result);
            return nullptr;
        }
        QvPacketOwner packet(QvPacketCreate(3, &result));
        // Each object is created only after the previous one succeeded, and the first failure is
        // returned. Owners destroy whatever was made. Frame sizes match the payloads below: 5
        // general, 3 or 4 identifier (4 with an icon), 6 activity.
        QvFrameOwner general(result == kQvNoError ? QvFrameCreate(5, &result) : nullptr);
        QvFrameOwner identifier(result == kQvNoError ? QvFrameCreate(fIconPath.empty() ? 3 : 4, &result) : nullptr);
        QvFrameOwner activity(result == kQvNoError ? QvFrameCreate(6, &result) : nullptr);
        if (result != kQvNoError) {
            QvErrorSet(error, result);
            return nullptr;
        }
        // Each counter is read separately, so the six activity figures may come from slightly
        // different moments.
        const QvByteActivity& bytes = fByteActivity;
        // A braced list is evaluated left to right, and every step runs even after one has failed.
        // The loop below reports the first failure in that order.
        const QvError steps[] = {
            QvFrameSetKey(general.get(), "kGeneralInfoFrameType"),
            appendString(general.get(), "kVolumeCreationDateKey", creationDate()),
            appendString(general.get(), "kVolumeLastModifiedDateKey", modificationDate()),
            appendNumber(general.get(), "kVolumeTotalSizeKey", totalSize()),
            appendNumber(general.get(), "kVolumeAvailableSpaceKey", availableSize()),
            appendNumber(general.get(), "kVolumeUsedSizeKey", usedSize()),
            QvFrameSetKey(identifier.get(), "kIdentifierFrameType"),
            appendString(identifier.get(), "kVolumePathKey", fMountPath),
            appendString(identifier.get(), "kVolumeNameKey", fVolumeName),
            appendString(identifier.get(), "kVolumeDiskUUIDKey", fIdentifier),
            fIconPath.empty() ? kQvNoError : appendString(identifier.get(), "kVolumeIconPathKey", fIconPath),
            QvFrameSetKey(activity.get(), "kByteActivityFrameType"),
            appendNumber(activity.get(), "kBytesReadKey", bytes.fBytesRead.get()),
            appendNumber(activity.get(), "kBytesToReadKey", bytes.fBytesToRead.get()),
            appendNumber(activity.get(), "kBytesWrittenKey", bytes.fBytesWritten.get()),
            appendNumber(activity.get(), "kBytesToWriteKey", bytes.fBytesToWrite.get()),
            appendNumber(activity.get(), "kBytesVerifiedKey", bytes.fBytesVerified.get()),
            appendNumber(activity.get(), "kBytesToVerifyKey", bytes.fBytesToVerify.get()),
        };
        for (QvError step : steps) {
            if (step != kQvNoError) {
                QvErrorSet(error, step);
                return nullptr;
            }
        }
        // Frames move into the packet in order: general, identifier, activity. After a failed
        // append, the frames not yet moved are destroyed by their owners.
        for (QvFrameOwner* frame : {&general, &identifier, &activity}) {
            result = appendFrame(packet.get(), std::move(*frame));
            if (result != kQvNoError) {
                QvErrorSet(error, result);
                return nullptr;
            }
        }
        QvErrorSet(error, kQvNoError);
        // The caller now owns the packet.
        return packet.release();
    } catch (const std::bad_alloc&) {
        // An allocation failure is reported with code 72.
        QvErrorSet(error, kQvVolumeEmptyPath);
        return nullptr;
    }
}
