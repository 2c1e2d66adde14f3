// The installed Sony clip reader layer, and opening a clip's stream over its card file.

#include "clips/vendor/sony/SonyClipReader.h"

#include "clips/ClipFile.h"
#include "clips/vendor/sony/SonyFfmpegHeader.h"
#include "platform/FileIO.h"

#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/positioning.hpp>
#include <boost/iostreams/stream.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// Compared against the first 14 of the 16 bytes that SonyBeginsWithHeaderPartitionKey reads, so
// the last two bytes read are not checked.
constexpr uint8_t kHeaderPartitionKey[14] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01,
                                             0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02};
// Given to the boost stream as its buffer size, so the device is asked for up to this many bytes
// at a time.
constexpr std::streamsize kStreamBufferSize = 16384;

// Holds one open card file and the size recorded when it was opened. Every copy of the device
// shares it, and the file is closed once the stream and all copies are gone.
struct Descriptor
{
    int value = kQvNoDescriptor;
    uint64_t size = 0;
    ~Descriptor()
    {
        // A negative value means nothing was opened, so there is nothing to close.
        if (value >= 0)
            ::close(value);
    }
};

// A seekable source over an open card file (devices are copied by the stream: the descriptor is
// shared).
class ClipFileDevice
{
public:
    typedef char char_type;
    typedef boost::iostreams::seekable_device_tag category;

    explicit ClipFileDevice(std::shared_ptr<Descriptor> descriptor) : fDescriptor(std::move(descriptor)) {}

    // Reads at this device's own position through a positional read. An interrupted read is
    // retried. An error or zero bytes returns -1, which boost takes as the end of the stream. The
    // position advances by what was read: at 100, a read that gets 50 bytes leaves it at 150.
    std::streamsize read(char* buffer, std::streamsize count)
    {
        QvFileIO io;
        for (;;) {
            const ssize_t got = io.readAt(fDescriptor->value, buffer, static_cast<size_t>(count), fPosition);
            if (got == -EINTR)
                continue;
            if (got <= 0)
                return -1;
            fPosition += static_cast<uint64_t>(got);
            return got;
        }
    }
    // A seekable device must offer a write, but this one is read-only and every write fails.
    std::streamsize write(const char*, std::streamsize) { return -1; }
    std::streampos seek(boost::iostreams::stream_offset offset, std::ios_base::seekdir way)
    {
        // The end is the size recorded at opening, not the file's current size. With a size of
        // 1000, an offset of -16 from the end lands at 984. A target below 0 throws, while one
        // past the end is accepted.
        const int64_t base = way == std::ios_base::beg   ? 0
                             : way == std::ios_base::cur ? static_cast<int64_t>(fPosition)
                                                         : static_cast<int64_t>(fDescriptor->size);
        const int64_t target = base + offset;
        if (target < 0)
            throw std::ios_base::failure("seek before the start");
        fPosition = static_cast<uint64_t>(target);
        return static_cast<std::streampos>(target);
    }

private:
    std::shared_ptr<Descriptor> fDescriptor;
    uint64_t fPosition = 0;
};

// No essence: the maker's essence reading is not part of this build. The whole-file pass gives the
// header metadata.
class FfmpegRandomReader final : public SonyRandomReader
{
public:
    explicit FfmpegRandomReader(std::shared_ptr<std::istream> stream) : fStream(std::move(stream)) {}

    // Keeps only the metadata handler; the essence, structure and size handlers are never called.
    void setHandlers(SonyMetadataHandler* metadata, SonyEssenceHandler*, SonyStructureHandler*,
                     SonyBitstreamSizeCalculator*) override
    {
        fMetadata = metadata;
    }
    // Only a negative start, the whole-file pass, does anything: it reads the header and hands it
    // to the metadata handler. Any start at edit unit 0 or later returns without calling a
    // handler, because no essence is delivered. Exceptions from the header read pass to the
    // caller.
    void read(int64_t from) override
    {
        if (from >= 0)
            return;
        const SonyMasterMetadata metadata = SonyReadMxfHeader(*fStream);
        if (fMetadata != nullptr)
            fMetadata->model(metadata);
    }

private:
    std::shared_ptr<std::istream> fStream;
    SonyMetadataHandler* fMetadata = nullptr;
};

class FfmpegClipReader final : public SonyClipReader
{
public:
    // The validation mode is ignored, and the reader takes shared ownership of the stream.
    std::unique_ptr<SonyRandomReader> createSMDKRandomReader(std::shared_ptr<std::istream> stream, int) override
    {
        if (!stream)
            throw std::invalid_argument("no clip stream");
        return std::make_unique<FfmpegRandomReader>(std::move(stream));
    }
    std::shared_ptr<MXFAcquisitionMetadataModelParser> createMXFAcquisitionMetadataModelParser() override
    {
        // Every call throws, so the product reader never yields a parser.
        throw std::runtime_error("the acquisition-metadata parser is not part of this build");
    }
    bool readsEssence() const override { return false; }
};

FfmpegClipReader gProductReader;
// Null means the product reader. SonySetClipReader swaps it atomically, and SonyCurrentClipReader
// loads it again on every call.
std::atomic<SonyClipReader*> gInstalledReader{nullptr};

} // namespace

SonyClipReader& SonyCurrentClipReader()
{
    SonyClipReader* installed = gInstalledReader.load();
    return installed != nullptr ? *installed : gProductReader;
}

SonyClipReader* SonySetClipReader(SonyClipReader* reader)
{
    return gInstalledReader.exchange(reader);
}

bool SonyBeginsWithHeaderPartitionKey(const char* path)
{
    uint64_t size = 0;
    const int descriptor = QvOpenClipFile(path, &size);
    if (descriptor < 0)
        return false;
    uint8_t head[16];
    QvFileIO io;
    ssize_t got = 0;
    // Reads 16 bytes at offset 0, retrying when interrupted. The file is closed before the
    // comparison, and a file shorter than 16 bytes is rejected.
    do
        got = io.readAt(descriptor, head, sizeof head, 0);
    while (got == -EINTR);
    ::close(descriptor);
    return got == static_cast<ssize_t>(sizeof head) &&
           std::memcmp(head, kHeaderPartitionKey, sizeof kHeaderPartitionKey) == 0;
}

std::shared_ptr<std::istream> SonyOpenClipStream(const char* path)
{
    uint64_t size = 0;
    const int descriptor = QvOpenClipFile(path, &size);
    if (descriptor < 0)
        return nullptr;
    // The descriptor goes into the shared holder right away, so closing it is left to the last
    // device copy that the stream holds.
    auto holder = std::make_shared<Descriptor>();
    holder->value = descriptor;
    holder->size = size;
    return std::make_shared<boost::iostreams::stream<ClipFileDevice>>(ClipFileDevice(holder), kStreamBufferSize);
}
