// Serialised access to the MXF library for ARRI clips: start, stop and the three clip slots.

#include "clips/arri/ArriMxfAccess.h"

#include "clips/ClipFile.h"
#include "foundation/QvPathNames.h"
#include "foundation/ShellServices.h"
#include "mxf/ArriMxfReader.h"
#include "platform/FileIO.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

namespace {

constexpr QvError kCannotOpen = 137;
constexpr QvError kLibraryError = 270;
// Equal to the clip count passed in the start block, so the slots and the library's room match.
constexpr uint32_t kMaximumOpenClips = 3;
constexpr uint32_t kOpenMode =
    ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_CHECK_UMID | ARRIMXF_MODE_KEEP_WITHOUT_METADATA;

// Serialises start, stop, open and close across threads; kept apart from the slots' mutex so a
// thread waiting for a slot holds no library lock.
std::mutex gLibraryMutex;

// Three slots, one per clip the static library holds.
class ClipSlots
{
public:
    // Blocks while all slots are held; the predicate form of wait re-checks the count after every
    // wake-up, spurious ones included.
    void take()
    {
        std::unique_lock lock(fMutex);
        fFreed.wait(lock, [this] { return fHeld < kMaximumOpenClips; });
        ++fHeld;
    }
    // The count is lowered under the lock and the waiter notified after it is released; one freed
    // slot wakes one waiter.
    void give()
    {
        {
            std::lock_guard lock(fMutex);
            --fHeld;
        }
        fFreed.notify_one();
    }

private:
    std::mutex fMutex;
    std::condition_variable fFreed;
    uint32_t fHeld = 0;
};

// A function-local static, built on first use and thread-safely since C++11, so no static
// initialisation order matters.
ClipSlots& Slots()
{
    static ClipSlots slots;
    return slots;
}

// Log sink that discards every message; installed by QvArriMxfStart.
void DropLogMessage(const char*, unsigned int) {}

// The user pointer is the address of the clip's descriptor field. whence 1 counts the offset from
// the file's end, using fstat's size; any other whence counts from the start. Returns the bytes
// read, or -1 for bad arguments, a negative position or nothing read.
int64_t ReadCallback(arrimxf_media_buffer_t* buffer, uint64_t offsetInBuffer, const arrimxf_fileoffset_t* where,
                     uint64_t count, void* user)
{
    if (buffer == nullptr || buffer->host_address == nullptr || where == nullptr || user == nullptr || count == 0)
        return -1;
    const int fd = *static_cast<const int*>(user);
    if (fd < 0)
        return -1;
    int64_t position = where->offset;
    if (where->whence == 1) {
        struct stat status = {};
        if (fstat(fd, &status) != 0)
            return -1;
        // Example: offset -16 from the end of a 1000-byte file gives position 984.
        position += static_cast<int64_t>(status.st_size);
    }
    if (position < 0)
        return -1;
    // Up to the end of the file: the library asks for more than a short last piece holds.
    const int64_t done = QvFileIOReadFully(QvFileIODefault(), fd, buffer->host_address + offsetInBuffer, count,
                                           static_cast<uint64_t>(position));
    // A read of zero bytes, at or past the end of the file, is reported as -1.
    return done > 0 ? done : -1;
}

// Reports the file size as fstat gives it at the time of the call; 0 on success, -1 otherwise.
int AttributesCallback(arrimxf_file_attrib_t* attributes, void* user)
{
    if (attributes == nullptr || user == nullptr)
        return -1;
    struct stat status = {};
    if (fstat(*static_cast<const int*>(user), &status) != 0)
        return -1;
    attributes->file_size = static_cast<uint64_t>(status.st_size);
    return 0;
}

} // namespace

QvError QvArriMxfStart()
{
    // Passed to the library as they stand; the fifth value is the clip count that the slots
    // mirror.
    static const arrimxf_init_block_t kStartBlock = {16777216, 16384, 16777216, 1, kMaximumOpenClips, 9830400};
    std::lock_guard lock(gLibraryMutex);
    // Logging is set up under the same mutex, before init.
    arrimxf_log_init(1, DropLogMessage);
    return arrimxf_init(&kStartBlock) == ARRIMXF_OK ? kQvNoError : kLibraryError;
}

void QvArriMxfStop()
{
    std::lock_guard lock(gLibraryMutex);
    arrimxf_exit();
}

