// QuickTime and MPEG-4 clips read through FFmpeg, held against ffprobe and mediainfo: the eight
// metadata texts of every fixture movie, the time code conversion, the frames the thumbnails show,
// and files that only carry a movie's name.

#include "clips/JobTaskFileVideo.h"
#include "clips/MovieTestSupport.h"
#include "clips/quicktime/JobTaskFileVideoSV.h"
#include "clips/quicktime/MovieAsset.h"
#include "clips/quicktime/MovieTimecode.h"
#include "foundation/QvStoredText.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/engine/StandaloneEngineContext.h"
#include "jobcenter/volumes/VolumeMonitor.h"
#include "platform/PlistTestSupport.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace mavrel::test;

namespace {

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

bool Exists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

QvTemplateRec Template(int32_t reportFormat, int32_t thumbnailOption)
{
    QvTemplateRec record;
    record.reportFormat = reportFormat;
    record.thumbnailOption = thumbnailOption;
    record.thumbnailForFirstFrame = false;
    return record;
}

// The metadata file's eight texts as Python's plistlib reads them, "Key=Data" per line.
std::string PlistlibLines(const std::string& path)
{
    const CommandResult python = RunCommand({kPython, "-c",
                                             "import plistlib, sys\n"
                                             "top = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                             "for p in top['kVideoInfomationFrameType']:\n"
                                             "    print(p['Key'] + '=' + p['Data'])\n",
                                             path});
    EXPECT_EQ(python.exitCode, 0) << python.output;
    return python.output;
}

// ffprobe's and mediainfo's time code with the separators of the metadata text: ":" before the
// frames becomes ".", ";" becomes ",".
std::string MappedTimecode(std::string text)
{
    if (text.size() >= 3 && text[text.size() - 3] == ':')
        text[text.size() - 3] = '.';
    if (text.size() >= 3 && text[text.size() - 3] == ';')
        text[text.size() - 3] = ',';
    return text.empty() ? "N/A" : text;
}

// "HH:MM:SS" of a duration text cut to hundredths.
std::string DurationText(const std::string& seconds)
{
    const double cut = std::trunc(std::stod(seconds) * 100.0) / 100.0;
    const auto whole = static_cast<unsigned>(cut);
    char text[32];
    std::snprintf(text, sizeof text, "%.2u:%.2u:%.2u", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

std::string RateText(const std::string& fraction)
{
    const size_t slash = fraction.find('/');
    const double numerator = std::stod(fraction.substr(0, slash));
    const double denominator = std::stod(fraction.substr(slash + 1));
    const float rate = denominator > 0 ? static_cast<float>(numerator / denominator) : 0.0f;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(rate));
    return text;
}

// What ffprobe says of a movie's streams and duration, in one run.
struct FfprobeFacts
{
    QJsonArray streams;
    std::string duration;
};

FfprobeFacts ProbeMovie(const std::string& path)
{
    const auto json = RunShell("ffprobe -v error -of json -show_entries "
                               "stream=codec_type,codec_tag_string,avg_frame_rate,width,height:stream_tags=timecode:"
                               "format=duration '" +
                               path + "'");
    const QJsonObject top = QJsonDocument::fromJson(QByteArray::fromStdString(json.value_or(""))).object();
    return {top.value("streams").toArray(), top.value("format").toObject().value("duration").toString().toStdString()};
}

class QuickTimeClipTest : public ::testing::Test
{
protected:
    QuickTimeClipTest() : fServices(std::make_shared<RecordingShellServices>()), fShell(fServices)
    {
        mkdir((fFolder / "metadata").c_str(), 0755);
        mkdir((fFolder / "thumbnails").c_str(), 0755);
    }

    // A clip task for a copy of the movie under the name (a file already there is kept).
    std::unique_ptr<JobTaskFileVideo> task(const std::string& movie, const std::string& name,
                                           JobEngineContext* job = nullptr)
    {
        const std::string path = fFolder / name;
        if (!Exists(path))
            RunShell("cp '" + movie + "' '" + path + "'");
        QvError error = kQvNoError;
        std::unique_ptr<JobTaskFileVideo> clip(
            dynamic_cast<JobTaskFileVideo*>(JobTaskFileVideoSV::Create(path.c_str(), job, &error)));
        EXPECT_EQ(error, 0) << name;
        EXPECT_NE(clip, nullptr) << name;
        return clip;
    }

    std::string metadataFolder() const { return fFolder / "metadata"; }
    std::string thumbnailFolder() const { return fFolder / "thumbnails"; }
    std::string metadataPath(const JobTaskFileVideo& clip) const
    {
        return metadataFolder() + "/" + clip.metadataFilename();
    }

    // The first half of the 4-second movie whose header comes first: the header still lists every
    // frame of the whole.
    std::string cutInHalf(const std::string& name)
    {
        const std::string whole = ReadFile(Movie("faststart.mov"));
        WriteFile(fFolder / name, whole.substr(0, whole.size() / 2));
        return fFolder / name;
    }

    std::shared_ptr<RecordingShellServices> fServices;
    ScopedShellServices fShell;
    ScopedTempDir fFolder;
};

} // namespace

TEST_F(QuickTimeClipTest, MetadataAgreesWithFfprobeAndMediainfo)
{
    struct Case
    {
        const char* movie;
        const char* timecode; // pinned: another FFmpeg build is noticed at once
        const char* codec;
    };
    const Case cases[] = {
        {"mpeg4-24.mov", "01:00:00.00", "mp4v"},     {"x264-24.mp4", "01:00:00.00", "avc1"},
        {"mpeg4-25.mov", "01:00:00.00", "mp4v"},     {"mpeg4-2997df.mov", "00:10:00,00", "mp4v"},
        {"mpeg4-5994df.mov", "01:00:00,00", "mp4v"}, {"no-timecode.mov", "N/A", "mp4v"},
        {"sound-first.mov", "N/A", "sowt"},          {"sound-first.mp4", "N/A", "mp4a"},
        {"colour-png.mov", "N/A", "png "},           {"rotated.mov", "N/A", "mp4v"},
        {"variable-rate.mp4", "N/A", "avc1"},
    };
    // mediainfo reads every movie in one run.
    std::string movies;
    for (const Case& test : cases)
        movies += " '" + Movie(test.movie) + "'";
    std::map<std::string, std::string> mediainfoTimecodes;
    const QJsonArray media =
        QJsonDocument::fromJson(QByteArray::fromStdString(RunShell("mediainfo --Output=JSON" + movies).value_or("")))
            .array();
    for (const QJsonValue& file : media) {
        const QJsonObject described = file.toObject().value("media").toObject();
        std::string& timecode = mediainfoTimecodes[described.value("@ref").toString().toStdString()];
        for (const QJsonValue& track : described.value("track").toArray())
            if (track.toObject().value("@type").toString() == "Other" && timecode.empty())
                timecode = track.toObject().value("TimeCode_FirstFrame").toString().toStdString();
    }
    ASSERT_EQ(mediainfoTimecodes.size(), std::size(cases));
    // The metadata files, read by plistlib in one run afterwards, with the texts they must hold.
    std::vector<std::string> metadataFiles;
    std::string expected;
    for (const Case& test : cases) {
        const std::string movie = Movie(test.movie);
        auto clip = task(movie, test.movie);
        ASSERT_NE(clip, nullptr);
        const QvTemplateRec txt = Template(2, 2);
        ASSERT_EQ(clip->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &txt), 0) << test.movie;

        const bool mp4 = std::string(test.movie).ends_with(".mp4");
        const FfprobeFacts facts = ProbeMovie(movie);
        ASSERT_FALSE(facts.streams.isEmpty()) << test.movie;
        const QJsonObject first = facts.streams.first().toObject();
        // MPEG-4: the first video stream's size; QuickTime: stream 0's (none for sound).
        QJsonObject sized = first;
        for (const QJsonValue& stream : facts.streams) {
            if (mp4 && stream.toObject().value("codec_type").toString() == "video") {
                sized = stream.toObject();
                break;
            }
        }
        const std::string size = sized.contains("width") ? std::to_string(sized.value("width").toInt()) + " x " +
                                                               std::to_string(sized.value("height").toInt())
                                                         : "0 x 0";
        std::string ffprobeTimecode;
        for (const QJsonValue& stream : facts.streams) {
            const QString timecode = stream.toObject().value("tags").toObject().value("timecode").toString();
            if (!timecode.isEmpty() && ffprobeTimecode.empty())
                ffprobeTimecode = timecode.toStdString();
        }
        ffprobeTimecode = MappedTimecode(ffprobeTimecode);
        const std::string mediainfoTimecode = MappedTimecode(mediainfoTimecodes[movie]);
        EXPECT_EQ(ffprobeTimecode, test.timecode) << test.movie;
        EXPECT_EQ(mediainfoTimecode, test.timecode) << test.movie;
        const std::string codec = first.value("codec_tag_string").toString().toStdString();
        EXPECT_EQ(codec, test.codec) << test.movie;

        const std::vector<std::string> texts = {RateText(first.value("avg_frame_rate").toString().toStdString()),
                                                ffprobeTimecode,
                                                "N/A",
                                                size,
                                                DurationText(facts.duration),
                                                codec,
                                                clip->source()->path(),
                                                clip->uuid()};
        expected += "# " + std::string(test.movie) + "\n";
        for (size_t index = 0; index < texts.size(); ++index)
            expected += std::string(kQvVideoInformationKeys[index]) + "=" + texts[index] + "\n";
        metadataFiles.push_back(test.movie);
        metadataFiles.push_back(metadataPath(*clip));
    }
    std::vector<std::string> arguments = {kPython, "-c",
                                          "import plistlib, sys\n"
                                          "for name, path in zip(sys.argv[1::2], sys.argv[2::2]):\n"
                                          "    print('# ' + name)\n"
                                          "    top = plistlib.load(open(path, 'rb'))\n"
                                          "    for p in top['kVideoInfomationFrameType']:\n"
                                          "        print(p['Key'] + '=' + p['Data'])\n"};
    arguments.insert(arguments.end(), metadataFiles.begin(), metadataFiles.end());
    const CommandResult python = RunCommand(arguments);
    ASSERT_EQ(python.exitCode, 0) << python.output;
    EXPECT_EQ(python.output, expected);
}

