// QuickTime/MPEG-4 clips, against references measured in the same run (fixtures are made first,
// outside the timing; nothing is asserted):
//  - the metadata of many small MOV and MP4 files on tmpfs (a TXT report: metadata only) against
//    ffprobe asked for the same fields once per clip, and against an in-process loop of FFmpeg's
//    own open, stream-info read and close over the same files;
//  - one thumbnail of the middle frame of a 10-second 3840 x 2160 H.264 clip with one key frame
//    every 240 frames (decode, scale, JPEG) against `ffmpeg -threads 1 -ss <t> ... scale=176:98`,
//    with the peak resident memory of our run above the process's start;
//  - the clip's row on the task page read while the same clip's four thumbnails are made, against
//    the same reads while nothing is generated: the longest and the median read of each, and the
//    longest read during the generation as a share of the generation's length (at most 1 %). A row
//    read is what the job reads of a clip task for the row: the task's archive frame.
//
//   bench_ClipBench [--clips N] [--dir FOLDER] [--part thumbnail|metadata|rows|all]

#include "clips/quicktime/JobTaskFileVideoSV.h"
#include "foundation/QvPacket.h"
#include "jobcenter/config/TemplateHandler.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool Run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// VmHWM or VmRSS of this process, in KiB.
long MemoryKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
    return -1;
}

std::unique_ptr<JobTaskFileVideo> Clip(const std::string& path)
{
    QvError error = kQvNoError;
    return std::unique_ptr<JobTaskFileVideo>(
        dynamic_cast<JobTaskFileVideo*>(JobTaskFileVideoSV::Create(path.c_str(), nullptr, &error)));
}

// The 10-second 4K clip with one key frame every 240 frames, made once; "" when ffmpeg fails.
std::string UhdClip(const std::string& folder)
{
    const std::string clip = folder + "/uhd.mp4";
    struct stat status = {};
    if (stat(clip.c_str(), &status) == 0)
        return clip;
    if (!Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=3840x2160:rate=24 -t 10 -c:v libx264 "
             "-preset ultrafast -g 240 -x264-params scenecut=0 -pix_fmt yuv420p '" +
             clip + "'"))
        return {};
    return clip;
}

void Thumbnail(const std::string& folder)
{
    const std::string clip = UhdClip(folder);
    if (clip.empty()) {
        std::printf("4K thumbnail: fixture not made\n");
        return;
    }
    const std::string thumbnails = folder + "/thumbnails";
    mkdir(thumbnails.c_str(), 0755);
    // The peak is measured from here.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long startKiB = MemoryKiB("VmRSS:");
    double ours = 1e9;
    double reference = 1e9;
    for (int round = 0; round < 3; ++round) {
        auto task = Clip(clip);
        const auto start = Clock::now();
        QvError code = task->loadVideo();
        if (code == kQvNoError)
            task->processImageToFolderPath(thumbnails, 120, &code);
        task->unloadVideo();
        ours = std::min(ours, SecondsSince(start));
        if (code != kQvNoError)
            std::printf("4K thumbnail failed: %d\n", code);
        const auto referenceStart = Clock::now();
        Run("ffmpeg -nostdin -v error -y -threads 1 -ss 5 -i '" + clip + "' -frames:v 1 -vf scale=176:98 '" + folder +
            "/thumb.jpg'");
        reference = std::min(reference, SecondsSince(referenceStart));
    }
    const long peakKiB = MemoryKiB("VmHWM:");
    std::printf("4K thumbnail: ours %.3f s, ffmpeg %.3f s, ratio %.2f (at most 1.2)\n", ours, reference,
                ours / reference);
    std::printf("4K thumbnail: peak resident memory %.1f MiB above the start (at most 256)\n",
                static_cast<double>(peakKiB - startKiB) / 1024.0);
}

// One read of the clip's row: the archive frame the job reads of the task, made and freed.
double RowReadSeconds(JobTaskFileVideo& task)
{
    const auto start = Clock::now();
    QvError code = kQvNoError;
    QvFrameOwner frame(task.createQvFrameRec(&code));
    return SecondsSince(start);
}

struct ReadTimes
{
    double longest = 0;
    double median = 0;
    size_t count = 0;
};

