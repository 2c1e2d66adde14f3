// The clip task base driven by the scripted fake format: which frames become thumbnails, the
// metadata file as independent readers see it, the JPEG files and the archive frame, and every
// failure ending with its code and nothing half-written left behind.

#include "clips/JobTaskFileVideo.h"
#include "clips/support/LargestAllocation.h"
#include "foundation/QvPacket.h"
#include "jobcenter/archive/ArchivedRecords.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/engine/StandaloneEngineContext.h"
#include "jobcenter/volumes/VolumeMonitor.h"
#include "platform/PlistTestSupport.h"
#include "support/FakeClip.h"
#include "support/FakeClipTask.h"
#include "support/MountNamespace.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace mavrel::test;

namespace {

bool Exists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

QvTemplateRec Template(int32_t reportFormat, int32_t thumbnailOption, bool firstFrame = false)
{
    QvTemplateRec record;
    record.reportFormat = reportFormat;
    record.thumbnailOption = thumbnailOption;
    record.thumbnailForFirstFrame = firstFrame;
    return record;
}

FakeClipSettings SmallClip(uint64_t frameCount = 240, float frameRate = 24.0f)
{
    FakeClipSettings settings;
    settings.frameCount = frameCount;
    settings.frameRate = frameRate;
    settings.width = 64;
    settings.height = 36;
    return settings;
}

// The file names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    const auto listed = RunShell("ls -A '" + folder + "'");
    if (!listed || listed->empty())
        return names;
    size_t start = 0;
    while (start <= listed->size()) {
        const size_t end = listed->find('\n', start);
        names.push_back(listed->substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return names;
}

// Python's plistlib reads the metadata file: one key, eight payloads of exactly Key, DataType 2
// and Data; prints "Key=Data" lines.
std::string PlistlibLines(const std::string& path)
{
    const CommandResult python = RunCommand({kPython, "-c",
                                             "import plistlib, sys\n"
                                             "top = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                             "assert list(top) == ['kVideoInfomationFrameType'], list(top)\n"
                                             "for p in top['kVideoInfomationFrameType']:\n"
                                             "    assert sorted(p) == ['Data', 'DataType', 'Key'], p\n"
                                             "    assert p['DataType'] == 2, p\n"
                                             "    print(p['Key'] + '=' + p['Data'])\n",
                                             path});
    EXPECT_EQ(python.exitCode, 0) << python.output;
    return python.output;
}

std::string ExpectedLines(const std::vector<std::string>& texts)
{
    std::string lines;
    for (size_t index = 0; index < texts.size(); ++index)
        lines += std::string(kQvVideoInformationKeys[index]) + "=" + texts[index] + "\n";
    return lines;
}

class ClipTaskBaseTest : public ::testing::Test
{
protected:
    ClipTaskBaseTest()
        : fServices(std::make_shared<RecordingShellServices>()), fShell(fServices), fMonitor(&fMonitorError),
          fJob("CLIPS", QvSettingsRec{}, QvTemplateRec{}, &fMonitor)
    {
        WriteFile(fFolder / "card/A001C001.mavrelfake", "clip bytes");
        WriteFile(fFolder / "metadata/.keep", "");
        WriteFile(fFolder / "thumbnails/.keep", "");
        unlink((fFolder / "metadata/.keep").c_str());
        unlink((fFolder / "thumbnails/.keep").c_str());
    }

    std::unique_ptr<FakeClipTask> makeTask(const FakeClipSettings& settings, FakeClipScript script = {},
                                           const std::string& name = "A001C001.mavrelfake")
    {
        const std::string path = fFolder / ("card/" + name);
        if (!Exists(path))
            WriteFile(path, "clip bytes");
        QvError error = kQvNoError;
        auto task = std::make_unique<FakeClipTask>(path, &fJob, &error, settings, script);
        EXPECT_EQ(error, 0);
        return task;
    }

    std::string metadataFolder() const { return fFolder / "metadata"; }
    std::string thumbnailFolder() const { return fFolder / "thumbnails"; }
    std::string metadataPath(const JobTaskFileVideo& task) const
    {
        return metadataFolder() + "/" + task.metadataFilename();
    }
    std::string thumbnailPath(const JobTaskFileVideo& task, uint64_t frame, const std::string& suffix = "") const
    {
        return thumbnailFolder() + "/A001C001_" + task.uuid() + "_" + std::to_string(frame) + suffix + ".jpeg";
    }

    // The lines the tasks wrote through their job.
    std::vector<std::string> jobLines() const { return fServices->loggedTexts(); }

    std::shared_ptr<RecordingShellServices> fServices;
    ScopedShellServices fShell;
    ScopedTempDir fFolder;
    QvError fMonitorError = kQvNoError;
    VolumeMonitor fMonitor;
    StandaloneEngineContext fJob;
};

} // namespace

// The frames asked of the format, the count the caller gets back, and the code.
TEST_F(ClipTaskBaseTest, FrameChoice)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        uint64_t frameCount;
        float rate;
        int32_t option; // 1: one thumbnail, 2: four
        bool firstFrame;
        std::vector<uint64_t> asked;
        QvError code;
    };
    const Case cases[] = {
        {240, 24.0f, 2, false, {24, 96, 168, 239}, 0},
        {240, 24.0f, 1, false, {24}, 0},
        {20, 24.0f, 1, false, {0}, 0}, // shorter than a second and four frames
        {3, 24.0f, 1, false, {0}, 0},
        {2, 24.0f, 2, false, {0, 1}, 0},
        {1, 24.0f, 2, false, {0}, 0},
        {240, 24.0f, 2, true, {0, 80, 160, 239}, 0},
        {240, 23.976f, 2, false, {23, 95, 167, 239}, 0},
        // A rate that is no finite positive number counts as 0.
        {240, nan, 2, false, {0, 80, 160, 239}, 0},
        {240, -1.0f, 2, false, {0, 80, 160, 239}, 0},
        {240, infinity, 2, false, {0, 80, 160, 239}, 0},
        {240, 3.0e38f, 1, false, {0}, 0},
        {0, 24.0f, 2, false, {}, 263},
    };
    for (const Case& test : cases) {
        auto task = makeTask(SmallClip(test.frameCount, test.rate));
        const QvTemplateRec record = Template(1, test.option, test.firstFrame);
        EXPECT_EQ(task->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &record), test.code)
            << test.frameCount << " frames at " << test.rate;
        EXPECT_EQ(task->framesAsked(), test.asked) << test.frameCount << " frames at " << test.rate;
        EXPECT_EQ(task->copyThumbnailArray().size(), test.asked.size()) << test.frameCount << " frames";
    }

    // The caller's count shrinks to the frame count; no count or 0 is refused.
    auto task = makeTask(SmallClip(2));
    uint64_t count = 4;
    QvError error = -1;
    EXPECT_EQ(task->processImagesToFolderPath(thumbnailFolder(), &count, false, &error).size(), 2u);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(count, 2u);
    count = 0;
    EXPECT_TRUE(task->processImagesToFolderPath(thumbnailFolder(), &count, false, &error).empty());
    EXPECT_EQ(error, 254);
    EXPECT_TRUE(task->processImagesToFolderPath(thumbnailFolder(), nullptr, false, &error).empty());
    EXPECT_EQ(error, 254);
}

