// The fake clip that stands in for camera clips in the job center's tests: its metadata file must
// be what the packet reader and an independent reader (Python's plistlib) see, its thumbnails real
// 176 x 98 JPEG files (per file(1)) that never overwrite a file, and its archive frame what the job
// merges into the task's frame.

#include "foundation/CFUtilities.h"
#include "foundation/QvPacket.h"
#include "foundation/QvPacketPlist.h"
#include "platform/PlistTestSupport.h"
#include "support/FakeClip.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

bool Exists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// The eight texts of a metadata file through the packet reader, in frame order with their keys.
std::vector<std::pair<std::string, std::string>> ReadMetadata(const std::string& path)
{
    std::vector<std::pair<std::string, std::string>> texts;
    // The metadata file is loaded as a property-list dictionary, and the packet reader builds its
    // packet from that dictionary.
    const QvPlistValue dictionary = CreateCFDictionaryWithContentsOfFile(path.c_str());
    QvError error = 0;
    QvPacketRec* packet = QvPacketCreate(dictionary, &error);
    EXPECT_EQ(error, 0) << path;
    // If no packet is made, an empty list is returned, so the comparison in the caller fails
    // instead of reading through a null pointer.
    if (packet == nullptr)
        return texts;
    // The packet must hold exactly one frame: the metadata frame looked up by its key below.
    EXPECT_EQ(QvPacketGetCount(packet), 1u);
    QvFrameRec* frame = QvPacketGetFrameForKey(packet, kFakeClipMetadataFrameKey, &error);
    // A null frame ends the loop at once, so a missing frame gives an empty list rather than a
    // crash.
    for (uint32_t index = 0; frame != nullptr && index < QvFrameGetCount(frame); ++index) {
        QvPayloadRec* payload = QvFrameGetPayloadAtIndex(frame, index, &error);
        // Every payload must be a string. Its data is copied into a std::string here, before the
        // packet is destroyed below.
        EXPECT_EQ(payload->fDataType, kQvDataTypeString);
        texts.emplace_back(payload->fKey, static_cast<const char*>(QvPayloadGetData(payload, &error)));
    }
    QvPacketDestroyPacket(packet);
    return texts;
}

class FakeClipTest : public ::testing::Test
{
protected:
    // Each test writes into these two folders under the temporary folder, so a placeholder file is
    // put in each before any test runs.
    FakeClipTest()
    {
        WriteFile(fFolder / "metadata/.keep", "");
        WriteFile(fFolder / "thumbnails/.keep", "");
    }
    std::string metadataFolder() const { return fFolder / "metadata"; }
    std::string thumbnailFolder() const { return fFolder / "thumbnails"; }
    // This is where the clip's metadata file lands when it is generated into metadataFolder().
    std::string metadataPath(const FakeClip& clip) const { return metadataFolder() + "/" + clip.metadataFilename(); }

    ScopedTempDir fFolder;
};

} // namespace

TEST_F(FakeClipTest, MetadataFileIsReadBackByThePacketReaderAndPlistlib)
{
    FakeClipSettings settings;
    // The duration text drops the fraction: 3,602 s is 1 h 0 min 2 s, hence "01:00:02".
    settings.frameCount = 90061; // 3,602.44 s at 25 fps
    settings.frameRate = 25.0f;
    settings.width = 4096;
    settings.height = 2160;
    // An empty camera name is expected to come back as "N/A" under kCameraTypeKey.
    settings.camera = "";
    FakeClip clip("/media/CARD_A", "/media/CARD_A/CLIPS/A001C002.mavrelfake", settings);
    ASSERT_EQ(clip.uniqueID().size(), 32u);
    EXPECT_EQ(clip.metadataFilename(), clip.uniqueID() + ".plist");
    // An empty template is passed, and generation must return 0.
    ASSERT_EQ(clip.generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), {}), 0);

    // These are the eight key/text pairs in the order the packet reader returns them from the
    // frame.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"kFrameRateKey", "25.00"},          {"kTimeCodeKey", "01:00:00:00"}, {"kCameraTypeKey", "N/A"},
        {"kDimensionKey", "4096 x 2160"},    {"kDurationKey", "01:00:02"},    {"kCodecNameKey", "Fake RAW"},
        {"kSourcePathKey", "/media/CARD_A"}, {"kUUIDKey", clip.uniqueID()}};
    EXPECT_EQ(ReadMetadata(metadataPath(clip)), expected);

    // The packet-reader checks above have already run, so skipping here only drops the plistlib
    // cross-check.
    if (!ToolExists(kPython))
        GTEST_SKIP() << "python3 is not installed";
    // The script requires the metadata frame key to be the only top-level key. It also requires
    // each payload to have DataType 2 and no list, and it prints "Key=Data" per payload in file
    // order.
    const CommandResult python = RunCommand({kPython, "-c",
                                             "import plistlib, sys\n"
                                             "top = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                             "assert list(top) == ['kVideoInfomationFrameType'], list(top)\n"
                                             "for p in top['kVideoInfomationFrameType']:\n"
                                             "    assert p['DataType'] == 2 and 'List' not in p, p\n"
                                             "    print(p['Key'] + '=' + p['Data'])\n",
                                             metadataPath(clip)});
    ASSERT_EQ(python.exitCode, 0) << python.output;
    // The expected Python output is built from the same pairs, so key order counts as well as
    // content.
    std::string lines;
    for (const auto& [key, text] : expected)
        lines += key + "=" + text + "\n";
    EXPECT_EQ(python.output, lines);
}