// The metadata texts and frame counts where the truth is known without FFmpeg: the frame count,
// rate and size given to ffmpeg when the movie was made. Time scales that hold the rate exactly,
// one frame, 1,080 lines, and a movie cut in half behind its header, which describes the whole.
TEST_F(QuickTimeClipTest, MetadataAndFrameCountsAsTheMoviesWereMade)
{
    struct Case
    {
        const char* movie;
        uint32_t rateNumerator;
        uint32_t rateDenominator;
        uint64_t frames;
        const char* dimension;
        const char* timecode;
    };
    cutInHalf("cut.mov");
    const Case cases[] = {
        {"exact-1-23976.mov", 24000, 1001, 1, "160 x 90", "N/A"},
        {"exact-4-23976.mov", 24000, 1001, 4, "160 x 90", "N/A"},
        {"exact-7-5994.mov", 60000, 1001, 7, "160 x 90", "N/A"},
        {"exact-10-1080.mov", 25, 1, 10, "1920 x 1080", "10:00:00.00"},
        {"mpeg4-2997df.mov", 30000, 1001, 60, "160 x 90", "00:10:00,00"},
        {"faststart.mov", 24, 1, 96, "160 x 90", "N/A"},
        {"cut.mov", 24, 1, 96, "160 x 90", "N/A"},
    };
    for (const Case& test : cases) {
        auto clip = task(Movie(test.movie), test.movie);
        ASSERT_NE(clip, nullptr) << test.movie;
        ASSERT_EQ(clip->loadVideo(), 0) << test.movie;
        QvError error = -1;
        EXPECT_EQ(clip->frameCount(&error), test.frames) << test.movie;
        EXPECT_EQ(error, 0) << test.movie;
        clip->unloadVideo();

        const QvTemplateRec txt = Template(2, 0);
        ASSERT_EQ(clip->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &txt), 0) << test.movie;
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.2f",
                      static_cast<double>(static_cast<float>(double(test.rateNumerator) / test.rateDenominator)));
        const double seconds = double(test.frames) * test.rateDenominator / test.rateNumerator;
        const std::vector<std::string> texts = {
            rate,   test.timecode,          "N/A",       test.dimension, DurationText(std::to_string(seconds)),
            "mp4v", clip->source()->path(), clip->uuid()};
        std::string expected;
        for (size_t index = 0; index < texts.size(); ++index)
            expected += std::string(kQvVideoInformationKeys[index]) + "=" + texts[index] + "\n";
        EXPECT_EQ(PlistlibLines(metadataPath(*clip)), expected) << test.movie;
    }
}