TEST_F(ClipTaskBaseTest, MetadataFileAsIndependentReadersSeeIt)
{
    ASSERT_TRUE(ToolExists(kPython) && ToolExists(kPlistutil));
    FakeClipSettings settings = SmallClip(240, 24.0f);
    settings.codec = "avc1";
    settings.camera = "";
    settings.timecode = "01:00:00.00";
    auto task = makeTask(settings);
    ASSERT_EQ(task->metadataFilename(), task->uuid() + ".plist");
    ASSERT_EQ(task->uuid().size(), 32u);
    const QvTemplateRec txt = Template(2, 2);
    ASSERT_EQ(task->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &txt), 0);
    EXPECT_EQ(Names(metadataFolder()), std::vector<std::string>{task->metadataFilename()});
    EXPECT_TRUE(Names(thumbnailFolder()).empty()); // not a PDF report
    const std::vector<std::string> texts = {"24.00", "01:00:00.00",          "N/A",       "64 x 36", "00:00:10",
                                            "avc1",  task->source()->path(), task->uuid()};
    EXPECT_EQ(PlistlibLines(metadataPath(*task)), ExpectedLines(texts));
    // plistutil reads it too (to binary and back): the eight texts in the file's order.
    const std::string binary = fFolder / "metadata.bplist";
    const std::string back = fFolder / "metadata.xml";
    ASSERT_EQ(RunCommand({kPlistutil, "-i", metadataPath(*task), "-o", binary}).exitCode, 0);
    ASSERT_EQ(RunCommand({kPlistutil, "-i", binary, "-o", back}).exitCode, 0);
    const std::string xml = ReadFile(back);
    size_t position = xml.find("<key>kVideoInfomationFrameType</key>");
    EXPECT_NE(position, std::string::npos) << xml;
    for (size_t index = 0; index < texts.size() && position != std::string::npos; ++index) {
        position = xml.find("<string>" + texts[index] + "</string>", position);
        EXPECT_NE(position, std::string::npos) << texts[index];
    }

    // The job-center tests' fake writes the product's form from the same settings.
    FakeClip clip(task->source()->path(), task->source()->path(), settings);
    ASSERT_EQ(clip.generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), {2, 2, false}), 0);
    std::vector<std::string> fakeTexts = texts;
    fakeTexts[7] = clip.uniqueID();
    EXPECT_EQ(PlistlibLines(metadataFolder() + "/" + clip.metadataFilename()), ExpectedLines(fakeTexts));
    EXPECT_EQ(clip.metadataFilename(), clip.uniqueID() + ".plist");
}

