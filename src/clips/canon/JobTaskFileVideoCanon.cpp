// The clip task of Canon Cinema RAW Light clips (".CRM" movies and ".RMF" frames).

#include "clips/canon/JobTaskFileVideoCanon.h"

#include "clips/ClipAnswers.h"
#include "clips/canon/CNUtils.h"
#include "clips/image/ClipImage.h"
#include "clips/vendor/VendorLibraries.h"
#include "clips/vendor/canon/CrmSdk.h"
#include "foundation/QvPathNames.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Frames the decoder gives for a thumbnail are at most 8K by 8K.
constexpr uint64_t kMaximumSide = 8192;

// Set only after the library has started. The first close clears it, so the library is terminated
// at most once for each start that succeeded.
std::atomic<bool> gStarted{false};

// Logs only when the library is absent; a library that is present but cannot read the clip logs
// nothing here.
void LogAbsentLibrary()
{
    if (!CanonCurrentLibrary().isAvailable())
        QvLogAbsentVendorLibrary("Canon Cinema RAW Light", "Canon CRM", false);
}

// A buffer of the library, given back when the holder ends.
struct LibraryBuffer
{
    // Comes from the library's own allocator, so it goes back through CrmDeallocate, not free or
    // delete.
    void* bytes = nullptr;
    ~LibraryBuffer()
    {
        if (bytes != nullptr)
            CanonCurrentLibrary().CrmDeallocate(bytes, 1);
    }
    // Success needs both a zero answer and a non-null pointer. On failure the destructor still
    // gives back any pointer that was written.
    bool allocate(uint32_t size) { return CanonCurrentLibrary().CrmAllocate(&bytes, size, 1) == 0 && bytes != nullptr; }
};

} // namespace

// ---- The shared base ----

JobTaskFileVideoCanon::JobTaskFileVideoCanon(const std::string& path, JobEngineContext* job, QvError* error)
    : JobTaskFileVideo(path, job, error)
{
}

// Frees the library buffers even when unloadVideo was never called. releaseBuffers nulls its
// pointers, so this second call frees nothing twice.
JobTaskFileVideoCanon::~JobTaskFileVideoCanon()
{
    releaseBuffers();
}

bool JobTaskFileVideoCanon::isType(const char* path)
{
    return DoesExtensionMatch(path, "CRM", nullptr) || DoesExtensionMatch(path, "RMF", nullptr);
}

JobTaskFile* JobTaskFileVideoCanon::createCanonFile(const char* path, JobEngineContext* job, QvError* error)
{
    // An unknown extension gives null with no error.
    QvErrorSet(error, 0);
    JobTaskFileVideoCanon* task = nullptr;
    QvError made = 0;
    if (DoesExtensionMatch(path, "CRM", nullptr))
        task = new JobTaskFileVideoCanonCRM(path, job, &made);
    else if (DoesExtensionMatch(path, "RMF", nullptr))
        task = new JobTaskFileVideoCanonRMF(path, job, &made);
    // A task whose constructor reported an error is deleted here, so the caller gets either a task
    // or null with that error.
    if (task != nullptr && made != 0) {
        delete task;
        QvErrorSet(error, made);
        return nullptr;
    }
    return task;
}

QvError JobTaskFileVideoCanon::initCanonSupport()
{
    CrmLibrary& library = CanonCurrentLibrary();
    // With no library this counts as success, and gStarted stays false, so closeCanonSupport makes
    // no call.
    if (!library.isAvailable())
        return 0;
    if (library.CrmInitializeSDK() != 0)
        return kQvCanonFailed;
    gStarted = true;
    return 0;
}

void JobTaskFileVideoCanon::closeCanonSupport()
{
    // exchange reads and clears in one step, so a second close, or a close without a start,
    // terminates nothing.
    if (gStarted.exchange(false))
        CanonCurrentLibrary().CrmTerminateSDK();
}

float JobTaskFileVideoCanon::duration(QvError* error)
{
    // Each value travels with its own error, so QvClipDuration can tell a missing count from a
    // missing rate.
    QvError countError = 0, rateError = 0;
    const uint64_t count = frameCount(&countError);
    const float rate = frameRate(&rateError);
    double seconds = 0;
    QvErrorSet(error, QvClipDuration(count, countError, rate, rateError, &seconds));
    return static_cast<float>(seconds);
}

