// Looking up every payload of a task-sized packet by key, against the same keys and values in a
// std::vector of string pairs searched linearly, measured in the same run. Prints the ratio.

#include "foundation/QvPacket.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// Ten frames of twenty payloads: each timed iteration makes 10 × 20 = 200 lookups, and the
// reference table holds the same 200 entries.
constexpr int kFrameCount = 10;
constexpr int kPayloadsPerFrame = 20;

// The same key builder names the packet's frames, the lookup list and the reference's joined keys,
// so both sides search for identical strings; frame 3 gives kTaskFrameType3.
std::string FrameKey(int frame)
{
    return "kTaskFrameType" + std::to_string(frame);
}

// Payload 7 gives kTaskValue7Key: the keys differ only in the number before a shared suffix.
std::string PayloadKey(int payload)
{
    return "kTaskValue" + std::to_string(payload) + "Key";
}

// Mixed values: numbers and short texts stay inside the payload, paths go to heap blocks.
std::string Value(int frame, int payload)
{
    // The payload index modulo 4 picks the kind, and MakePayload switches on the same remainder,
    // so the text made here must parse as the type chosen there. The shift is at most 19 + 9 = 28,
    // so it fits; frame 2, payload 4 gives "64".
    switch (payload % 4) {
    case 0:
        return std::to_string(uint64_t{1} << (payload + frame));
    case 1:
        return "A001C00" + std::to_string(payload);
    case 2:
        return "/media/card/DCIM/A001_C00" + std::to_string(frame) + "/A001C00" + std::to_string(payload) + ".mxf";
    default:
        // Remainder 3: zero or negative, e.g. payload 3 of frame 2 gives "-6", which MakePayload
        // parses back with stoi.
        return std::to_string(-payload * frame);
    }
}

// Builds the payload from Value's text rather than from its own numbers, so the packet and the
// reference table hold the same values.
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
        // Remainder 1 stores the text as a string, remainder 2 as a path.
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

// Pairs come out in building order, frame by frame, so the packet is searched in the same order
// the reference's keys are.
std::vector<std::pair<std::string, std::string>> LookupKeys()
{
    std::vector<std::pair<std::string, std::string>> keys;
    for (int frame = 0; frame < kFrameCount; ++frame) {
        for (int payload = 0; payload < kPayloadsPerFrame; ++payload)
            keys.emplace_back(FrameKey(frame), PayloadKey(payload));
    }
    return keys;
}

// The packet and key list are built before the timed loop; each lookup finds the frame by key,
// then the payload inside it, then reads its data.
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
    // Items are lookups, iterations × 200, so both benchmarks report rates per lookup that the
    // ratio can compare.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
    QvPacketDestroyPacket(packet);
}
BENCHMARK(PacketLookup);

// The reference: one vector of (frame key / payload key, value) pairs, searched from the front.
void ReferenceLookup(benchmark::State& state)
{
    // Key i matches entry i, so the linear search compares i + 1 entries: 100.5 on average over
    // the 200 keys.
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

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeBenchmarks(&argc, argv))
        return 1;
    bench::RatioReporter reporter(bench::RatioReporter::Keep::Latest);
    bench::RunBenchmarks(reporter);
    reporter.printRatio("packet lookup / reference", "PacketLookup", "ReferenceLookup", 2, "");
    return 0;
}
