// The streaming reader fed a composer clip buffer by buffer, as it would arrive: the header first,
// then one buffer per package (the first one behind its body partition pack and index).

#include "mxf/support/MxfComposer.h"
#include "mxf/support/MxfMemoryClip.h"

#include "mxf/support/MxfTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace mxfcompose;
using mxftest::LibraryScope;
using mxftest::MemoryClip;

struct Delivered
{
    Bytes picture; // the bytes of the picture view
    Bytes sound;
    Bytes data;
    uint64_t partitionHeaderSize = 0;
};

struct Receiver
{
    std::vector<Delivered> frames;
    uint64_t fedSize = 0; // bytes of the buffer being fed
    uint32_t viewsPastTheBuffer = 0;
};

// A view's bytes: `size` bytes at `position` in the memory of the buffer it views.
Bytes ViewBytes(const arrimxf_media_buffer_t& view)
{
    if (view.host_address == nullptr)
        return {};
    return Bytes(view.host_address + view.position, view.host_address + view.position + view.size);
}

int OnFrame(arrimxf_media_buffer_t* views, void* userData, uint64_t partitionHeaderSize)
{
    auto* receiver = static_cast<Receiver*>(userData);
    for (int i = 0; i < 3; ++i) {
        if (views[i].host_address != nullptr && views[i].position + views[i].size > receiver->fedSize) {
            ++receiver->viewsPastTheBuffer;
            return 0;
        }
    }
    receiver->frames.push_back({ViewBytes(views[0]), ViewBytes(views[1]), ViewBytes(views[2]), partitionHeaderSize});
    return 0;
}

class MxfStreaming : public ::testing::Test
{
protected:
    void SetUp() override { start(SoundClip(false)); }
    // Six frames of varying size with one sound stream, and with the RDD 55 data stream when asked.
    static ClipLayout SoundClip(bool data)
    {
        ClipLayout clipSpec;
        clipSpec.layout = 2;
        clipSpec.constantSize = false;
        clipSpec.soundStreams = 1;
        clipSpec.dataStream = data;
        clipSpec.frames = 6;
        return clipSpec;
    }
    void start(const ClipLayout& clipSpec)
    {
        arrimxf_close(fStream);
        fReceiver = Receiver{};
        fClip = Compose(clipSpec);
        int status = 0;
        fStream =
            arrimxf_stream_init(ARRIMXF_MODE_KEEP_WITHOUT_METADATA, &status, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &OnFrame, &fReceiver, 1);
        ASSERT_NE(fStream, nullptr) << status;
    }
    void TearDown() override { arrimxf_close(fStream); }

    int feed(uint64_t from, uint64_t to)
    {
        fFed.emplace_back(fClip.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                          fClip.bytes.begin() + static_cast<std::ptrdiff_t>(to));
        return feedBytes(fFed.back());
    }
    int feedBytes(Bytes& bytes)
    {
        arrimxf_media_buffer_t buffer{};
        buffer.host_address = bytes.data();
        buffer.address_valid = 1;
        buffer.size = bytes.size();
        fReceiver.fedSize = bytes.size();
        return arrimxf_stream_feed(fStream, &buffer, bytes.size());
    }
    uint64_t headerEnd() const { return fClip.partitions[1].offset; }

    LibraryScope fLibrary;
    Clip fClip;
    Receiver fReceiver;
    arrimxf_file_t* fStream = nullptr;
    std::vector<Bytes> fFed;
};

TEST_F(MxfStreaming, OneCallbackPerPackageWithThePlacedBytes)
{
    ASSERT_EQ(feed(0, headerEnd()), 0);
    EXPECT_TRUE(fReceiver.frames.empty());
    for (uint32_t f = 0; f < fClip.clipSpec.frames; ++f) {
        const FrameTruth& t = fClip.frames[f];
        const uint64_t from = f == 0 ? fClip.partitions[1].offset : t.packageOffset;
        ASSERT_EQ(feed(from, t.packageOffset + t.packageLength), 0) << "frame " << f;
    }
    ASSERT_EQ(fReceiver.frames.size(), fClip.clipSpec.frames);
    for (uint32_t f = 0; f < fClip.clipSpec.frames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const FrameTruth& t = fClip.frames[f];
        const Delivered& d = fReceiver.frames[f];
        EXPECT_EQ(d.picture, fClip.picture(f));
        EXPECT_EQ(d.sound, fClip.sound(f, 0));
        EXPECT_EQ(d.partitionHeaderSize, f == 0 ? t.packageOffset - fClip.partitions[1].offset : 0u);
    }
}