char* JobTaskFileVideoCanon::codec(QvError* error)
{
    QvErrorSet(error, 0);
    return QvClipCopyText("N/A");
}

void JobTaskFileVideoCanon::releaseBuffers()
{
    if (fFrame != nullptr)
        CanonCurrentLibrary().CrmDeallocate(fFrame, 1);
    if (fHeaderPack != nullptr)
        CanonCurrentLibrary().CrmDeallocate(fHeaderPack, 1);
    // Nulling pointers and sizes lets this run from unloadVideo and again from the destructor
    // without freeing twice.
    fFrame = fHeaderPack = nullptr;
    fFrameSize = 0;
    fHeaderPackSize = 0;
}

QvError JobTaskFileVideoCanon::imageSize(const uint8_t* header, int32_t headerSize, uint32_t* width,
                                         uint32_t* height) const
{
    uint32_t w = 0, h = 0;
    CrmLibrary& library = CanonCurrentLibrary();
    // Both values are read before either output is written, so on failure the caller's width and
    // height stay untouched.
    if (library.CrmGetImageInfo(fFormatId, header, headerSize, kCrmInfoWidth, &w) != 0 ||
        library.CrmGetImageInfo(fFormatId, header, headerSize, kCrmInfoHeight, &h) != 0)
        return kQvCanonFailed;
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    return 0;
}

char* JobTaskFileVideoCanon::cameraText(const uint8_t* header, int32_t headerSize, uint32_t item) const
{
    // The library need not terminate its 72 bytes: one more byte always does.
    char name[kCrmCameraTextSize + 1] = {};
    // On failure the answer is a copy of "N/A", never null.
    if (CanonCurrentLibrary().CrmGetImageInfo(fFormatId, header, headerSize, item, name) != 0)
        return QvClipCopyText("N/A");
    name[kCrmCameraTextSize] = '\0';
    return QvClipCopyText(name);
}

QImage JobTaskFileVideoCanon::developFrame(const DevelopLayout& layout, DevelopedImage makeImage) const
{
    CrmLibrary& library = CanonCurrentLibrary();
    void* process = nullptr;
    // Without a process reference nothing else is tried and the result is a null image.
    if (library.CrmCreateProcessRef(&process, fFormatId, 1, 0, layout.outputKind, 3) != 0)
        return {};
    uint32_t develop[20], output[16];
    // Both records are built afresh for each decode from the format id found at load.
    JobTaskFileVideoCanonCRM::FillDevelopRecord(fFormatId, develop);
    JobTaskFileVideoCanonCRM::FillOutputRecord(fFormatId, output);
    QImage image;
    uint32_t outWidth = 0, outHeight = 0;
    // The output must be nonzero and at most 8192 a side. This keeps the sizes within 32 bits: at
    // 6 bytes a pixel, 8192 × 6 = 49,152 bytes a row and 49,152 × 8192 = 402,653,184 bytes in all.
    if (library.CrmGetOutImageSize(output, &outWidth, &outHeight, 0, 0) == 0 && outWidth != 0 && outHeight != 0 &&
        outWidth <= kMaximumSide && outHeight <= kMaximumSide) {
        // For an 8-bit frame of 1920 by 1080: 1920 × 3 = 5760 bytes a row, and 5760 × 1080 =
        // 6,220,800 bytes.
        const uint32_t rowSize = outWidth * layout.bytesPerPixel;
        const uint32_t size = rowSize * outHeight;
        LibraryBuffer pixels;
        uint32_t written = 0;
        // The decode reads fFrame and fFrameSize, so the caller must load the wanted frame there
        // first. makeImage must copy the pixels, because the buffer is given back when pixels
        // leaves scope.
        if (pixels.allocate(size) && library.CrmGetImage(process, pixels.bytes, size, &written, layout.bitsPerSample, 3,
                                                         rowSize, layout.outputFlags, fFrame, fFrameSize, develop,
                                                         output, layout.headerPack, layout.headerPackSize) == 0)
            image = makeImage(static_cast<const uint8_t*>(pixels.bytes), size, outWidth, outHeight, rowSize);
    }
    // Reached on every path after the reference was made, whether the decode worked or not.
    library.CrmReleaseProcessRef(process);
    return image;
}

