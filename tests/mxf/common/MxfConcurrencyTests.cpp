// Calls on different handles from different threads: the log channel, label texts, conversions
// and JSON share no unguarded state (run under ThreadSanitizer).

#include "mxf/ArriMxfMetadata.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs four threads of 200 rounds each, where each thread works only on its own file handle and
// checks UL formatting, colour-space conversion, device-info JSON round trips and write-stack
// push/pop against known answers. It also logs and reinstalls the handler as it goes. Any mismatch
// bumps a shared failure counter. gMessages counts every delivered log message across threads, so
// a lost or doubled delivery changes the final total.
std::atomic<int> gMessages{0};

void CountingHandler(const char*, unsigned)
{
    gMessages.fetch_add(1, std::memory_order_relaxed);
}

TEST(MxfConcurrency, ClipsOnSeveralThreads)
{
    ASSERT_EQ(arrimxf_metadata_convert_init(), 0);
    arrimxf_log_init(2, &CountingHandler);
    // Reset after the init calls, so only messages sent by the threads are counted.
    gMessages = 0;
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            // Even threads use one key and odd threads another, so two threads share each key and
            // its formatted text.
            const arrimxf_match_key_t& own = t % 2 == 0 ? arrimxf_key_primer_pack : arrimxf_key_fill_item;
            const std::string expected = arrimxf_ul_pretty_format(own.ul);
            arrimxf_file_t* file = arrimxf_file_alloc(nullptr);
            for (int round = 0; round < kRounds; ++round) {
                if (expected != arrimxf_ul_pretty_format(own.ul))
                    ++failures;
                arrimxf_log(2, "thread %d round %d", t, round);
                // Reinstalling the handler while other threads log puts the handler swap and log
                // delivery on the same shared channel.
                arrimxf_log_init(2, &CountingHandler);
                arrimxf_color_encoding_t encoding{};
                uint32_t index = 0;
                // Even rounds pass index 6, which must come back as 6; odd rounds pass 99, which
                // the check below expects to come back as 2.
                arrimxf_color_space_index_to_color_encoding(round % 2 == 0 ? 6u : 99u, &encoding);
                arrimxf_color_encoding_to_color_space_index(&encoding, &index);
                if (index != (round % 2 == 0 ? 6u : 2u))
                    ++failures;
                arrimxf_camera_device_info_t device{};
                std::strcpy(device.camera_model, "Robin");
                device.camera_serial_number = t * 1000 + round;
                char json[256];
                const int64_t length = arrimxf_metadata_convert_dev_info_to_json(&device, json, sizeof(json));
                arrimxf_camera_device_info_t back{};
                if (length <= 0 ||
                    arrimxf_metadata_convert_dev_info_from_json(&back, json, static_cast<size_t>(length)) != 0 ||
                    back.camera_serial_number != device.camera_serial_number)
                    ++failures;
                arrimxf_match_key_t popped{};
                // A failed allocation counts one failure per round instead of dereferencing null.
                if (file == nullptr || arrimxf_write_stack_push(file, &own) != 0 ||
                    arrimxf_write_stack_pop(file, &popped) != 0 || std::strcmp(popped.key_name, own.key_name) != 0)
                    ++failures;
            }
            arrimxf_release(file);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // With 4 threads and 200 rounds this is 4 × 200 × 3 / 2 = 1200.
    EXPECT_EQ(gMessages.load(), kThreads * kRounds * 3 / 2); // every round logs, every other one twice
    // Clears the handler so later logging no longer reaches CountingHandler.
    arrimxf_log_init(2, nullptr);
    EXPECT_EQ(arrimxf_metadata_convert_exit(), 0);
}

} // namespace
