// Canon clip tasks: without the maker's library (the product layer) every CRM clip ends with 278,
// one line per run and no metadata file; with a scripted layer, what the task hands the library
// and what it makes of the answers.

#include "clips/canon/CNUtils.h"
#include "clips/canon/JobTaskFileVideoCanon.h"
#include "clips/support/ClipTaskRun.h"
#include "clips/support/CrmBoxWriter.h"
#include "clips/vendor/canon/CrmSdk.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

namespace {

using namespace mavrel::test;

// Answers the information identifiers, records what it is given and "decodes" into one colour.
class ScriptedCrmLibrary final : public CrmLibrary
{
public:
    // Reporting available makes the task use this scripted layer instead of answering 278.
    bool isAvailable() const override { return true; }
    // The test sets this to make initCanonSupport fail, as in LibraryFailures.
    int CrmInitializeSDK() override { return initializeResult; }
    void CrmTerminateSDK() override { ++terminated; }
    // Every buffer handed out is kept in `live` until CrmDeallocate removes it, so an empty set
    // after unloadVideo shows each one was given back.
    int CrmAllocate(void** buffer, uint32_t size, int) override
    {
        *buffer = std::malloc(size);
        live.insert(*buffer);
        return 0;
    }
    int CrmDeallocate(void* buffer, int) override
    {
        live.erase(buffer);
        std::free(buffer);
        return 0;
    }
    // Copies each item's kind and bytes in call order for later comparison. It then answers a
    // 16-byte pack of 0x5A, reporting size 16 only when the capacity holds it.
    int CrmCreateHeaderPack(const CrmHeaderItem* items, int count, void* buffer, uint32_t capacity,
                            int32_t* size) override
    {
        for (int i = 0; i < count; ++i) {
            const auto* bytes = static_cast<const uint8_t*>(items[i].data);
            packItems.push_back({items[i].kind, crm::Bytes(bytes, bytes + items[i].size)});
        }
        std::memset(buffer, 0x5A, 16);
        *size = capacity >= 16 ? 16 : 0;
        return 0;
    }
    // The format id 0x7001 answered here is checked again in CrmGetImageInfo and appears in the
    // process arguments and both records.
    int CrmGetFormatId(const void*, int32_t, uint32_t* formatId) override
    {
        *formatId = 0x7001;
        return 0;
    }
    // Only ids in `failing` and unknown ids answer 5. The rate is written as 16 bits, width 64 and
    // height 36 as 32 bits. The camera text fills kCrmCameraTextSize bytes with no terminator, so
    // the task must bound its own copy.
    int CrmGetImageInfo(uint32_t formatId, const void*, int32_t size, uint32_t information, void* output) override
    {
        EXPECT_EQ(formatId, 0x7001u);
        EXPECT_EQ(size, 16);
        if (failing.count(information) != 0)
            return 5;
        switch (information) {
        case kCrmInfoFrameRate: {
            const uint16_t rate = 24;
            std::memcpy(output, &rate, 2);
            return 0;
        }
        case kCrmInfoWidth:
        case kCrmInfoHeight: {
            const uint32_t value = information == kCrmInfoWidth ? 64 : 36;
            std::memcpy(output, &value, 4);
            return 0;
        }
        case kCrmInfoCamera:
            std::memset(output, 'C', kCrmCameraTextSize); // no terminator
            return 0;
        default:
            return 5;
        }
    }
    // The five arguments are kept in order for the exact comparison in the test; the reference
    // handed back is the library object itself.
    int CrmCreateProcessRef(void** reference, uint32_t formatId, int first, int second, int output, int fourth) override
    {
        processArguments = {formatId, uint32_t(first), uint32_t(second), uint32_t(output), uint32_t(fourth)};
        *reference = this;
        return 0;
    }
    // The output is 32 by 18, so the decoded image is 32 wide whatever the clip's 64 x 36.
    int CrmGetOutImageSize(const uint32_t*, uint32_t* width, uint32_t* height, int, int) override
    {
        *width = 32;
        *height = 18;
        return 0;
    }
    // Keeps the sizes, the 20-word develop record, the 16-word output record and the frame bytes.
    // It fills every whole RGB triple of the output with (200, 100, 50) and reports the full size
    // as written.
    int CrmGetImage(void*, void* output, uint32_t outputSize, uint32_t* written, int bits, int channels,
                    uint32_t rowSize, int kind, const void* frame, uint32_t frameSize, const uint32_t* develop,
                    const uint32_t* outputRecord, const void* header, int32_t headerSize) override
    {
        imageArguments = {outputSize,     uint32_t(bits), uint32_t(channels),   rowSize,
                          uint32_t(kind), frameSize,      uint32_t(headerSize), header != nullptr ? 1u : 0u};
        developRecord.assign(develop, develop + 20);
        outputRecordWords.assign(outputRecord, outputRecord + 16);
        decodedFrame.assign(static_cast<const uint8_t*>(frame), static_cast<const uint8_t*>(frame) + frameSize);
        auto* rgb = static_cast<uint8_t*>(output);
        for (uint32_t i = 0; i + 2 < outputSize; i += 3) {
            rgb[i] = 200;
            rgb[i + 1] = 100;
            rgb[i + 2] = 50;
        }
        *written = outputSize;
        return 0;
    }
    int CrmReleaseProcessRef(void*) override { return 0; }