// A movie cut in half behind its header: the frames its index lists beyond the cut are no
// pictures. The thumbnails fail with 182 and none is recorded, one line names the clip as cut
// short, and the metadata file still says what the header says.
TEST_F(QuickTimeClipTest, ACutMovieFailsItsThumbnailsAndSaysSo)
{
    QvError monitorError = kQvNoError;
    VolumeMonitor monitor(&monitorError);
    StandaloneEngineContext job("CUT", QvSettingsRec{}, QvTemplateRec{}, &monitor);
    cutInHalf("A001C005.mov");
    auto clip = task("", "A001C005.mov", &job);
    ASSERT_NE(clip, nullptr);
    const QvTemplateRec pdf = Template(1, 2);
    EXPECT_EQ(clip->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &pdf), 182);
    EXPECT_TRUE(clip->copyThumbnailArray().empty());
    EXPECT_EQ(*RunShell("ls -A '" + thumbnailFolder() + "' | wc -l"), "0");
    const std::string lines = PlistlibLines(metadataPath(*clip));
    EXPECT_NE(lines.find("kDurationKey=00:00:04\n"), std::string::npos) << lines;
    size_t cutLines = 0;
    for (const std::string& line : fServices->loggedTexts())
        cutLines +=
            line.find("cut short") != std::string::npos && line.find(clip->source()->path()) != std::string::npos;
    EXPECT_EQ(cutLines, 1u);

    // The frames before the cut are still there: one thumbnail of frame 24.
    auto first = task("", "A001C005.mov");
    const QvTemplateRec one = Template(1, 1);
    EXPECT_EQ(first->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &one), 0);
    EXPECT_EQ(first->copyThumbnailArray().size(), 1u);
}