TEST_F(ClipTaskBaseTest, MetadataFailuresLeaveNoFile)
{
    struct Case
    {
        const char* name;
        FakeClipSettings settings;
        FakeClipScript script;
        bool folderMissing;
        QvError code;
        bool written;
        const char* timecode;
    };
    FakeClipSettings openFails = SmallClip();
    openFails.openError = 180;
    FakeClipSettings timecodeUnreadable = SmallClip();
    timecodeUnreadable.timecodeUnreadable = true;
    FakeClipSettings noRate = SmallClip(240, 0.0f);
    const Case cases[] = {
        {"opening fails", openFails, {}, false, 180, false, nullptr},
        {"time code unreadable", timecodeUnreadable, {}, false, 0, true, "N/A"},
        {"camera fails", SmallClip(), {233, false, UINT64_MAX}, false, 233, false, nullptr},
        // The file system's refusal keeps the code of the file creation.
        {"metadata folder missing", SmallClip(), {}, true, 167, false, nullptr},
        {"rate 0", noRate, {}, false, 0, true, "01:00:00:00"},
    };
    for (const Case& test : cases) {
        auto task = makeTask(test.settings, test.script);
        const std::string folder = test.folderMissing ? fFolder / "absent" : metadataFolder();
        const QvTemplateRec txt = Template(2, 2);
        EXPECT_EQ(task->generateMetaDataAndThumbnails(folder, thumbnailFolder(), &txt), test.code) << test.name;
        EXPECT_EQ(Exists(folder + "/" + task->metadataFilename()), test.written) << test.name;
        // The clip is closed after every generation, also after a failed opening.
        EXPECT_EQ(task->loads(), 1) << test.name;
        EXPECT_EQ(task->unloads(), 1) << test.name;
        if (test.written) {
            EXPECT_NE(PlistlibLines(metadataPath(*task)).find(std::string("kTimeCodeKey=") + test.timecode + "\n"),
                      std::string::npos)
                << test.name;
        }
        QvMetaDataRecV2* none = nullptr;
        EXPECT_EQ(task->generateMetaData(none), 244);
    }
}

// A rate whose text memory cannot hold is 230, never an exception out of the generation.
TEST_F(ClipTaskBaseTest, RateTextWithoutMemory)
{
    auto task = makeTask(SmallClip(240, 1.0e13f)); // a text too long to be kept in place
    QvError code = -1;
    std::string text = "unchanged";
    {
        RefusedAllocations refused;
        text = task->frameRateString(&code);
    }
    EXPECT_EQ(code, 230);
    EXPECT_TRUE(text.empty());
}