    int initializeResult = 0;
    int terminated = 0;
    std::set<uint32_t> failing;
    std::set<void*> live;
    std::vector<std::pair<uint32_t, crm::Bytes>> packItems;
    std::vector<uint32_t> processArguments, imageArguments, developRecord, outputRecordWords;
    crm::Bytes decodedFrame;
};

class CanonClip : public ::testing::Test
{
protected:
    CanonClip()
    {
        crm::Movie movie;
        // Four frames and four timed samples of differing sizes, so reading the wrong index or
        // size changes the bytes compared.
        movie.video.sampleSizes = {40, 48, 56, 64};
        movie.meta.sampleSizes = {8, 9, 10, 11};
        fWritten = crm::Write(movie);
        crm::Save(fFolder / "A001.CRM", fWritten.file);
    }

    // Builds the CRM task for the fixture's movie; construction must report no error.
    std::unique_ptr<JobTaskFileVideoCanonCRM> task()
    {
        QvError error = 0;
        auto made = std::make_unique<JobTaskFileVideoCanonCRM>(fFolder / "A001.CRM", nullptr, &error);
        EXPECT_EQ(error, 0);
        return made;
    }

    // The written file's bytes at a sample's offset and size, the yardstick for what the library
    // was handed.
    crm::Bytes fileBytes(uint64_t offset, uint64_t size) const
    {
        return crm::Bytes(fWritten.file.begin() + long(offset), fWritten.file.begin() + long(offset + size));
    }

    // The recording services are kept so tests can read back logged texts; fShell is built from
    // them.
    std::shared_ptr<RecordingShellServices> fServices = std::make_shared<RecordingShellServices>();
    ScopedShellServices fShell{fServices};
    ScopedTempDir fFolder;
    crm::Written fWritten;
};

TEST_F(CanonClip, WithoutTheLibraryEveryCrmEndsWith278AndOneLine)
{
    EXPECT_EQ(JobTaskFileVideoCanon::initCanonSupport(), 0) << "nothing to start";
    // Two clips, two failures, but the count below expects exactly one "Canon Cinema RAW Light"
    // line across both runs.
    for (int i = 0; i < 2; ++i) {
        auto clip = task();
        const ClipTaskRun run = RunClipTask(*clip, fFolder / "out");
        EXPECT_EQ(run.code, kQvCanonFailed);
        EXPECT_FALSE(run.metadataFileWritten);
    }
    size_t lines = 0;
    for (const std::string& text : fServices->loggedTexts())
        lines += text.find("Canon Cinema RAW Light") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1u);
    JobTaskFileVideoCanon::closeCanonSupport();
}

TEST_F(CanonClip, FramesAndLowerCaseNamesAreNoMovies)
{
    WriteFile(fFolder / "A001.RMF", "frame");
    QvError error = -1;
    std::unique_ptr<JobTaskFile> frame(
        JobTaskFileVideoCanon::createCanonFile((fFolder / "A001.RMF").c_str(), nullptr, &error));
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->isVideoFile());
    EXPECT_FALSE(frame->canReadMetaData());
    EXPECT_FALSE(frame->canCreateThumbnails());
    // Only upper-case .CRM and .RMF endings are taken. Other names answer null with error 0,
    // meaning "not a Canon file" rather than a failure.
    for (const char* name : {"x.crm", "x.rmf", "x.CRM.mov"}) {
        EXPECT_EQ(JobTaskFileVideoCanon::createCanonFile((fFolder / name).c_str(), nullptr, &error), nullptr) << name;
        EXPECT_EQ(error, 0);
    }
}