// The conversion of a time code sample: (frame number, frames per second, flags) to text.
TEST(QuickTimeTimecode, FrameNumbersToText)
{
    struct Case
    {
        int32_t frameNumber;
        int32_t framesPerSecond;
        uint32_t flags;
        const char* text;
        QvError code;
    };
    const Case cases[] = {
        {86400, 24, 0, "01:00:00.00", 0},
        {90000, 25, 0, "01:00:00.00", 0},
        {17982, 30, 1, "00:10:00,00", 0},
        {215784, 60, 1, "01:00:00,00", 0}, // two frames dropped per 30 frames per second
        {1800, 30, 1, "00:01:00,02", 0},   // the first minute that drops
        {17981, 30, 1, "00:09:59,29", 0},
        {107892, 30, 1, "01:00:00,00", 0},
        {24 * 3600 * 25 + 25, 24, 2, "01:00:01.01", 0}, // frames past the day wrap on a 24-hour clock
        {25 * 3600 * 24, 24, 0, "25:00:00.00", 0},
        {-24, 24, 0, "-00:00:01.00", 0},
        {-24, 24, 4, "-00:00:01.00", 0},
        {-24, 24, 2, "23:59:59.00", 0}, // a 24-hour clock without negative times
        {-24, 24, 6, "-00:00:01.00", 0},
        {INT32_MIN, 24, 0, "-24855:08:05.08", 0},
        {INT32_MAX, 30, 1, "19904:00:42,19", 0}, // 64-bit arithmetic: no overflow
        {INT32_MAX, 1, 1, "", 0},                // drop frame at a rate that drops more than it has
        {86400, 0, 0, "N/A", 232},
        {86400, -5, 0, "N/A", 232},
    };
    for (const Case& test : cases) {
        QvError error = -1;
        const std::string text = QvTimecodeText(test.frameNumber, test.flags, test.framesPerSecond, &error);
        if (*test.text != '\0') {
            EXPECT_EQ(text, test.text) << test.frameNumber << " at " << test.framesPerSecond << ", flags "
                                       << test.flags;
        }
        EXPECT_EQ(error, test.code) << test.frameNumber;
    }
}

