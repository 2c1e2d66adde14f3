// Looking up every payload of a task-sized packet by key, against the same keys and values in a
// std::vector of string pairs searched linearly, measured in the same run. Prints the ratio.

#include "foundation/QvPacket.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kFrameCount = 10;
constexpr int kPayloadsPerFrame = 20;

std::string FrameKey(int frame)
{
    return "kTaskFrameType" + std::to_string(frame);
}

std::string PayloadKey(int payload)
{
    return "kTaskValue" + std::to_string(payload) + "Key";
}

// Mixed values: numbers and short texts stay inside the payload, paths go to heap blocks.
std::string Value(int frame, int payload)
{
    switch (payload % 4) {
    case 0:
        return std::to_string(uint64_t{1} << (payload + frame));
    case 1:
        return "A001C00" + std::to_string(payload);
    case 2:
        return "/media/card/DCIM/A001_C00" + std::to_string(frame) + "/A001C00" + std::to_string(payload) + ".mxf";
    default:
        return std::to_string(-payload * frame);
    }
}

QvPayloadRec* MakePayload(int frame, int payload)
{
    const std::string value = Value(frame, payload);
    QvPayloadRec* record = nullptr;
    switch (payload % 4) {
    case 0:
        record = QvPayloadCreate(kQvDataTypeULongLong, nullptr);
        QvPayloadSetULongLongData(record, std::stoull(value));
        break;
    case 3:
        record = QvPayloadCreate(kQvDataTypeInteger, nullptr);
        QvPayloadSetIntegerData(record, std::stoi(value));
        break;
    default:
        record = QvPayloadCreate(payload % 4 == 1 ? kQvDataTypeString : kQvDataTypePath, nullptr);
        QvPayloadSetStringData(record, value.c_str());
        break;
    }
    QvPayloadSetKey(record, PayloadKey(payload).c_str());
    return record;
}

QvPacketRec* MakePacket()
{
    QvPacketRec* packet = QvPacketCreate(kFrameCount, nullptr);
    for (int frame = 0; frame < kFrameCount; ++frame) {
        QvFrameRec* record = QvFrameCreate(kPayloadsPerFrame, nullptr);
        QvFrameSetKey(record, FrameKey(frame).c_str());
        for (int payload = 0; payload < kPayloadsPerFrame; ++payload)
            QvFrameAppendPayload(record, MakePayload(frame, payload));
        QvPacketAppendFrame(packet, record);
    }
    return packet;
}

std::vector<std::pair<std::string, std::string>> LookupKeys()
{
    std::vector<std::pair<std::string, std::string>> keys;
    for (int frame = 0; frame < kFrameCount; ++frame) {
        for (int payload = 0; payload < kPayloadsPerFrame; ++payload)
            keys.emplace_back(FrameKey(frame), PayloadKey(payload));
    }
    return keys;
}

void PacketLookup(benchmark::State& state)
{
    QvPacketRec* packet = MakePacket();
    const auto keys = LookupKeys();
    for (auto _ : state) {
        for (const auto& [frameKey, payloadKey] : keys) {
            QvFrameRec* frame = QvPacketGetFrameForKey(packet, frameKey.c_str(), nullptr);
            QvPayloadRec* payload = QvFrameGetPayloadForKey(frame, payloadKey.c_str(), nullptr);
            benchmark::DoNotOptimize(QvPayloadGetData(payload, nullptr));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
    QvPacketDestroyPacket(packet);
}
BENCHMARK(PacketLookup);

// The reference: one vector of (frame key / payload key, value) pairs, searched from the front.
void ReferenceLookup(benchmark::State& state)
{
    std::vector<std::pair<std::string, std::string>> table;
    std::vector<std::string> keys;
    for (int frame = 0; frame < kFrameCount; ++frame) {
        for (int payload = 0; payload < kPayloadsPerFrame; ++payload) {
            keys.push_back(FrameKey(frame) + "/" + PayloadKey(payload));
            table.emplace_back(keys.back(), Value(frame, payload));
        }
    }
    for (auto _ : state) {
        for (const std::string& key : keys) {
            const std::string* value = nullptr;
            for (const auto& entry : table) {
                if (entry.first == key) {
                    value = &entry.second;
                    break;
                }
            }
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}
BENCHMARK(ReferenceLookup);

// Shows the usual console output and keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                fTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    const std::map<std::string, double>& times() const { return fTimes; }

private:
    std::map<std::string, double> fTimes;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& times = reporter.times();
    const auto packet = times.find("PacketLookup");
    const auto reference = times.find("ReferenceLookup");
    if (packet == times.end() || reference == times.end() || reference->second <= 0) {
        std::printf("packet lookup / reference: not measured (both benchmarks must run)\n");
        return 0;
    }
    std::printf("packet lookup / reference: %.2f\n", packet->second / reference->second);
    return 0;
}