TEST(FakeClipFrames, ThumbnailFramesFollowTheClipsSelection)
{
    struct Case
    {
        uint64_t frameCount;
        float frameRate;
        uint64_t count;
        bool firstFrame;
        std::vector<uint64_t> frames;
    };
    // In the expected lists the first thumbnail falls one second in (frame 24 at 24 fps), or at
    // frame 0 when firstFrame is set. The rest are spread evenly, and the last is the final frame.
    // For example, 24 + 72k gives 24, 96, 168, and then 240 becomes 239. Clips shorter than a
    // second start at 0, and clips with fewer frames than thumbnails asked get one per frame.
    const Case cases[] = {
        {240, 24.0f, 4, false, {24, 96, 168, 239}},
        {240, 24.0f, 1, false, {24}},
        {240, 23.976f, 4, true, {0, 80, 160, 239}},
        {20, 24.0f, 1, false, {0}}, // shorter than a second and four frames
        {3, 24.0f, 1, false, {0}},
        {2, 24.0f, 4, false, {0, 1}},
        {1, 24.0f, 4, false, {0}},
        {0, 24.0f, 4, false, {}},
    };
    for (const Case& test : cases)
        EXPECT_EQ(FakeClip::ThumbnailFrames(test.frameCount, test.frameRate, test.count, test.firstFrame), test.frames)
            << test.frameCount << " frames, " << test.count << " thumbnails";
}

TEST_F(FakeClipTest, ThumbnailsAreJpegFilesAndTheArchiveFrameListsThem)
{
    struct Case
    {
        // Going by the cases, the second field sets the number of thumbnails (2 gives four, 1
        // gives one, 0 none). A first field of 2 gives none at all.
        FakeClipTemplate settings;
        std::vector<uint64_t> frames;
    };
    const Case cases[] = {
        {{1, 2, false}, {24, 96, 168, 239}},
        {{1, 1, false}, {24}},
        {{1, 0, false}, {}}, // no thumbnails asked
        {{2, 2, false}, {}}, // not a PDF report
    };
    for (const Case& test : cases) {
        FakeClip clip("/media/CARD_A", "/media/CARD_A/A001C003.mavrelfake");
        ASSERT_EQ(clip.generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), test.settings), 0);
        EXPECT_TRUE(Exists(metadataPath(clip)));
        const std::vector<std::string> paths = clip.thumbnailPaths();
        std::vector<std::string> expected;
        // A thumbnail name is the clip's stem, "_", the unique ID, "_", the frame number and
        // ".jpeg". For example, frame 24 gives A001C003_<id>_24.jpeg.
        for (uint64_t frame : test.frames)
            expected.push_back(thumbnailFolder() + "/A001C003_" + clip.uniqueID() + "_" + std::to_string(frame) +
                               ".jpeg");
        EXPECT_EQ(paths, expected);
        for (const std::string& path : paths) {
            // file(1) must call each thumbnail a JPEG of 176 by 98 pixels.
            const CommandResult described = RunCommand({"/usr/bin/file", "-b", path});
            EXPECT_NE(described.output.find("JPEG image data"), std::string::npos) << described.output;
            EXPECT_NE(described.output.find("176x98"), std::string::npos) << described.output;
        }

        // The error starts at -1, so the check below proves createQvFrameRec set it to 0.
        QvError error = -1;
        QvFrameRec* frame = clip.createQvFrameRec(&error);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(error, 0);
        EXPECT_STREQ(frame->fKey, "TODO_ThisFrameHasToBeMerged");
        // The metadata filename payload is always present. The thumbnail list is added only when
        // there are thumbnails, giving 1 or 2 payloads.
        EXPECT_EQ(QvFrameGetCount(frame), paths.empty() ? 1u : 2u);
        QvPayloadRec* list = QvFrameGetPayloadForKey(frame, "kThumbnailListKey", &error);
        EXPECT_EQ(list != nullptr, !paths.empty());
        if (list != nullptr) {
            // The list payload is of choice type and holds strings, which must be the thumbnail
            // paths in the same order.
            EXPECT_EQ(list->fDataType, kQvDataTypeChoice);
            QvListRec* names = QvPayloadGetList(list, &error);
            ASSERT_NE(names, nullptr);
            EXPECT_EQ(names->fKind, kQvDataTypeString);
            std::vector<std::string> listed;
            for (uint32_t index = 0; index < QvListGetSize(names); ++index)
                listed.emplace_back(static_cast<const char*>(QvListGetDataAtIndex(names, index, &error)));
            EXPECT_EQ(listed, paths);
        }
        EXPECT_STREQ(static_cast<const char*>(QvFrameGetPayloadDataForKey(frame, "kMetadataFilenameKey", &error)),
                     clip.metadataFilename().c_str());
        // The frame returned by createQvFrameRec is destroyed by the caller.
        QvFrameDestroyFrame(frame);
    }
}