// The four thumbnails of a colour-coded clip show frames 24, 96, 168 and 239 as ffmpeg decodes them:
// through seeks (a key frame every 12 frames, PNG frames) and decoding forward (one key frame).
TEST_F(QuickTimeClipTest, ThumbnailsShowTheFramesAsked)
{
    const uint64_t frames[] = {24, 96, 168, 239};
    for (const char* name : {"colour-gop12.mp4", "colour-onekey.mp4", "colour-png.mov"}) {
        const std::string movie = Movie(name);
        auto clip = task(movie, name);
        ASSERT_NE(clip, nullptr);
        const QvTemplateRec pdf = Template(1, 2);
        ASSERT_EQ(clip->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &pdf), 0) << name;
        const std::vector<std::string> paths = clip->copyThumbnailArray();
        ASSERT_EQ(paths.size(), 4u) << name;
        // ffmpeg's own decode of the four frames, each averaged to one pixel.
        const std::string reference = fFolder / "reference.rgb";
        ASSERT_TRUE(RunShell("ffmpeg -nostdin -v error -y -i '" + movie +
                             "' -vf \"select='eq(n,24)+eq(n,96)+eq(n,168)+eq(n,239)',scale=1:1:flags=area\" "
                             "-fps_mode passthrough -f rawvideo -pix_fmt rgb24 '" +
                             reference + "'"))
            << name;
        const std::string bytes = ReadFile(reference);
        ASSERT_EQ(bytes.size(), 12u) << name;
        for (size_t index = 0; index < 4; ++index) {
            const QImage thumbnail(QString::fromStdString(paths[index]));
            ASSERT_EQ(thumbnail.size(), QSize(176, 98)) << paths[index];
            double sums[3] = {0, 0, 0};
            for (int y = 0; y < thumbnail.height(); ++y)
                for (int x = 0; x < thumbnail.width(); ++x) {
                    const QColor colour = thumbnail.pixelColor(x, y);
                    sums[0] += colour.red();
                    sums[1] += colour.green();
                    sums[2] += colour.blue();
                }
            const double pixels = 176.0 * 98.0;
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(sums[channel] / pixels, static_cast<unsigned char>(bytes[index * 3 + channel]), 8.0)
                    << name << " frame " << frames[index] << " channel " << channel;
        }
    }
}

