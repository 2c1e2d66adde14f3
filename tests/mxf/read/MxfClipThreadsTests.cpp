// Two clips read at the same time from two threads (opening and closing stay serialised, as the
// caller's lock makes them): spans, whole packages and per-frame metadata of each clip come out
// right and the run is clean under ThreadSanitizer.

#include "mxf/support/MxfComposer.h"
#include "mxf/support/MxfMemoryClip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace mxfcompose;
using mxftest::LibraryScope;
using mxftest::MemoryClip;

constexpr uint32_t kMode7 =
    ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_CHECK_UMID | ARRIMXF_MODE_KEEP_WITHOUT_METADATA;

// Reads every frame of the clip `rounds` times; counts the mismatches.
int Sweep(arrimxf_file_t* file, const Clip& clip, int rounds)
{
    int mismatches = 0;
    for (int round = 0; round < rounds; ++round) {
        for (uint32_t f = 0; f < clip.clipSpec.frames; ++f) {
            const FrameTruth& t = clip.frames[f];
            uint64_t offset = 0;
            uint64_t size = 0;
            if (arrimxf_get_video_frame_span(file, f, &offset, &size) != 0 || offset != t.pictureOffset ||
                size != t.pictureSize)
                ++mismatches;
            Bytes package(clip.bytes.begin() + static_cast<std::ptrdiff_t>(t.packageOffset),
                          clip.bytes.begin() + static_cast<std::ptrdiff_t>(t.packageOffset + t.packageLength));
            arrimxf_content_package_t cp{};
            cp.package.host_address = package.data();
            cp.package.address_valid = 1;
            cp.package.size = package.size();
            cp.total_length = static_cast<uint32_t>(package.size());
            if (arrimxf_get_cp_data(file, f, &cp) != 0 || cp.picture_essence_length != t.pictureSize) {
                ++mismatches;
                continue;
            }
            // The frame's dynamic metadata from the package, and (legacy clips) straight from the file.
            arrimxf_dynamic_metadata_t dynamic{};
            if (arrimxf_get_cp_dyn_metadata(file, &cp, &dynamic) != 0 || !dynamic.image_checksum_present ||
                dynamic.image_checksum != 0xC0FFEE00 + f)
                ++mismatches;
            if (!clip.clipSpec.dataStream) {
                arrimxf_dynamic_metadata_t fromFile{};
                if (arrimxf_get_frame_dyn_metadata(file, f, &fromFile) != 0 ||
                    fromFile.image_checksum != 0xC0FFEE00 + f)
                    ++mismatches;
            }
        }
    }
    return mismatches;
}

TEST(MxfClipConcurrency, TwoClipsReadOnTwoThreads)
{
    LibraryScope library;
    ClipLayout rdd55;
    rdd55.layout = 4;
    rdd55.constantSize = false;
    rdd55.frames = 12;
    rdd55.soundStreams = 1;
    rdd55.dataStream = true;
    ClipLayout legacy;
    legacy.layout = 2;
    legacy.frames = 12;
    legacy.metadataVariant = 1;
    legacy.seed = 7;
    const Clip clips[2] = {Compose(rdd55), Compose(legacy)};
    MemoryClip memory0(clips[0].bytes);
    MemoryClip memory1(clips[1].bytes);
    ASSERT_NE(memory0.open(kMode7), nullptr) << memory0.status();
    ASSERT_NE(memory1.open(kMode7), nullptr) << memory1.status();

    std::atomic<int> mismatches{0};
    std::thread first([&] { mismatches += Sweep(memory0.file(), clips[0], 20); });
    std::thread second([&] { mismatches += Sweep(memory1.file(), clips[1], 20); });
    first.join();
    second.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