TEST_F(MxfStreaming, BuffersThatCarryNoPackage)
{
    // A package before any header: dropped, with a note.
    {
        mxftest::LogCapture log(2);
        const FrameTruth& t = fClip.frames[1];
        EXPECT_EQ(feed(t.packageOffset, t.packageOffset + t.packageLength), 0);
        EXPECT_TRUE(log.contains("possibly frame received but no header seen yet"));
    }
    ASSERT_EQ(feed(0, headerEnd()), 0);
    // Only the body partition pack with its index: consumed, no frame.
    EXPECT_EQ(feed(fClip.partitions[1].offset, fClip.frames[0].packageOffset), 0);
    EXPECT_TRUE(fReceiver.frames.empty());
    // 100 bytes that begin with a partition pack key.
    EXPECT_EQ(feed(fClip.partitions[1].offset, fClip.partitions[1].offset + 100), -9);
    // A partition pack whose header and index bytes claim more than the buffer holds.
    Bytes pack(fClip.bytes.begin() + static_cast<std::ptrdiff_t>(fClip.partitions[1].offset),
               fClip.bytes.begin() + static_cast<std::ptrdiff_t>(fClip.frames[0].packageOffset));
    for (int i = 0; i < 8; ++i)
        pack[20 + 40 + i] = 0x7f; // index byte count
    EXPECT_EQ(feedBytes(pack), -9);
    EXPECT_TRUE(fReceiver.frames.empty());
}

// The package layout is learned from the first package fed: the picture behind the system item,
// and in an RDD 55 clip the data element, which a fill item must follow (-7 without).
TEST_F(MxfStreaming, PackageLayoutLearnedFromTheFirstPackage)
{
    struct Case
    {
        const char* name;
        int64_t damageAt; // from the data element's end (> 0) or the picture key (< 0); 0: none
        int status;
    };
    const Case cases[] = {
        {"whole", 0, 0},
        {"no fill item after the data element", 1, ARRIMXF_ERR_NO_SMPTE_KEY},
        {"no picture key", -1, ARRIMXF_ERR_NO_MATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(SoundClip(true));
        ASSERT_EQ(feed(0, headerEnd()), 0);
        const FrameTruth& t = fClip.frames[1];
        Bytes package(fClip.bytes.begin() + static_cast<std::ptrdiff_t>(t.packageOffset),
                      fClip.bytes.begin() + static_cast<std::ptrdiff_t>(t.packageOffset + t.packageLength));
        const uint64_t dataEnd = t.dataElementOffset + t.dataElementSize - t.packageOffset;
        if (c.damageAt > 0)
            std::fill_n(package.begin() + static_cast<std::ptrdiff_t>(dataEnd), 4, 0);
        if (c.damageAt < 0)
            package[t.pictureElementOffset - t.packageOffset + 12] ^= 0x55;
        arrimxf_media_buffer_t buffer{};
        buffer.host_address = package.data();
        buffer.address_valid = 1;
        buffer.size = package.size();
        ASSERT_EQ(arrimxf_stream_init_cp_internals(fStream, &buffer), c.status);
        if (c.status != 0)
            continue;
        uint64_t sizes[ARRIMXF_CP_SIZE_COUNT] = {};
        ASSERT_EQ(arrimxf_cp_sizes(fStream, sizes), 0);
        EXPECT_EQ(sizes[ARRIMXF_CP_SIZE_SYSTEM_ITEM], t.systemItemLength);
        EXPECT_EQ(sizes[ARRIMXF_CP_SIZE_PICTURE_OFFSET], t.pictureElementOffset - t.packageOffset);
    }
}

// Packages cut inside an element (the buffer ends there) are dropped; the frame call-back never
// gets a view that reaches past the bytes fed. Whole packages around them are still delivered.
TEST_F(MxfStreaming, PackagesCutInsideAnElementAreDropped)
{
    start(SoundClip(true));
    ASSERT_EQ(feed(0, headerEnd()), 0);
    const FrameTruth& first = fClip.frames[0];
    ASSERT_EQ(feed(fClip.partitions[1].offset, first.packageOffset + first.packageLength), 0);
    const FrameTruth& t = fClip.frames[1];
    const uint64_t cuts[] = {t.pictureOffset + 5, t.soundOffsets[0] + t.soundSize / 2,
                             t.dataElementOffset + t.dataElementSize - 1};
    for (uint64_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut - t.packageOffset));
        EXPECT_EQ(feed(t.packageOffset, cut), 0);
        EXPECT_EQ(fReceiver.frames.size(), 1u);
    }
    ASSERT_EQ(feed(t.packageOffset, t.packageOffset + t.packageLength), 0);
    EXPECT_EQ(fReceiver.viewsPastTheBuffer, 0u);
    ASSERT_EQ(fReceiver.frames.size(), 2u);
    EXPECT_EQ(fReceiver.frames[1].picture, fClip.picture(1));
    EXPECT_EQ(fReceiver.frames[1].sound, fClip.sound(1, 0));
    const Bytes data(fClip.bytes.begin() + static_cast<std::ptrdiff_t>(t.dataElementOffset),
                     fClip.bytes.begin() + static_cast<std::ptrdiff_t>(t.dataElementOffset + t.dataElementSize));
    ASSERT_GT(fReceiver.frames[1].data.size(), 0u);
    EXPECT_TRUE(std::equal(fReceiver.frames[1].data.begin(), fReceiver.frames[1].data.end(),
                           data.end() - static_cast<std::ptrdiff_t>(fReceiver.frames[1].data.size())));
}

} // namespace