// ---- Movies ----

JobTaskFileVideoCanonCRM::~JobTaskFileVideoCanonCRM()
{
    unloadVideo();
}

QvError JobTaskFileVideoCanonCRM::loadVideo()
{
    // Every load failure goes through the log check, so a missing library is reported when it is
    // the reason.
    const QvError result = loadMovie();
    if (result != 0)
        LogAbsentLibrary();
    return result;
}

QvError JobTaskFileVideoCanonCRM::loadMovie()
{
    CrmLibrary& library = CanonCurrentLibrary();
    void* frame = nullptr;
    void* pack = nullptr;
    const bool allocated = library.CrmAllocate(&frame, kCanonMaxFrameSize, 1) == 0 && frame != nullptr;
    // Stored before the second allocation is checked, so releaseBuffers still frees this buffer
    // when the second one fails.
    fFrame = static_cast<uint8_t*>(frame);
    if (!allocated || library.CrmAllocate(&pack, kCanonMaxFrameSize, 1) != 0 || pack == nullptr)
        return kQvCanonFailed;
    fHeaderPack = static_cast<uint8_t*>(pack);
    if (CNUtilsLoad(&fMovie, source()->path().c_str()) != 0)
        return kQvCanonFailed;
    // Frame 0 is read at load. createImageDataAtFrameIndex later replaces it with the frame it is
    // asked for.
    fFrameSize = CNUtilsReadCompressedFrame(fMovie, 0, fFrame, kCanonMaxFrameSize);
    if (fFrameSize == 0)
        return kQvCanonFailed;

    // Each reader is first asked, with no buffer, for its size; any zero size fails the load.
    const uint32_t boxSize = CNUtilsReadCanonMetadataBox(fMovie, nullptr, 0);
    const uint32_t entrySize = CNUtilsReadCrawEntry(fMovie, nullptr, 0);
    const uint32_t metaSize = CNUtilsReadTimedMeta(fMovie, 0, nullptr, 0);
    if (boxSize == 0 || entrySize == 0 || metaSize == 0)
        return kQvCanonFailed;
    LibraryBuffer box, entry, meta; // given back in every case
    // Each second read must return exactly the size first reported, or the load fails.
    if (!box.allocate(boxSize) || !entry.allocate(entrySize) || !meta.allocate(metaSize) ||
        CNUtilsReadCanonMetadataBox(fMovie, box.bytes, boxSize) != boxSize ||
        CNUtilsReadCrawEntry(fMovie, entry.bytes, entrySize) != entrySize ||
        CNUtilsReadTimedMeta(fMovie, 0, meta.bytes, metaSize) != metaSize)
        return kQvCanonFailed;
    // The three parts are packed into fHeaderPack, which the info and decode calls read. The part
    // buffers are given back on return; only the pack is kept.
    const CrmHeaderItem items[3] = {{kCrmItemMetadataBox, box.bytes, boxSize},
                                    {kCrmItemRawEntry, entry.bytes, entrySize},
                                    {kCrmItemTimedMetadata, meta.bytes, metaSize}};
    // The size comes back signed. A negative size, or one beyond the buffer, fails the load
    // instead of serving later as a length.
    if (library.CrmCreateHeaderPack(items, 3, fHeaderPack, kCanonMaxFrameSize, &fHeaderPackSize) != 0 ||
        fHeaderPackSize < 0 || static_cast<uint32_t>(fHeaderPackSize) > kCanonMaxFrameSize)
        return kQvCanonFailed;
    // Every later info and decode call passes the format id found here.
    if (library.CrmGetFormatId(fHeaderPack, fHeaderPackSize, &fFormatId) != 0)
        return kQvCanonFailed;
    return 0;
}

void JobTaskFileVideoCanonCRM::unloadVideo()
{
    releaseBuffers();
    // Closed after the buffers are freed, and then nulled, so frameCount reports an error
    // afterwards.
    CNUtilsClose(fMovie);
    fMovie = nullptr;
}

