// One property-list file read and written whole as a dictionary.

#include "jobcenter/config/PlistHandler.h"

#include "foundation/AtomicFileWrite.h"
#include "foundation/QvPacketPlist.h"
#include "platform/QvPlistCodec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

namespace {

// Largest single read request. A 40 MiB file takes at least three reads of 16, 16 and 8 MiB, and
// more when the kernel returns less.
constexpr size_t kPieceSize = size_t(16) << 20;
// A file read entry by entry comes in smaller pieces: the parser keeps a copy of each.
constexpr size_t kEntryPieceSize = size_t(1) << 20;

QvError ReadWholeFile(const char* path, std::vector<uint8_t>& bytes)
{
    // O_NONBLOCK keeps open from waiting on a FIFO with no writer; the S_ISREG test below then
    // rejects such a file.
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return kQvPlistHandlerOpenFailed;
    struct stat status = {};
    QvError result = kQvNoError;
    // A directory, device or pipe counts as unopenable (137) rather than unparsable.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        result = kQvPlistHandlerOpenFailed;
    else if (static_cast<uint64_t>(status.st_size) > kQvPlistMaxInputSize)
        result = kQvPlistHandlerParseFailed;
    else {
        // The size comes once from fstat. A file that shrinks during the loop makes read return 0
        // early and gives 14; one that grows is read only up to the stat size.
        const auto size = static_cast<size_t>(status.st_size);
        bytes.resize(size);
        size_t done = 0;
        while (done < size) {
            const ssize_t got = read(descriptor, bytes.data() + done, std::min(kPieceSize, size - done));
            // An interrupted read is retried without counting as a failure.
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                result = kQvPlistHandlerParseFailed;
                break;
            }
            done += static_cast<size_t>(got);
        }
    }
    close(descriptor);
    return result;
}

} // namespace

void PlistHandler::setPListPath(const char* path)
{
    std::lock_guard lock(fPathMutex);
    // A null path is stored as "", so later reads and writes report 72 rather than touching a
    // file.
    fPath = path != nullptr ? path : "";
}

std::string PlistHandler::plistPath() const
{
    std::lock_guard lock(fPathMutex);
    return fPath;
}

QvPlistValue PlistHandler::getInfo(QvError* error)
{
    // The path is copied under the path mutex and released before any I/O, so setPListPath never
    // waits for a long read.
    const std::string path = plistPath();
    return getInfo(path.c_str(), error);
}

QvPlistValue PlistHandler::getInfo(const char* path, QvError* error)
{
    if (path == nullptr || *path == '\0') {
        QvErrorSet(error, kQvPlistHandlerNoPath);
        return {};
    }
    try {
        std::vector<uint8_t> bytes;
        {
            // Only the raw read holds the I/O mutex. Parsing runs after it is released, so other
            // reads and writes are not held up by a large parse.
            std::lock_guard lock(fIOMutex);
            const QvError code = ReadWholeFile(path, bytes);
            if (code != kQvNoError) {
                QvErrorSet(error, code);
                return {};
            }
        }
        QvPlistValue value = QvPlistRead(bytes.data(), bytes.size());
        // A well-formed property list whose root is an array or string gets the same 14 as a
        // corrupt file.
        if (!value.isDictionary()) {
            QvErrorSet(error, kQvPlistHandlerParseFailed);
            return {};
        }
        QvErrorSet(error, kQvNoError);
        return value;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvPlistHandlerNoMemory);
        return {};
    }
}