// Files that carry a movie's name but are no movie FFmpeg can read whole: the code, no metadata
// file where the generation stops before writing one, and never a thumbnail.
TEST_F(QuickTimeClipTest, FilesThatAreNoReadableMovie)
{
    const std::string whole = ReadFile(Movie("mpeg4-24.mov"));
    const std::string faststart = ReadFile(Movie("faststart.mov"));
    // The video track's sample description names a codec no decoder knows.
    std::string unknownCodec = ReadFile(Movie("colour-png.mov"));
    const size_t description = unknownCodec.find("stsd");
    ASSERT_NE(description, std::string::npos);
    unknownCodec.replace(unknownCodec.find("png ", description), 4, "zzzz");
    WriteFile(fFolder / "empty.mov", "");
    WriteFile(fFolder / "text.mov", "Call sheet, day 12\n");
    WriteFile(fFolder / "no-moov.mov", whole.substr(0, whole.find("moov") - 4));
    WriteFile(fFolder / "cut-header.mov", faststart.substr(0, faststart.find("moov") + 300));
    WriteFile(fFolder / "unknown-codec.mov", unknownCodec);
    WriteFile(fFolder / "unknown-codec.mp4", unknownCodec);
    RunShell("cp '" + Movie("impostor.mov") + "' '" + (fFolder / "jpeg.mov") + "'");
    ASSERT_EQ(mkfifo((fFolder / "fifo.mov").c_str(), 0644), 0);

    struct Case
    {
        const char* name;
        QvError code;
        bool metadata;
    };
    const Case cases[] = {
        {"empty.mov", 180, false},         {"text.mov", 180, false},       {"jpeg.mov", 180, false},
        {"no-moov.mov", 180, false},       {"cut-header.mov", 180, false}, {"fifo.mov", 180, false},
        {"unknown-codec.mov", 182, true},  // metadata from the container, no picture
        {"unknown-codec.mp4", 182, false}, // its size comes from a decoded picture
        {"sound-first.mov", 263, true},    // no frame rate: no frames
        {"sound-first.mp4", 263, true},
    };
    for (const Case& test : cases) {
        const std::string path = fFolder / test.name;
        if (!Exists(path))
            RunShell("cp '" + Movie(test.name) + "' '" + path + "'");
        QvError error = kQvNoError;
        std::unique_ptr<JobTaskFile> made(JobTaskFileVideoSV::Create(path.c_str(), nullptr, &error));
        auto* clip = dynamic_cast<JobTaskFileVideo*>(made.get());
        ASSERT_NE(clip, nullptr) << test.name;
        const QvTemplateRec pdf = Template(1, 2);
        EXPECT_EQ(clip->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &pdf), test.code)
            << test.name;
        EXPECT_EQ(Exists(metadataPath(*clip)), test.metadata) << test.name;
        EXPECT_TRUE(clip->copyThumbnailArray().empty()) << test.name;
    }
    EXPECT_EQ(*RunShell("ls -A '" + thumbnailFolder() + "' | wc -l"), "0");
}

// A sample description whose four-character code starts with a NUL byte: the metadata file keeps
// the four bytes beside the stored text ("\uFFFDpng"), never an empty codec.
TEST_F(QuickTimeClipTest, ACodecCodeWithANulByteKeepsItsBytes)
{
    std::string movie = ReadFile(Movie("colour-png.mov"));
    const size_t description = movie.find("stsd");
    ASSERT_NE(description, std::string::npos);
    movie.replace(movie.find("png ", description), 4, std::string("\0png", 4));
    WriteFile(fFolder / "nul-codec.mov", movie);
    auto clip = task(Movie("colour-png.mov"), "nul-codec.mov");
    ASSERT_NE(clip, nullptr);
    const QvTemplateRec pdf = Template(1, 2);
    // No decoder knows the code, so no picture: the metadata is written all the same.
    EXPECT_EQ(clip->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &pdf), 182);
    ASSERT_TRUE(Exists(metadataPath(*clip)));
    const std::string lines = PlistlibLines(metadataPath(*clip));
    EXPECT_NE(lines.find("kCodecNameKey=\uFFFDpng\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("kCodecNameKey_RawBytes=AHBuZw==\n"), std::string::npos) << lines;
}

// Names from cards: spaces and ":" "?" "#" "%" are never read as anything but a file's name, bytes
// that are no UTF-8 are stored as every packet stores them, and one base name in two folders gets
// two files apart.
TEST_F(QuickTimeClipTest, NamesFromCards)
{
    const std::string names[] = {"A 001:C?2#%.mov", "file:A001.mov", "A001\xff\xfe.mov", "one/A001.mov",
                                 "two/A001.mov"};
    mkdir((fFolder / "one").c_str(), 0755);
    mkdir((fFolder / "two").c_str(), 0755);
    std::set<std::string> metadataFiles;
    std::set<std::string> thumbnails;
    for (const std::string& name : names) {
        auto clip = task(Movie("mpeg4-25.mov"), name);
        ASSERT_NE(clip, nullptr) << name;
        const QvTemplateRec pdf = Template(1, 1);
        ASSERT_EQ(clip->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &pdf), 0) << name;
        metadataFiles.insert(clip->metadataFilename());
        for (const std::string& path : clip->copyThumbnailArray())
            thumbnails.insert(path);
        const std::string lines = PlistlibLines(metadataPath(*clip));
        EXPECT_NE(lines.find("kCodecNameKey=mp4v\n"), std::string::npos) << name;
        EXPECT_NE(lines.find("kSourcePathKey=" + QvStoredText(clip->source()->path()) + "\n"), std::string::npos)
            << name << lines;
    }
    EXPECT_EQ(metadataFiles.size(), 5u);
    EXPECT_EQ(thumbnails.size(), 5u);
}

