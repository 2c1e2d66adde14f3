// Reading an ARRIRAW frame file's header and image, every size checked against the file.

#include "clips/arri/ArriFrameFileRead.h"

#include "clips/ClipFile.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QvError kCannotOpen = 137;
constexpr QvError kShortRead = 79;
constexpr QvError kCloseFailed = 143;
constexpr QvError kNoMemory = -1;
// The image is read in pieces of at most this many bytes.
constexpr uint64_t kPieceSize = 1000000;

// The header fills the first kSize bytes of the file, read at offset 0; a file shorter than that
// gives kShortRead.
QvError ReadHeader(int fd, ArriImageSdk::ArriFileHeaderV3* header)
{
    return QvReadClipBytes(fd, header->bytes().data(), ArriImageSdk::ArriFileHeaderV3::kSize, 0) ? kQvNoError
                                                                                                 : kShortRead;
}

// Offset and size come from the header, so they are checked against the real file size before
// anything is allocated: a header claiming gigabytes in a small file fails without allocating.
QvError ReadImage(int fd, uint64_t fileSize, const ArriImageSdk::ArriFileHeaderV3& header, std::vector<uint8_t>* image)
{
    // 64-bit sums of two 32-bit words cannot wrap.
    const uint64_t offset = header.imageOffset();
    const uint64_t size = header.imageSize();
    // Example: offset 4096 and size 7904 in a 12000-byte file give 12000, which passes; a size of
    // 7905 fails.
    if (offset + size > fileSize)
        return kShortRead;
    try {
        // bad_alloc is caught so a large size that does lie inside the file reports -1 instead of
        // throwing.
        image->assign(size, 0);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    // Example: a size of 2500000 is read as 1000000, 1000000 and 500000 bytes, at offset, offset +
    // 1000000 and offset + 2000000.
    for (uint64_t done = 0; done < size;) {
        const uint64_t piece = std::min(kPieceSize, size - done);
        if (!QvReadClipBytes(fd, image->data() + done, piece, offset + done)) {
            // Cleared so a failed read never leaves a partial image for the caller.
            image->clear();
            return kShortRead;
        }
        done += piece;
    }
    return kQvNoError;
}

} // namespace

QvError QvReadArriFrameHeader(const std::string& path, ArriImageSdk::ArriFileHeaderV3* header)
{
    uint64_t fileSize = 0;
    const int fd = QvOpenClipFile(path.c_str(), &fileSize);
    if (fd < 0)
        return kCannotOpen;
    const QvError error = ReadHeader(fd, header);
    // The close result is not checked here; only the header read decides the code.
    close(fd);
    return error;
}

QvError QvReadArriFrameFile(const std::string& path, ArriImageSdk::ArriFileHeaderV3* header,
                            std::vector<uint8_t>* image)
{
    // Cleared first, so every failure, including a failed open, leaves an empty image.
    image->clear();
    uint64_t fileSize = 0;
    const int fd = QvOpenClipFile(path.c_str(), &fileSize);
    if (fd < 0)
        return kCannotOpen;
    QvError error = ReadHeader(fd, header);
    if (error == kQvNoError)
        error = ReadImage(fd, fileSize, *header, image);
    // A failed close turns only a good read into 143; an earlier error is kept as it is.
    if (close(fd) != 0 && error == kQvNoError) {
        image->clear();
        error = kCloseFailed;
    }
    return error;
}