TEST_F(FakeClipTest, TakenThumbnailNameGetsAFreeOne)
{
    FakeClip clip("/media/CARD_A", "/media/CARD_A/A001C004.mavrelfake");
    // A foreign file already sits under the name frame 24's thumbnail would get.
    const std::string taken = thumbnailFolder() + "/A001C004_" + clip.uniqueID() + "_24.jpeg";
    WriteFile(taken, "someone else's file");
    ASSERT_EQ(clip.generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), {1, 1, false}), 0);
    // The generator takes the next free name by adding "_1" before the extension, and it leaves
    // the existing file's content untouched.
    EXPECT_EQ(clip.thumbnailPaths(),
              std::vector<std::string>{thumbnailFolder() + "/A001C004_" + clip.uniqueID() + "_24_1.jpeg"});
    EXPECT_EQ(ReadFile(taken), "someone else's file");
}

TEST_F(FakeClipTest, InjectedFailuresGiveTheirCodes)
{
    struct Case
    {
        const char* name;
        FakeClipSettings settings;
        bool metadataFolderMissing;
        QvError code;
        bool metadataWritten;
        const char* timecode;
        size_t thumbnails;
    };
    FakeClipSettings openFails;
    openFails.openError = 5;
    FakeClipSettings timecodeUnreadable;
    timecodeUnreadable.timecodeUnreadable = true;
    FakeClipSettings metadataFails;
    metadataFails.metadataFileFails = true;
    FakeClipSettings noFrames;
    noFrames.frameCount = 0;
    // Expected per case: an open error passes its own code (5) through with nothing written. An
    // unreadable time code still gives a metadata file with "N/A" and four thumbnails. A failing
    // or missing metadata folder gives 128 and no file. No frames gives 263 with metadata but no
    // thumbnails.
    const Case cases[] = {
        {"opening fails", openFails, false, 5, false, nullptr, 0},
        {"time code unreadable", timecodeUnreadable, false, 0, true, "N/A", 4},
        {"metadata file fails", metadataFails, false, 128, false, nullptr, 0},
        {"metadata folder missing", {}, true, 128, false, nullptr, 0},
        {"no frames", noFrames, false, 263, true, "01:00:00:00", 0},
    };
    for (const Case& test : cases) {
        FakeClip clip("/media/CARD_A", "/media/CARD_A/A001C005.mavrelfake", test.settings);
        // The "absent" folder is never created under the temporary folder.
        const std::string folder = test.metadataFolderMissing ? fFolder / "absent" : metadataFolder();
        EXPECT_EQ(clip.generateMetaDataAndThumbnails(folder, thumbnailFolder(), {1, 2, false}), test.code) << test.name;
        EXPECT_EQ(Exists(folder + "/" + clip.metadataFilename()), test.metadataWritten) << test.name;
        if (test.metadataWritten) {
            // Entry 1 of the frame's texts is kTimeCodeKey.
            EXPECT_EQ(ReadMetadata(metadataPath(clip)).at(1).second, test.timecode) << test.name;
        }
        // Even on failure, thumbnailPaths() must list only what was written, which here is none.
        EXPECT_EQ(clip.thumbnailPaths().size(), test.thumbnails) << test.name;
    }
}

TEST_F(FakeClipTest, GroupedClipGeneratesOnceWithOneSourcePath)
{
    FakeClip clip("/media/CARD_B", "/media/CARD_B/A002/A002C001.000001.mavrelfake");
    // The two later files join the first one's clip, so the clip spans three files.
    clip.addFile("/media/CARD_B/A002/A002C001.000002.mavrelfake");
    clip.addFile("/media/CARD_B/A002/A002C001.000003.mavrelfake");
    EXPECT_EQ(clip.files().size(), 3u);
    for (const std::string& file : clip.files())
        EXPECT_TRUE(FakeClip::IsFakeClipPath(file)) << file;
    // The upper-case variant of the name is not taken as a fake clip path.
    EXPECT_FALSE(FakeClip::IsFakeClipPath("/media/CARD_B/A002/A002C001.MAVRELFAKE"));

    EXPECT_TRUE(clip.canReadMetaData());
    ASSERT_EQ(clip.generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), {}), 0);
    // After one generation the clip reports it can no longer read metadata, so a grouped clip is
    // generated once.
    EXPECT_FALSE(clip.canReadMetaData());
    // Entry 6 is kSourcePathKey, which holds the card root given to the constructor rather than
    // any of the three files.
    EXPECT_EQ(ReadMetadata(metadataPath(clip)).at(6),
              (std::pair<std::string, std::string>("kSourcePathKey", "/media/CARD_B")));
}
