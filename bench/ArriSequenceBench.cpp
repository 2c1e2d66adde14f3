// An hour of ARRIRAW frames at 24 fps is 86,400 frame files, each a task that joins its sequence
// when it is made and leaves it when it goes. Measured in the same run, best of five:
// - the product's join and leave of 86,400 frame files in forward, reverse and shuffled order,
//   against an ordered set of the same path strings filled and emptied in the same orders;
// - the metadata generation of a 2,400-frame sequence against that of a 240-frame sequence of the
//   same frame size (it reads one frame file, not the sequence);
// and the memory a frame-file task holds beyond a plain file task.

#include "BenchSupport.h"

#include "clips/arri/JobTaskFileVideoArri.h"
#include "clips/arri/JobTaskFileVideoArriAri.h"
#include "clips/arri/JobTaskFileVideoArriManager.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/engine/JobTaskFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kHour = 86400;

std::string gFolder;

// A frame file: its header and a small image; every frame links to one real file.
void WriteFrame(const std::string& path)
{
    std::vector<uint8_t> bytes(4096 + 16, 0);
    auto put = [&](size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    std::memcpy(bytes.data(), "ARRI", 4);
    put(4, 0x12345678);
    put(12, 3);
    put(20, 16);
    put(24, 9);
    put(44, 16);
    put(48, 9);
    put(68, 4096);
    put(72, 16);
    float one = 1.0f;
    std::memcpy(bytes.data() + 196, &one, 4);
    std::memcpy(bytes.data() + 316, "GRBG", 4);
    put(416, 24000);
    put(420, 24000);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> MakeSequence(const std::string& folder, uint32_t count)
{
    std::string command = "mkdir -p '" + folder + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    // A file system limits the links of one file (65,000 on ext4): a real file per 40,000 frames.
    constexpr uint32_t kLinksPerFile = 40000;
    std::vector<std::string> paths;
    char name[64];
    for (uint32_t i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "/A001C003_230412_R1ZA.%07u.ari", i);
        paths.push_back(folder + name);
        if (i % kLinksPerFile == 0)
            WriteFrame(paths.back());
        else if (link(paths[i - i % kLinksPerFile].c_str(), paths.back().c_str()) != 0)
            return {};
    }
    return paths;
}

using Order = std::vector<size_t>;

std::vector<Order> Orders(size_t count)
{
    Order forward(count);
    for (size_t i = 0; i < count; ++i)
        forward[i] = i;
    Order reverse(forward.rbegin(), forward.rend());
    Order shuffled = forward;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    return {forward, reverse, shuffled};
}

double Best(int rounds, const std::function<double()>& round)
{
    double best = 1e30;
    for (int r = 0; r < rounds; ++r)
        best = std::min(best, round());
    return best;
}

} // namespace