// Two jobs generating clips at once: each task's FFmpeg contexts, images and writers are its own.
// Run under ThreadSanitizer.
using ClipGenerationConcurrency = QuickTimeClipTest;
TEST_F(ClipGenerationConcurrency, TwoClipsOfTwoJobsAtOnce)
{
    auto first = task(Movie("colour-gop12.mp4"), "first.mp4");
    auto second = task(Movie("mpeg4-2997df.mov"), "second.mov");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const QvTemplateRec pdf = Template(1, 2);
    QvError codes[2] = {-1, -1};
    std::thread other(
        [&] { codes[1] = second->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &pdf); });
    codes[0] = first->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &pdf);
    other.join();
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], 0);
    EXPECT_EQ(first->copyThumbnailArray().size(), 4u);
    EXPECT_EQ(second->copyThumbnailArray().size(), 4u);
    EXPECT_NE(PlistlibLines(metadataPath(*second)).find("kTimeCodeKey=00:10:00,00\n"), std::string::npos);
}

// A card pulled while its clip is open: the bytes behind the open movie are gone, and the frame
// asked for fails with its code instead of a picture.
TEST_F(QuickTimeClipTest, CardPulledDuringTheGeneration)
{
    auto clip = task(Movie("mpeg4-24.mov"), "pulled.mov");
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->loadVideo(), 0);
    ASSERT_EQ(truncate((fFolder / "pulled.mov").c_str(), 0), 0);
    QvError code = kQvNoError;
    EXPECT_TRUE(clip->createImageDataAtFrameIndex(239, &code).isNull());
    EXPECT_EQ(code, 182);
    clip->unloadVideo();
    // The next generation of it stops at the load, with no metadata file.
    const QvTemplateRec pdf = Template(1, 2);
    EXPECT_EQ(clip->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &pdf), 180);
    EXPECT_FALSE(Exists(metadataPath(*clip)));
    EXPECT_TRUE(clip->copyThumbnailArray().empty());
}

// A rotated movie gives its stored frames; a variable-rate one its average rate and frames mapped
// through it (the last frame where the count runs past the stream's end).
TEST_F(QuickTimeClipTest, RotatedAndVariableRateMoviesGetTheirThumbnails)
{
    for (const char* name : {"rotated.mov", "variable-rate.mp4"}) {
        auto clip = task(Movie(name), name);
        ASSERT_NE(clip, nullptr);
        const QvTemplateRec pdf = Template(1, 2);
        EXPECT_EQ(clip->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &pdf), 0) << name;
        EXPECT_EQ(clip->copyThumbnailArray().size(), 4u) << name;
        EXPECT_NE(PlistlibLines(metadataPath(*clip)).find("kDimensionKey=160 x 90\n"), std::string::npos) << name;
    }
}