uint64_t JobTaskFileVideoCanonCRM::frameCount(QvError* error)
{
    QvErrorSet(error, fMovie != nullptr ? 0 : kQvCanonFailed);
    return CNUtilsGetFrameCount(fMovie);
}

float JobTaskFileVideoCanonCRM::frameRate(QvError* error)
{
    uint16_t rate = 0; // never an unwritten value
    const bool read =
        CanonCurrentLibrary().CrmGetImageInfo(fFormatId, fHeaderPack, fHeaderPackSize, kCrmInfoFrameRate, &rate) == 0;
    QvErrorSet(error, read ? 0 : kQvCanonFailed);
    // The library's whole-number rate becomes a float; for example, 24 becomes 24.0.
    return read ? static_cast<float>(rate) : 0.0f;
}

QvError JobTaskFileVideoCanonCRM::dimensions(uint32_t* width, uint32_t* height)
{
    return imageSize(fHeaderPack, fHeaderPackSize, width, height);
}

char* JobTaskFileVideoCanonCRM::camera(QvError* error)
{
    QvErrorSet(error, 0);
    // Read from the header pack built at load.
    return cameraText(fHeaderPack, fHeaderPackSize, kCrmInfoCamera);
}

char* JobTaskFileVideoCanonCRM::timecode(uint64_t, QvError* error)
{
    QvErrorSet(error, 0);
    // No timecode is read. "N/A" comes with no error, so the job goes on.
    return QvClipCopyText("N/A");
}

void JobTaskFileVideoCanonCRM::FillDevelopRecord(uint32_t formatId, uint32_t record[20])
{
    const uint32_t words[20] = {80, 0x40001, formatId, 1, 0, 0, 0, 0, 0, 0, 1, 5, 0, 0, 0, 0, 0, 0x99999999, 1, 0};
    // Copies all 20 words (80 bytes), so the caller's array must hold 20; only the third word
    // varies, with the format id.
    std::memcpy(record, words, sizeof words);
}

void JobTaskFileVideoCanonCRM::FillOutputRecord(uint32_t formatId, uint32_t record[16])
{
    const uint32_t words[16] = {64, 0x40002, formatId, 1, 1, 0, 0, 5472, 2886, 1, 0, 16, 1, 0x20001, 1, 1};
    // Copies all 16 words (64 bytes), so the caller's array must hold 16.
    std::memcpy(record, words, sizeof words);
}

QImage JobTaskFileVideoCanonCRM::createImageDataAtFrameIndex(uint64_t frameIndex, QvError* error)
{
    // Failure is preset so each early return reports 278; success is set only at the end.
    QvErrorSet(error, kQvCanonFailed);
    uint32_t width = 0, height = 0;
    // Reading the dimensions checks that the header pack answers before any frame is read.
    if (fMovie == nullptr || dimensions(&width, &height) != 0)
        return {};
    // The frame of the asked index, so every thumbnail shows its own frame.
    if (frameIndex > UINT32_MAX)
        return {};
    // Overwrites the frame left by the previous call, or by the load.
    const uint32_t frameSize =
        CNUtilsReadCompressedFrame(fMovie, static_cast<uint32_t>(frameIndex), fFrame, kCanonMaxFrameSize);
    if (frameSize == 0)
        return {};
    // Updated only after a successful read, since developFrame decodes fFrame with this size.
    fFrameSize = frameSize;
    // 8-bit output at 3 bytes a pixel; a header pack of size 0 or less is passed as null.
    const DevelopLayout eightBits = {3, 8, 3, 1, fHeaderPackSize < 1 ? nullptr : fHeaderPack, fHeaderPackSize};
    const QImage image =
        developFrame(eightBits, [](const uint8_t* rgb, uint32_t, uint32_t width, uint32_t height, uint32_t) {
            // RGB to RGB and a skipped fourth byte.
            std::vector<uint8_t> rgbx(size_t{width} * height * 4);
            for (size_t i = 0, n = size_t{width} * height; i < n; ++i) {
                rgbx[4 * i] = rgb[3 * i];
                rgbx[4 * i + 1] = rgb[3 * i + 1];
                rgbx[4 * i + 2] = rgb[3 * i + 2];
            }
            // The row size given is width × 4, because rgbx has no padding; the developer's row
            // size is not used here.
            return QvImageFromRGBX8(rgbx.data(), rgbx.size(), width, height, size_t{width} * 4);
        });
    QvErrorSet(error, image.isNull() ? kQvCanonFailed : 0);
    return image;
}