TEST_F(ClipTaskBaseTest, LongSourcePathIsStoredWhole)
{
    // 2,000 bytes of path below the temporary folder, in components the file system accepts.
    std::string name = "card";
    while ((fFolder / name).size() < 1900)
        name += "/" + std::string(200, 'd');
    const std::string relative = name.substr(5) + "/A001C001.mavrelfake";
    auto task = makeTask(SmallClip(), {}, relative);
    ASSERT_GT(task->source()->path().size(), 2000u);
    const QvTemplateRec txt = Template(2, 0);
    ASSERT_EQ(task->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &txt), 0);
    EXPECT_NE(PlistlibLines(metadataPath(*task)).find("kSourcePathKey=" + task->source()->path() + "\n"),
              std::string::npos);
}

// The JPEG files per file(1), their names, and the archive frame listing exactly them.
TEST_F(ClipTaskBaseTest, ThumbnailsAndTheArchiveFrame)
{
    struct Case
    {
        const char* name;
        QvTemplateRec record;
        std::vector<uint64_t> frames;
    };
    const Case cases[] = {
        {"PDF, four", Template(1, 2), {24, 96, 168, 239}},
        {"PDF, one", Template(1, 1), {24}},
        {"PDF, none asked", Template(1, 0), {}},
        {"PDF, unknown option", Template(1, 7), {}},
        {"TXT", Template(2, 2), {}},
        {"no report", Template(0, 2), {}},
    };
    for (const Case& test : cases) {
        auto task = makeTask(SmallClip());
        // Thumbnails not asked for are no failure.
        ASSERT_EQ(task->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &test.record), 0)
            << test.name;
        std::vector<std::string> expected;
        for (uint64_t frame : test.frames)
            expected.push_back(thumbnailPath(*task, frame));
        const std::vector<std::string> paths = task->copyThumbnailArray();
        EXPECT_EQ(paths, expected) << test.name;
        for (size_t index = 0; index < paths.size(); ++index) {
            const CommandResult described = RunCommand({"/usr/bin/file", "-b", paths[index]});
            EXPECT_NE(described.output.find("JPEG image data"), std::string::npos) << described.output;
            EXPECT_NE(described.output.find("176x98"), std::string::npos) << described.output;
            // The picture is the frame asked for.
            const QImage image(QString::fromStdString(paths[index]));
            const QColor expectedColour = FakeClipFrameColour(test.frames[index]);
            const QColor centre = image.pixelColor(88, 49);
            EXPECT_LE(std::abs(centre.red() - expectedColour.red()), 8) << paths[index];
            EXPECT_LE(std::abs(centre.green() - expectedColour.green()), 8) << paths[index];
            EXPECT_LE(std::abs(centre.blue() - expectedColour.blue()), 8) << paths[index];
        }

        QvError error = -1;
        QvFrameOwner frame(task->createQvFrameRec(&error));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(error, 0);
        EXPECT_STREQ(frame->fKey, "TODO_ThisFrameHasToBeMerged");
        EXPECT_EQ(QvFrameGetCount(frame.get()), paths.empty() ? 1u : 2u) << test.name;
        QvPayloadRec* list = QvFrameGetPayloadForKey(frame.get(), "kThumbnailListKey", &error);
        EXPECT_EQ(list != nullptr, !paths.empty()) << test.name;
        if (list != nullptr) {
            EXPECT_EQ(list->fDataType, kQvDataTypeChoice);
            QvListRec* names = QvPayloadGetList(list, &error);
            ASSERT_NE(names, nullptr);
            EXPECT_EQ(names->fKind, kQvDataTypeString);
            std::vector<std::string> listed;
            for (uint32_t index = 0; index < QvListGetSize(names); ++index)
                listed.emplace_back(static_cast<const char*>(QvListGetDataAtIndex(names, index, &error)));
            EXPECT_EQ(listed, paths);
        }
        EXPECT_STREQ(static_cast<const char*>(QvFrameGetPayloadDataForKey(frame.get(), "kMetadataFilenameKey", &error)),
                     task->metadataFilename().c_str());
    }
    // Nothing failed, so no line says so (a PDF without pictures included).
    EXPECT_EQ(jobLines(), std::vector<std::string>{});
}

