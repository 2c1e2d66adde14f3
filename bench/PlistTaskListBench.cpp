// A job archive's task list of 200,000 payload dictionaries (about 50 MB of XML): read and parsed,
// converted to a packet, converted back and written, against plistutil converting the same file
// from XML to binary in the same run. Target: ours at most 3 times the reference.

#include "foundation/CFUtilities.h"
#include "foundation/QvPacketPlist.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Declared for posix_spawn, which hands the child this process's environment.
extern char** environ;

namespace {

// 20,000 tasks × 10 payloads gives the 200,000 payload dictionaries of the task list.
constexpr int kTasks = 20000;
constexpr int kPayloadsPerTask = 10;

using bench::Clock;
using bench::SecondsSince;

// One frame per task, as an archive stores them: paths, checksums, sizes, flags and times.
QvPlistValue MakeTaskList()
{
    // The top level maps each frame key to an array of that task's payload dictionaries.
    QvPlistValue list = QvPlistValue::MakeDictionary();
    for (int task = 0; task < kTasks; ++task) {
        QvPlistValue payloads = QvPlistValue::MakeArray();
        char text[160];
        for (int p = 0; p < kPayloadsPerTask; ++p) {
            char key[32];
            std::snprintf(key, sizeof key, "kTaskPayload%02dKey", p);
            QvError code = 0;
            QvPlistValue payload;
            // p modulo 5 picks path, hex text, size, flag or status, so each of the five kinds
            // appears twice per task.
            if (p % 5 == 0) {
                std::snprintf(text, sizeof text, "/media/card/DCIM/100CLIPS/A%03dC%04d_230101_R1AB.mov", p, task);
                payload = QvPayloadCreateCFDictionaryRef(key, kQvDataTypePath, text, "", QvPlistValue(), 0, &code);
            } else if (p % 5 == 1) {
                // The product wraps modulo 2^64 and always prints as 16 hex digits; task 0 gives
                // sixteen zeros.
                std::snprintf(text, sizeof text, "%016llx",
                              static_cast<unsigned long long>(task) * 0x9E3779B97F4A7C15ull);
                payload = QvPayloadCreateCFDictionaryRef(key, kQvDataTypeString, text, "", QvPlistValue(), 0, &code);
            } else if (p % 5 == 2) {
                // At most 19,999 × 104,857,601, about 2.1e12, well inside 64 bits.
                const uint64_t size = static_cast<uint64_t>(task) * 104857601ull;
                payload =
                    QvPayloadCreateCFDictionaryRef(key, kQvDataTypeULongLong, &size, "", QvPlistValue(), 0, &code);
            } else if (p % 5 == 3) {
                const uint8_t flag = task % 2;
                payload = QvPayloadCreateCFDictionaryRef(key, kQvDataTypeBoolean, &flag, "", QvPlistValue(), 0, &code);
            } else {
                const int32_t status = task % 16;
                payload =
                    QvPayloadCreateCFDictionaryRef(key, kQvDataTypeInteger, &status, "", QvPlistValue(), 0, &code);
            }
            payloads.array()->append(payload);
        }
        char frameKey[48];
        // 6 + 8 + 16 + 12 characters plus the terminator fit the 48 bytes; the task number in both
        // fields keeps each of the 20,000 keys distinct.
        std::snprintf(frameKey, sizeof frameKey, "kTask-%08X-0000-4000-8000-%012d", task, task);
        list.dictionary()->add(frameKey, payloads);
    }
    return list;
}

// Spawned without a shell, so paths need no quoting; argv points into arguments, which must
// outlive the spawn. False when the spawn fails or the child does not exit with 0.
bool RunPlistutil(const std::string& input, const std::string& output)
{
    std::vector<std::string> arguments = {"/usr/bin/plistutil", "-i", input, "-o", output};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Seconds for each stage of one round trip; total is their sum.
struct Split
{
    double parse = 0;      // file read and parsed
    double toPacket = 0;   // dictionary -> packet
    double fromPacket = 0; // packet -> dictionary
    double write = 0;      // XML written and the file replaced
    double total() const { return parse + toPacket + fromPacket + write; }
};

// Every stage runs and is timed even after an earlier one failed; the result is true only when all
// four succeeded.
bool RunOurs(const std::string& input, const std::string& output, Split& split)
{
    auto start = Clock::now();
    const QvPlistValue read = CreateCFDictionaryWithContentsOfFile(input.c_str());
    split.parse = SecondsSince(start);

    start = Clock::now();
    QvError code = 0;
    QvPacketOwner packet(QvPacketCreate(read, &code));
    split.toPacket = SecondsSince(start);

    start = Clock::now();
    const QvPlistValue back = QvPacketCreateCFDictionaryRef(packet.get(), &code);
    split.fromPacket = SecondsSince(start);

    start = Clock::now();
    const bool written = SetContentsOfFileToCFDictionary(output.c_str(), back);
    split.write = SecondsSince(start);
    return read && packet && back && written;
}

// Set in main before any benchmark runs.
std::string gFolder;
std::string gInput;

// Every iteration overwrites the same output file.
void BM_PlistutilXmlToBinary(benchmark::State& state)
{
    for (auto _ : state)
        if (!RunPlistutil(gInput, gFolder + "/reference.bplist"))
            state.SkipWithError("plistutil failed");
}

void BM_ReadConvertConvertBackWrite(benchmark::State& state)
{
    Split split;
    for (auto _ : state)
        if (!RunOurs(gInput, gFolder + "/ours.plist", split))
            state.SkipWithError("the round trip failed");
    // The counters show the last iteration's split only.
    state.counters["parse_s"] = split.parse;
    state.counters["to_packet_s"] = split.toPacket;
    state.counters["from_packet_s"] = split.fromPacket;
    state.counters["write_s"] = split.write;
}

} // namespace

int main(int argc, char** argv)
{
    // mkdtemp replaces the XXXXXX in place, so the array becomes the folder's path.
    char folderTemplate[] = "/tmp/mavrel-plist-bench-XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr)
        return 1;
    gFolder = folderTemplate;
    gInput = gFolder + "/tasks.plist";
    // The input is written once, before any timing, so both sides read the same file.
    if (!SetContentsOfFileToCFDictionary(gInput.c_str(), MakeTaskList())) {
        std::fprintf(stderr, "cannot write the task list\n");
        return 1;
    }
    std::printf("task list: %d payload dictionaries, %.1f MB of XML\n", kTasks * kPayloadsPerTask,
                static_cast<double>(std::filesystem::file_size(gInput)) / 1e6);

    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("PlistutilXmlToBinary", BM_PlistutilXmlToBinary)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("ReadConvertConvertBackWrite", BM_ReadConvertConvertBackWrite)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The figure: medians of five alternating runs, so both sides see the same machine state.
    std::vector<double> reference;
    std::vector<double> ours;
    std::vector<Split> splits;
    // Alternating runs: both results are recorded before the failure check ends the program.
    for (int run = 0; run < 5; ++run) {
        auto start = Clock::now();
        const bool referenceOk = RunPlistutil(gInput, gFolder + "/reference.bplist");
        reference.push_back(SecondsSince(start));
        Split split;
        const bool oursOk = RunOurs(gInput, gFolder + "/ours.plist", split);
        ours.push_back(split.total());
        splits.push_back(split);
        if (!referenceOk || !oursOk) {
            std::fprintf(stderr, "a run failed (plistutil %d, ours %d)\n", referenceOk, oursOk);
            return 1;
        }
    }
    // Sorts a copy; with five runs index 2 is the middle value.
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    // Sorted by total, the middle split is the run whose total is the median in ours, so its
    // stages add up to the printed time.
    std::sort(splits.begin(), splits.end(), [](const Split& a, const Split& b) { return a.total() < b.total(); });
    const Split& middle = splits[splits.size() / 2];
    // E.g. ours 6.0 s against 2.5 s for plistutil gives 2.40, within the target of 3.
    const double ratio = median(ours) / median(reference);
    std::printf("plistutil XML -> binary: %.3f s\n", median(reference));
    std::printf("ours: %.3f s (parse %.3f, to packet %.3f, from packet %.3f, write %.3f)\n", median(ours), middle.parse,
                middle.toPacket, middle.fromPacket, middle.write);
    std::printf("ratio: %.2f (target at most 3.00) %s\n", ratio, ratio <= 3.0 ? "met" : "NOT MET");
    std::filesystem::remove_all(gFolder);
    return 0;
}