TEST_F(CanonClip, TheLibraryGetsTheHeaderPackAndTheRecords)
{
    ScriptedCrmLibrary library;
    // Installed before the task is made so the task uses the scripted layer; it is reset to null
    // at the end.
    CanonSetLibrary(&library);
    {
        auto clip = task();
        const ClipTaskRun run = RunClipTask(*clip, fFolder / "out");
        ASSERT_EQ(run.code, 0);
        EXPECT_EQ(run.metadata.at("kFrameRateKey"), "24.00");
        EXPECT_EQ(run.metadata.at("kDimensionKey"), "64 x 36");
        EXPECT_EQ(run.metadata.at("kCameraTypeKey"), std::string(72, 'C')) << "cut at 72 bytes, never over-read";
        EXPECT_EQ(run.metadata.at("kTimeCodeKey"), "N/A");
        EXPECT_EQ(run.metadata.at("kCodecNameKey"), "N/A");

        // The Canon box, the CRAW entry and timed-metadata sample 0, in that order, whole.
        ASSERT_EQ(library.packItems.size(), 3u);
        CNUtilsMovie* movie = nullptr;
        ASSERT_EQ(CNUtilsLoad(&movie, (fFolder / "A001.CRM").c_str()), 0u);
        crm::Bytes box(CNUtilsReadCanonMetadataBox(movie, nullptr, 0)), entry(CNUtilsReadCrawEntry(movie, nullptr, 0));
        CNUtilsReadCanonMetadataBox(movie, box.data(), uint32_t(box.size()));
        CNUtilsReadCrawEntry(movie, entry.data(), uint32_t(entry.size()));
        CNUtilsClose(movie);
        // Pack kinds 1, 2 and 0x10001 carry the Canon box, the CRAW entry and timed sample 0
        // exactly as CNUtils reads them from the file.
        EXPECT_EQ(library.packItems[0], std::make_pair(uint32_t(1), box));
        EXPECT_EQ(library.packItems[1], std::make_pair(uint32_t(2), entry));
        const auto [metaOffset, metaSize] = fWritten.samples[1][0];
        EXPECT_EQ(library.packItems[2], std::make_pair(uint32_t(0x10001), fileBytes(metaOffset, metaSize)));

        // The decode reads the frame of the index asked.
        ASSERT_EQ(clip->loadVideo(), 0);
        QvError error = -1;
        // Index 2 must make the library get the third frame, 56 bytes.
        const QImage image = clip->createImageDataAtFrameIndex(2, &error);
        EXPECT_EQ(error, 0);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), 32);
        EXPECT_EQ(image.pixelColor(5, 5), QColor(200, 100, 50));
        const auto [frameOffset, frameSize] = fWritten.samples[0][2];
        EXPECT_EQ(library.decodedFrame, fileBytes(frameOffset, frameSize));
        EXPECT_EQ(library.processArguments, (std::vector<uint32_t>{0x7001, 1, 0, 3, 3}));
        // The output size is 32*18*3 = 1728, with 8 bits, 3 channels and rows of 32*3 = 96 bytes.
        // The frame size is 56, the header is the 16-byte pack, and the final 1 means a non-null
        // header was passed.
        EXPECT_EQ(library.imageArguments, (std::vector<uint32_t>{32 * 18 * 3, 8, 3, 32 * 3, 1, frameSize, 16, 1}));
        // Both records are compared word for word with what the task builds, so any change to
        // their layout shows up here.
        EXPECT_EQ(library.developRecord, (std::vector<uint32_t>{80, 0x40001, 0x7001, 1, 0, 0, 0, 0,          0, 0,
                                                                1,  5,       0,      0, 0, 0, 0, 0x99999999, 1, 0}));
        EXPECT_EQ(library.outputRecordWords,
                  (std::vector<uint32_t>{64, 0x40002, 0x7001, 1, 1, 0, 0, 5472, 2886, 1, 0, 16, 1, 0x20001, 1, 1}));
        clip->unloadVideo();
        // unloadVideo must give back every buffer obtained through CrmAllocate.
        EXPECT_TRUE(library.live.empty()) << "every buffer given back";
    }
    CanonSetLibrary(nullptr);
}

TEST_F(CanonClip, LibraryFailures)
{
    ScriptedCrmLibrary library;
    CanonSetLibrary(&library);
    library.failing = {kCrmInfoFrameRate};
    auto clip = task();
    ASSERT_EQ(clip->loadVideo(), 0);
    QvError error = 0;
    // With the rate query failing, the task answers 0.0 and sets the error instead of reporting
    // whatever the output held.
    EXPECT_EQ(clip->frameRate(&error), 0.0f);
    EXPECT_EQ(error, kQvCanonFailed) << "a failed rate is never an unwritten number";
    clip->unloadVideo();
    library.failing = {kCrmInfoCamera};
    // A failed camera query only turns that field into "N/A", but a failed height fails the whole
    // run.
    EXPECT_EQ(RunClipTask(*clip, fFolder / "out").metadata.at("kCameraTypeKey"), "N/A");
    library.failing = {kCrmInfoHeight};
    EXPECT_EQ(RunClipTask(*clip, fFolder / "out").code, kQvCanonFailed);
    library.initializeResult = 3;
    EXPECT_EQ(JobTaskFileVideoCanon::initCanonSupport(), kQvCanonFailed);
    library.initializeResult = 0;
    EXPECT_EQ(JobTaskFileVideoCanon::initCanonSupport(), 0);
    JobTaskFileVideoCanon::closeCanonSupport();
    // Across a failed start, a good start and one close, terminate ran exactly once in all.
    EXPECT_EQ(library.terminated, 1);
    CanonSetLibrary(nullptr);
}

} // namespace