// ---- Frames: copied, never generated ----

JobTaskFileVideoCanonRMF::~JobTaskFileVideoCanonRMF()
{
    unloadVideo();
}

QvError JobTaskFileVideoCanonRMF::loadVideo()
{
    CrmLibrary& library = CanonCurrentLibrary();
    void* frame = nullptr;
    if (library.CrmAllocate(&frame, kCanonMaxFrameSize, 1) != 0 || frame == nullptr)
        return kQvCanonFailed;
    // Stored at once, so unloadVideo frees it if a later step fails.
    fFrame = static_cast<uint8_t*>(frame);
    // The whole file is read into fFrame, and the format id and header size come from those bytes.
    // Later info calls read only the first fHeaderSize bytes.
    if (CNUtilsReadJobTaskFileVideoCanonRMF(source()->path().c_str(), fFrame, &fFrameSize) != 0 ||
        library.CrmGetFormatId(fFrame, static_cast<int32_t>(fFrameSize), &fFormatId) != 0 ||
        library.CrmGetImageInfo(fFormatId, fFrame, static_cast<int32_t>(fFrameSize), kCrmInfoHeaderSize,
                                &fHeaderSize) != 0)
        return kQvCanonFailed;
    return 0;
}

void JobTaskFileVideoCanonRMF::unloadVideo()
{
    releaseBuffers();
}

uint64_t JobTaskFileVideoCanonRMF::frameCount(QvError* error)
{
    QvErrorSet(error, 0);
    // A single frame reports 0 frames, with no error.
    return 0;
}

float JobTaskFileVideoCanonRMF::frameRate(QvError* error)
{
    uint32_t rate = 0;
    const bool read =
        fFrame != nullptr && CanonCurrentLibrary().CrmGetImageInfo(fFormatId, fFrame, static_cast<int32_t>(fHeaderSize),
                                                                   kCrmInfoFrameRateRmf, &rate) == 0;
    QvErrorSet(error, read ? 0 : kQvCanonFailed);
    return read ? static_cast<float>(rate) : 0.0f;
}

QvError JobTaskFileVideoCanonRMF::dimensions(uint32_t* width, uint32_t* height)
{
    // Answers 278 before a load has given a frame buffer.
    if (fFrame == nullptr)
        return kQvCanonFailed;
    return imageSize(fFrame, static_cast<int32_t>(fHeaderSize), width, height);
}

char* JobTaskFileVideoCanonRMF::camera(QvError* error)
{
    QvErrorSet(error, 0);
    // The frame's camera is its information 1, as the library numbers them.
    if (fFrame == nullptr)
        return QvClipCopyText("N/A");
    return cameraText(fFrame, static_cast<int32_t>(fHeaderSize), kCrmInfoWidth);
}

char* JobTaskFileVideoCanonRMF::timecode(uint64_t, QvError* error)
{
    QvErrorSet(error, 0);
    return QvClipCopyText("N/A");
}

QImage JobTaskFileVideoCanonRMF::createImageDataAtFrameIndex(uint64_t, QvError* error)
{
    QvErrorSet(error, kQvCanonFailed);
    uint32_t width = 0, height = 0;
    if (dimensions(&width, &height) != 0)
        return {};
    // 16-bit output at 6 bytes a pixel, matching the three big-endian channels that
    // QvImageFromRGB16BE reads; no header pack is passed.
    const DevelopLayout sixteenBits = {1, 16, 6, 18, nullptr, 0};
    const QImage image = developFrame(
        sixteenBits, [](const uint8_t* pixels, uint32_t size, uint32_t width, uint32_t height, uint32_t rowSize) {
            return QvImageFromRGB16BE(pixels, size, width, height, rowSize);
        });
    // A failed develop reports kQvCanonNoImage, unlike the 278 of a dimension failure.
    QvErrorSet(error, image.isNull() ? kQvCanonNoImage : 0);
    return image;
}