// Reads the row every 2 ms while `running` is true (at least once).
ReadTimes ReadRowWhile(JobTaskFileVideo& task, const std::atomic<bool>& running)
{
    std::vector<double> times;
    do {
        times.push_back(RowReadSeconds(task));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (running);
    std::sort(times.begin(), times.end());
    return {times.back(), times[times.size() / 2], times.size()};
}

void RowReads(const std::string& folder)
{
    const std::string clip = UhdClip(folder);
    if (clip.empty()) {
        std::printf("row reads: fixture not made\n");
        return;
    }
    const std::string metadata = folder + "/row-metadata";
    const std::string thumbnails = folder + "/row-thumbnails";
    mkdir(metadata.c_str(), 0755);
    mkdir(thumbnails.c_str(), 0755);
    QvTemplateRec pdf;
    pdf.reportFormat = 1;
    pdf.thumbnailOption = 2;
    auto task = Clip(clip);
    // During the generation of the clip's four thumbnails, as the job runs it beside the task page.
    std::atomic<bool> running{true};
    QvError code = kQvNoError;
    double generation = 0;
    std::thread generator([&] {
        const auto start = Clock::now();
        code = task->generateMetaDataAndThumbnails(metadata, thumbnails, &pdf);
        generation = SecondsSince(start);
        running = false;
    });
    const ReadTimes during = ReadRowWhile(*task, running);
    generator.join();
    if (code != kQvNoError)
        std::printf("row reads: the generation failed with %d\n", code);
    // The same reads with nothing generated, for as long.
    std::atomic<bool> waiting{true};
    std::thread timer([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(generation));
        waiting = false;
    });
    const ReadTimes idle = ReadRowWhile(*task, waiting);
    timer.join();
    std::printf("row reads during a 4K clip's generation (%.2f s, %zu reads): longest %.3f ms, median %.4f ms\n",
                generation, during.count, during.longest * 1000, during.median * 1000);
    std::printf("row reads without a generation (%zu reads): longest %.3f ms, median %.4f ms\n", idle.count,
                idle.longest * 1000, idle.median * 1000);
    std::printf("row reads: longest read during the generation / the generation %.4f %% (at most 1 %%)\n",
                generation > 0 ? during.longest / generation * 100 : 0.0);
}

void Metadata(const std::string& folder, int count)
{
    const std::string clips = folder + "/clips";
    const std::string metadata = folder + "/metadata";
    mkdir(clips.c_str(), 0755);
    mkdir(metadata.c_str(), 0755);
    if (!Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x90:rate=24 -t 2 -c:v mpeg4 "
             "-timecode 01:00:00:00 '" +
             clips +
             "/a.mov' && ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x90:rate=24 -t 2 "
             "-c:v libx264 -preset ultrafast -timecode 01:00:00:00 '" +
             clips + "/a.mp4'")) {
        std::printf("metadata: fixtures not made\n");
        return;
    }
    std::vector<std::string> files;
    for (int index = 0; index < count; ++index) {
        const std::string name = clips + "/C" + std::to_string(index) + (index % 2 == 0 ? ".mov" : ".mp4");
        Run("cp '" + clips + (index % 2 == 0 ? "/a.mov' '" : "/a.mp4' '") + name + "'");
        files.push_back(name);
    }
    QvTemplateRec txt;
    txt.reportFormat = 2;

    auto start = Clock::now();
    int failures = 0;
    for (const std::string& file : files) {
        auto task = Clip(file);
        if (task == nullptr || task->generateMetaDataAndThumbnails(metadata, folder, &txt) != kQvNoError)
            ++failures;
    }
    const double ours = SecondsSince(start);

    start = Clock::now();
    for (const std::string& file : files)
        Run("ffprobe -v error -show_entries stream=codec_tag_string,avg_frame_rate,width,height:stream_tags=timecode:"
            "format=duration '" +
            file + "' > /dev/null");
    const double ffprobe = SecondsSince(start);

    start = Clock::now();
    for (const std::string& file : files) {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) == 0) {
            avformat_find_stream_info(format, nullptr);
            avformat_close_input(&format);
        }
    }
    const double loop = SecondsSince(start);

    std::printf("metadata of %d clips: ours %.2f ms per clip (%d failed), ffprobe %.2f ms, FFmpeg's own loop %.2f ms\n",
                count, ours * 1000 / count, failures, ffprobe * 1000 / count, loop * 1000 / count);
    std::printf("metadata: ours / ffprobe %.4f (at most 1.0), ours / FFmpeg's loop %.2f (at most 3)\n", ours / ffprobe,
                ours / loop);
}

} // namespace

int main(int argc, char** argv)
{
    int count = 1000;
    std::string dir = "/dev/shm";
    std::string part = "all";
    for (int index = 1; index + 1 < argc; index += 2) {
        const std::string option = argv[index];
        if (option == "--clips")
            count = std::max(1, std::atoi(argv[index + 1]));
        else if (option == "--dir")
            dir = argv[index + 1];
        else if (option == "--part")
            part = argv[index + 1];
    }
    char pattern[] = "/mavrel-clip-bench-XXXXXX";
    std::string folder = dir + pattern;
    if (mkdtemp(folder.data()) == nullptr) {
        std::printf("no folder under %s\n", dir.c_str());
        return 1;
    }
    if (part == "all" || part == "thumbnail")
        Thumbnail(folder);
    if (part == "all" || part == "rows")
        RowReads(folder);
    if (part == "all" || part == "metadata")
        Metadata(folder, count);
    Run("rm -rf '" + folder + "'");
    return 0;
}