TEST_F(ClipTaskBaseTest, TakenThumbnailNamesGetFreeOnes)
{
    auto task = makeTask(SmallClip());
    WriteFile(thumbnailPath(*task, 24), "someone else's file");
    WriteFile(thumbnailPath(*task, 24, "_1"), "another one");
    const QvTemplateRec record = Template(1, 1);
    ASSERT_EQ(task->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &record), 0);
    EXPECT_EQ(task->copyThumbnailArray(), std::vector<std::string>{thumbnailPath(*task, 24, "_2")});
    EXPECT_EQ(ReadFile(thumbnailPath(*task, 24)), "someone else's file");

    // Every free name taken: the generation ends with the free-name search's code.
    auto crowded = makeTask(SmallClip());
    WriteFile(thumbnailPath(*crowded, 24), "");
    for (int index = 1; index <= 9999; ++index)
        WriteFile(thumbnailPath(*crowded, 24, "_" + std::to_string(index)), "");
    EXPECT_EQ(crowded->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &record), 51);
    EXPECT_TRUE(crowded->copyThumbnailArray().empty());
    EXPECT_TRUE(Exists(metadataPath(*crowded))); // the metadata is complete all the same
}

// Clip names as long as a file name may be: each thumbnail's name keeps the identifier and the
// frame whole and shortens the clip's name (never inside a UTF-8 character), also when a free name
// is taken for it.
TEST_F(ClipTaskBaseTest, LongClipNamesGetShortenedThumbnailNames)
{
    std::string accented;
    while (accented.size() < 244)
        accented += "\xc3\xa9";
    for (const std::string& base : {std::string(244, 'A'), accented}) {
        auto task = makeTask(SmallClip(), {}, base + ".mavrelfake");
        const QvTemplateRec record = Template(1, 2);
        for (int round = 0; round < 2; ++round) { // the second round takes free names
            ASSERT_EQ(task->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &record), 0);
            const std::vector<std::string> paths = task->copyThumbnailArray();
            ASSERT_EQ(paths.size(), 4u);
            for (const std::string& path : paths) {
                const std::string name = path.substr(thumbnailFolder().size() + 1);
                EXPECT_LE(name.size(), 255u) << name;
                const size_t identifier = name.find("_" + task->uuid() + "_");
                ASSERT_NE(identifier, std::string::npos) << name;
                EXPECT_GT(identifier, 100u) << name;
                EXPECT_EQ(name.substr(0, identifier), base.substr(0, identifier));
                EXPECT_NE(static_cast<unsigned char>(base[identifier]) & 0xC0, 0x80) << "cut inside a character";
                EXPECT_TRUE(Exists(path));
            }
        }
    }
}

TEST_F(ClipTaskBaseTest, ThumbnailFailuresRecordNothing)
{
    // A format that answers no image without a code.
    auto task = makeTask(SmallClip(), {0, true, UINT64_MAX});
    const QvTemplateRec record = Template(1, 2);
    EXPECT_EQ(task->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &record), 257);
    EXPECT_TRUE(task->copyThumbnailArray().empty());
    EXPECT_TRUE(Names(thumbnailFolder()).empty());
    EXPECT_TRUE(Exists(metadataPath(*task)));

    // The third of four fails: the two written before it are not left behind either.
    auto third = makeTask(SmallClip(), {0, false, 168});
    EXPECT_EQ(third->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &record), 257);
    EXPECT_EQ(third->framesAsked(), (std::vector<uint64_t>{24, 96, 168}));
    EXPECT_TRUE(third->copyThumbnailArray().empty());
    EXPECT_TRUE(Names(thumbnailFolder()).empty());

    // A thumbnail folder that cannot take files (here: it is a file).
    WriteFile(fFolder / "not-a-folder", "");
    auto blocked = makeTask(SmallClip());
    EXPECT_EQ(blocked->generateMetaDataAndThumbnails(metadataFolder(), fFolder / "not-a-folder", &record), 231);
    EXPECT_TRUE(blocked->copyThumbnailArray().empty());
    QvError error = -1;
    QvFrameOwner frame(blocked->createQvFrameRec(&error));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(QvFrameGetPayloadForKey(frame.get(), "kThumbnailListKey", &error), nullptr);

    // Each failed thumbnail step is named in the job's log once, with the clip's path.
    const std::string line = "(Job ID: CLIPS) Could not generate thumbnail for " + task->source()->path();
    EXPECT_EQ(jobLines(), (std::vector<std::string>{line, line, line}));
}