// Time code tracks that cannot give a time code: none, a description with 0 frames per second, a
// sample shorter than a frame number. The metadata is written all the same, with "N/A".
TEST_F(QuickTimeClipTest, UnreadableTimecodeTracks)
{
    std::string zeroRate = ReadFile(Movie("mpeg4-24.mov"));
    // The description: time scale 12288, frame duration 512, 24 frames per second.
    const std::string description("\x00\x00\x30\x00\x00\x00\x02\x00\x18", 9);
    ASSERT_EQ(CountOf(zeroRate, description), 1u);
    zeroRate[zeroRate.find(description) + 8] = '\0';
    std::string shortSample = ReadFile(Movie("mpeg4-24.mov"));
    // The time code track's sample size table: every sample 4 bytes.
    const std::string sizes("stsz\x00\x00\x00\x00\x00\x00\x00\x04", 12);
    ASSERT_EQ(CountOf(shortSample, sizes), 1u);
    shortSample[shortSample.find(sizes) + 11] = '\x02';
    WriteFile(fFolder / "zero-rate.mov", zeroRate);
    WriteFile(fFolder / "short-sample.mov", shortSample);
    struct Case
    {
        const char* name;
        QvError code;
    };
    const Case cases[] = {
        {"no-timecode.mov", 233}, {"zero-rate.mov", 232}, {"short-sample.mov", 232}, {"mpeg4-24.mov", 0}};
    for (const Case& test : cases) {
        const std::string path = fFolder / test.name;
        if (!Exists(path))
            RunShell("cp '" + Movie(test.name) + "' '" + path + "'");
        QvError error = kQvNoError;
        std::unique_ptr<JobTaskFile> made(JobTaskFileVideoSV::Create(path.c_str(), nullptr, &error));
        auto* clip = dynamic_cast<JobTaskFileVideo*>(made.get());
        ASSERT_NE(clip, nullptr) << test.name;
        ASSERT_EQ(clip->loadVideo(), 0) << test.name;
        QvError code = -1;
        char* text = clip->timecode(100, &code);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, test.code == 0 ? "01:00:00.00" : "N/A") << test.name;
        std::free(text);
        EXPECT_EQ(code, test.code) << test.name;
        clip->unloadVideo();
        const QvTemplateRec txt = Template(2, 0);
        EXPECT_EQ(clip->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &txt), 0) << test.name;
        EXPECT_NE(PlistlibLines(metadataPath(*clip))
                      .find(std::string("kTimeCodeKey=") + (test.code == 0 ? "01:00:00.00" : "N/A") + "\n"),
                  std::string::npos)
            << test.name;
    }
}

// Where the container gives no count, rate times duration rounded to the nearest frame; a product
// that is no 64-bit count of frames gives 0 with 180, never a wrapped number.
TEST(QuickTimeFrameCount, ProductsThatAreNoCount)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        float rate;
        float seconds;
        uint64_t count;
        QvError code;
    };
    const Case cases[] = {
        {24.0f, 10.0f, 240, 0},
        {29.97f, 2.002f, 60, 0},
        {0.0f, 2.0f, 0, 0},
        {23.976025f, 0.041708f, 1, 0}, // one frame at 24000/1001: 0.99999 is one frame
        {24.0f, 0.02f, 0, 0},          // less than half a frame
        {24.0f, 0.021f, 1, 0},
        {nan, 10.0f, 0, 180},
        {24.0f, infinity, 0, 180},
        {-24.0f, 10.0f, 0, 180},
        {3.0e38f, 3.0e38f, 0, 180},
        {1.0e19f, 2.0f, 0, 180},
        {1.0e19f, 1.0f, 9999999980506447872ull, 0},
    };
    for (const Case& test : cases) {
        QvError error = -1;
        EXPECT_EQ(QvFrameCountOf(test.rate, test.seconds, &error), test.count) << test.rate << " x " << test.seconds;
        EXPECT_EQ(error, test.code) << test.rate << " x " << test.seconds;
    }
}