int main()
{
    char pattern[] = "/tmp/arri_sequence_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    gFolder = pattern;
    if (JobTaskFileVideoArri::initARRISupport() != 0) {
        std::fprintf(stderr, "the ARRI support does not start\n");
        return 1;
    }

    // ---- Join and leave ----
    const std::vector<std::string> paths = MakeSequence(gFolder + "/hour", kHour);
    if (paths.size() != kHour) {
        std::fprintf(stderr, "cannot make %u frame files in %s\n", kHour, gFolder.c_str());
        return 1;
    }
    std::vector<std::unique_ptr<JobTaskFileVideoArriAri>> frames;
    frames.reserve(kHour);
    for (const std::string& path : paths) {
        QvError error = 0;
        frames.emplace_back(new JobTaskFileVideoArriAri(path, nullptr, &error));
        if (error != 0) {
            std::fprintf(stderr, "frame file %s: %d\n", path.c_str(), error);
            return 1;
        }
    }
    // The frames exist; the join and leave are measured on their own.
    for (auto& frame : frames)
        JobTaskFileVideoArriManager::resignArriFileFromManager(frame.get());
    const char* names[3] = {"forward", "reverse", "shuffled"};
    const std::vector<Order> orders = Orders(kHour);
    for (size_t o = 0; o < orders.size(); ++o) {
        const Order& order = orders[o];
        const double ours = Best(5, [&] {
            const auto start = bench::Clock::now();
            for (size_t i : order)
                JobTaskFileVideoArriManager::assignArriFileToManager(frames[i].get());
            for (size_t i : order)
                JobTaskFileVideoArriManager::resignArriFileFromManager(frames[i].get());
            return bench::SecondsSince(start);
        });
        const double reference = Best(5, [&] {
            const auto start = bench::Clock::now();
            std::set<std::string> set;
            for (size_t i : order)
                set.insert(paths[i]);
            for (size_t i : order)
                set.erase(paths[i]);
            return bench::SecondsSince(start);
        });
        std::printf("join and leave of %u frame files, %s: %.1f ms, ordered set %.1f ms, ratio %.2f (at most 3)\n",
                    kHour, names[o], ours * 1e3, reference * 1e3, ours / reference);
    }
    for (auto& frame : frames)
        JobTaskFileVideoArriManager::assignArriFileToManager(frame.get());

    // ---- Memory of a frame-file task beyond a plain file task ----
    {
        constexpr uint32_t kCount = 2000;
        std::vector<std::unique_ptr<JobTaskFile>> plain;
        const size_t before = mallinfo2().uordblks;
        for (uint32_t i = 0; i < kCount; ++i) {
            QvError error = 0;
            plain.emplace_back(new JobTaskFile(paths[i], nullptr, &error));
        }
        const size_t plainBytes = mallinfo2().uordblks - before;
        // Frames of a second sequence, so they join a sequence of their own like the hour's.
        const std::vector<std::string> second = MakeSequence(gFolder + "/second", kCount);
        std::vector<std::unique_ptr<JobTaskFileVideoArriAri>> ari;
        const size_t middle = mallinfo2().uordblks;
        for (uint32_t i = 0; i < kCount; ++i) {
            QvError error = 0;
            ari.emplace_back(new JobTaskFileVideoArriAri(second[i], nullptr, &error));
        }
        const size_t ariBytes = mallinfo2().uordblks - middle;
        std::printf("memory of a frame-file task beyond a plain file task: %.0f bytes (at most 1024)\n",
                    (static_cast<double>(ariBytes) - static_cast<double>(plainBytes)) / kCount);
    }
    frames.clear();

    // ---- Generation reads one frame file ----
    QvTemplateRec txt;
    txt.reportFormat = 2;
    const std::string metadata = gFolder + "/metadata";
    std::system(("mkdir -p '" + metadata + "'").c_str());
    double seconds[2] = {};
    const uint32_t counts[2] = {240, 2400};
    for (int s = 0; s < 2; ++s) {
        const std::vector<std::string> sequence = MakeSequence(gFolder + "/gen" + std::to_string(s), counts[s]);
        std::vector<std::unique_ptr<JobTaskFileVideoArriAri>> files;
        for (const std::string& path : sequence) {
            QvError error = 0;
            files.emplace_back(new JobTaskFileVideoArriAri(path, nullptr, &error));
        }
        seconds[s] = Best(5, [&] {
            auto* clip = static_cast<JobTaskFileVideo*>(files.front()->videoFile());
            const auto start = bench::Clock::now();
            clip->JobTaskFileVideo::generateMetaDataAndThumbnails(metadata, metadata, &txt);
            return bench::SecondsSince(start);
        });
    }
    std::printf("metadata of 2,400 frames / 240 frames: %.2f (at most 1.5; %.3f ms and %.3f ms)\n",
                seconds[1] / seconds[0], seconds[1] * 1e3, seconds[0] * 1e3);

    JobTaskFileVideoArri::closeARRISupport();
    std::system(("rm -rf '" + gFolder + "'").c_str());
    return 0;
}