std::unique_ptr<QvArriMxfOpenClip> QvArriMxfOpenClip::open(const std::string& path, QvError* error)
{
    // The constructor is private, so the object is built with new; living on the heap, its
    // descriptor keeps one address for the callbacks.
    std::unique_ptr<QvArriMxfOpenClip> clip(new QvArriMxfOpenClip());
    // Without blocking: a FIFO named like a clip must not hang the sweep.
    clip->fDescriptor = QvOpenClipFile(path.c_str(), &clip->fFileSize);
    if (clip->fDescriptor < 0) {
        // Normalised to -1 so the destructor closes nothing for a failed open.
        clip->fDescriptor = -1;
        QvErrorSet(error, kCannotOpen);
        return nullptr;
    }

    arrimxf_callbacks_t callbacks = {};
    callbacks.read = ReadCallback;
    callbacks.uuid = uuid_generate_time;
    callbacks.get_attrib = AttributesCallback;
    // The field's address stays valid while the clip lives, because the object is heap-held and
    // cannot be copied.
    callbacks.user_data = &clip->fDescriptor;
    callbacks.min_io = 1;

    // The slot is taken before the library mutex, so a thread waiting for a slot blocks no other
    // open or close; fHoldsSlot is set at once so every later failure gives the slot back in the
    // destructor.
    Slots().take();
    clip->fHoldsSlot = true;
    int libraryStatus = 0;
    {
        std::lock_guard lock(gLibraryMutex);
        clip->fFile = arrimxf_open(kOpenMode, &libraryStatus, &callbacks);
    }
    // Returning null destroys `clip`, whose destructor gives the slot back and closes the
    // descriptor.
    if (clip->fFile == nullptr) {
        QvErrorSet(error, kLibraryError);
        return nullptr;
    }
    clip->fRecoveryNeeded = libraryStatus == ARRIMXF_RECOVERY_NEEDED;
    QvErrorSet(error, kQvNoError);
    return clip;
}

QvArriMxfOpenClip::~QvArriMxfOpenClip()
{
    // The handle is closed under the mutex first, then the slot freed and the descriptor closed
    // last, so the file stays open while the library still holds the handle.
    if (fFile != nullptr) {
        std::lock_guard lock(gLibraryMutex);
        arrimxf_close(fFile);
    }
    if (fHoldsSlot)
        Slots().give();
    if (fDescriptor >= 0)
        ::close(fDescriptor);
}

uint32_t QvArriMxfOpenClip::pictureType() const
{
    uint32_t picture = ARRIMXF_PICTURE_NONE;
    uint32_t sound = 0;
    if (fFile == nullptr || arrimxf_get_essence_types(fFile, &picture, &sound) != ARRIMXF_OK)
        return ARRIMXF_PICTURE_NONE;
    return picture;
}

bool QvArriMxfIsType(const std::string& path, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    if (!DoesExtensionMatch(path, "mxf", nullptr))
        return false;
    QvError openError = kQvNoError;
    const std::unique_ptr<QvArriMxfOpenClip> clip = QvArriMxfOpenClip::open(path, &openError);
    // Only an open failure is logged; a library refusal just means the file is not this type.
    if (openError == kCannotOpen) {
        QvLog("Could not open '%s' to test it for an ARRI MXF clip", path.c_str());
        return false;
    }
    if (!clip || clip->recoveryNeeded())
        return false;
    // ARRIRAW (1) and ProRes (5) are the ARRI picture types.
    return (clip->pictureType() & ~0x4u) == ARRIMXF_PICTURE_ARRIRAW;
}

bool QvMxfPictureDisplaySize(const std::string& path, uint32_t* width, uint32_t* height)
{
    // Frame layouts whose heights count the lines of one field.
    constexpr uint8_t kSeparateFields = 1;
    constexpr uint8_t kSegmentedFrame = 4;
    QvError error = kQvNoError;
    const std::unique_ptr<QvArriMxfOpenClip> clip = QvArriMxfOpenClip::open(path, &error);
    arrimxf_picture_essence_descriptor_t* descriptor = nullptr;
    if (!clip || clip->recoveryNeeded() ||
        arrimxf_picture_essence_descriptor_get(clip->file(), &descriptor) != ARRIMXF_OK || descriptor == nullptr ||
        descriptor->display_width == 0 || descriptor->display_height == 0)
        return false;
    const bool fields = descriptor->frame_layout == kSeparateFields || descriptor->frame_layout == kSegmentedFrame;
    // The doubling below would wrap for a height above UINT32_MAX / 2, so such a height is
    // refused.
    if (fields && descriptor->display_height > UINT32_MAX / 2)
        return false;
    *width = descriptor->display_width;
    *height = fields ? descriptor->display_height * 2 : descriptor->display_height;
    return true;
}