// The task page reads a clip's row (its archive frame) once a second while the clip's frames are
// decoded: the read answers at once with what the last finished generation made. Each frame read
// of the clip here waits at a gate until the row has been read.
using ClipRowReadConcurrency = ClipTaskBaseTest;
TEST_F(ClipRowReadConcurrency, ARowReadDuringASlowGenerationReturnsAtOnce)
{
    ReadGate gate;
    FakeClipScript script;
    script.frameGate = &gate;
    auto task = makeTask(SmallClip(), script);
    const QvTemplateRec pdf = Template(1, 2);
    QvError generated = -1;
    std::atomic<bool> finished{false};
    std::thread generation([&] {
        generated = task->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &pdf);
        finished = true;
    });
    while (task->framesAsked().empty() && !finished)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto row = std::async(std::launch::async, [&] {
        QvError error = -1;
        QvFrameOwner frame(task->createQvFrameRec(&error));
        return frame != nullptr && error == 0 &&
               QvFrameGetPayloadForKey(frame.get(), "kThumbnailListKey", &error) == nullptr;
    });
    // Far longer than any read takes: a read that waits for the generation never gets there.
    const bool answered = row.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    gate.open();
    generation.join();
    EXPECT_TRUE(answered) << "the row read waited for the generation";
    EXPECT_TRUE(row.get()) << "a row read during the generation lists no thumbnail yet";
    EXPECT_EQ(generated, 0);
    EXPECT_EQ(task->copyThumbnailArray().size(), 4u);
}

// Folders the clip cannot write to: a read-only metadata folder, a read-only thumbnail folder and a
// full one. Root writes through permissions, so the file systems are mounted read-only or small.
TEST(ClipTaskBaseMount, ReadOnlyAndFullFoldersLeaveNothingBehind)
{
    ScopedShellServices shell(std::make_shared<RecordingShellServices>());
    ScopedTempDir folder;
    WriteFile(folder / "card/A001C001.mavrelfake", "clip bytes");
    const std::string clipPath = folder / "card/A001C001.mavrelfake";
    const auto body = [&](std::string& message) {
        const std::string readOnly = folder / "read-only";
        const std::string full = folder / "full";
        const std::string metadata = folder / "metadata";
        if (!MountTmpfs(readOnly, "1m", message) || !MountTmpfs(full, "1m", message))
            return false;
        if (mount(nullptr, readOnly.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            message = "cannot remount read-only";
            return false;
        }
        // Fill the small file system to its last block.
        RunShell("dd if=/dev/zero of='" + full + "/filler' bs=64k 2>/dev/null; true");
        mkdir(metadata.c_str(), 0755);
        const QvTemplateRec record = Template(1, 2);
        struct Case
        {
            const char* name;
            std::string metadataFolder;
            std::string thumbnailFolder;
            QvError code;
            bool metadataWritten;
        };
        const Case cases[] = {
            {"read-only metadata folder", readOnly, metadata, 167, false},
            {"read-only thumbnail folder", metadata, readOnly, 231, true},
            {"full thumbnail folder", metadata, full, 231, true},
        };
        for (const Case& test : cases) {
            QvError error = kQvNoError;
            FakeClipTask task(clipPath, nullptr, &error, SmallClip());
            const QvError code = task.generateMetaDataAndThumbnails(test.metadataFolder, test.thumbnailFolder, &record);
            const bool written = Exists(test.metadataFolder + "/" + task.metadataFilename());
            const std::vector<std::string> left = Names(test.thumbnailFolder);
            const bool onlyFiller = left.empty() || left == std::vector<std::string>{"filler"} ||
                                    left == std::vector<std::string>{task.metadataFilename()};
            if (code != test.code || written != test.metadataWritten || !task.copyThumbnailArray().empty() ||
                !onlyFiller) {
                message = std::string(test.name) + ": code " + std::to_string(code) + ", metadata " +
                          (written ? "written" : "absent") + ", " + std::to_string(left.size()) + " files left";
                return false;
            }
        }
        return true;
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}