QvError PlistHandler::readEntries(const char* path, const QvPlistEntrySink& entry, std::string* problem)
{
    if (path == nullptr || *path == '\0')
        return kQvPlistHandlerNoPath;
    try {
        // Unlike getInfo, the lock spans the whole loop, because the file is parsed piece by piece
        // as it is read.
        std::lock_guard lock(fIOMutex);
        const int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (descriptor < 0)
            return kQvPlistHandlerOpenFailed;
        struct stat status = {};
        if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            close(descriptor);
            return kQvPlistHandlerOpenFailed;
        }
        QvPlistDictionaryEntryReader reader(entry);
        std::vector<uint8_t> piece(kEntryPieceSize);
        bool read = true;
        for (;;) {
            const ssize_t got = ::read(descriptor, piece.data(), piece.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                read = false;
                break;
            }
            // A false from feed ends the loop without reading the rest; finish then decides the
            // outcome.
            if (got == 0 || !reader.feed(piece.data(), static_cast<size_t>(got)))
                break;
        }
        close(descriptor);
        // A read error outranks the reader: the result is 14 and `problem` gets a fixed text
        // instead of the reader's.
        const bool whole = read && reader.finish();
        if (problem != nullptr)
            *problem = !read ? "the file cannot be read" : reader.problem();
        return whole ? kQvNoError : kQvPlistHandlerParseFailed;
    } catch (const std::bad_alloc&) {
        return kQvPlistHandlerNoMemory;
    }
}

QvError PlistHandler::setInfo(const QvPlistValue& dictionary)
{
    const std::string path = plistPath();
    return setInfo(path.c_str(), dictionary);
}

QvError PlistHandler::writePacket(const char* path, QvPacketRec* packet)
{
    // A null packet reports the handler's initialisation error first, and only otherwise
    // kQvPacketErrorNullData.
    if (packet == nullptr)
        return error() != kQvNoError ? error() : kQvPacketErrorNullData;
    // Each frame is fetched from the packet only when the writer asks for its index.
    return writeFrames(path, QvPacketGetCount(packet), [packet](uint32_t index, QvFrameOwner&, QvError* code) {
        return QvPacketGetFrameAtIndex(packet, index, code);
    });
}

QvError PlistHandler::writeFrames(const char* path, uint32_t count, const QvFrameAtIndex& frameAt)
{
    // A handler whose set-up failed never writes, and reports that error ahead of a path problem.
    if (error() != kQvNoError)
        return error();
    if (path == nullptr || *path == '\0')
        return kQvPlistHandlerNoPath;
    try {
        std::lock_guard lock(fIOMutex);
        // The XML goes straight into the atomic sink, so a large packet is never held as one
        // string.
        return QvAtomicWriteFileFrom(path, [&](const QvAtomicWriteSink& sink) {
            bool written = true;
            QvError code = kQvNoError;
            const bool whole = QvFramesWriteXml(
                count, frameAt,
                [&](std::string_view piece) {
                    written = sink(piece.data(), piece.size());
                    return written;
                },
                &code);
            if (whole)
                return kQvNoError;
            // When the writer stops early, the code is chosen in this order: the frame's own code
            // first; then kQvAtomicWriteFailed if the sink refused a piece; otherwise 161, since
            // the serialiser failed on its own.
            if (code != kQvNoError)
                return code;
            return written ? kQvPlistHandlerSerialiseFailed : kQvAtomicWriteFailed;
        });
    } catch (const std::bad_alloc&) {
        return kQvPlistHandlerNoMemory;
    }
}

QvError PlistHandler::setInfo(const char* path, const QvPlistValue& dictionary)
{
    if (error() != kQvNoError)
        return error();
    if (path == nullptr || *path == '\0')
        return kQvPlistHandlerNoPath;
    try {
        // Serialise first: a dictionary that cannot be written never touches the file.
        std::string text;
        if (!dictionary.isDictionary() || !QvPlistWriteXml(dictionary, text))
            return kQvPlistHandlerSerialiseFailed;
        // The lock is taken only after serialising, so it covers the atomic write alone.
        std::lock_guard lock(fIOMutex);
        return QvAtomicWriteFile(path, text.data(), text.size());
    } catch (const std::bad_alloc&) {
        return kQvPlistHandlerNoMemory;
    }
}
