// Eight jobs loading their first Blackmagic RAW clip at once: the plug-in's entry points are
// written once and read by every thread without a race (run under ThreadSanitizer).

#include "clips/vendor/braw/BlackmagicRawApiLoader.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(BrawLoaderConcurrency, EightFirstFactoriesAtOnce)
{
    const std::string folder = std::string(MAVREL_TEST_PLUGINS_DIR) + "/braw";
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<IBlackmagicRawFactory*> factories(kThreads, nullptr);
    std::vector<BrawResult> helpers(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            factories[i] = i % 2 == 0 ? CreateBlackmagicRawFactoryInstanceFromPath(folder.c_str())
                                      : CreateBlackmagicRawFactoryInstance();
            helpers[i] = VariantInit(nullptr);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The odd threads search the usual folders, which hold no plug-in: they find the one an even
    // thread loaded, or none when they came first.
    int made = 0;
    for (int i = 0; i < kThreads; ++i) {
        if (i % 2 == 0) {
            EXPECT_NE(factories[i], nullptr) << i;
        }
        if (factories[i] != nullptr) {
            ++made;
            factories[i]->Release();
        }
    }
    void* library = ::dlopen((folder + "/libmavrel-braw.so").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << "the plug-in stays loaded";
    auto count = reinterpret_cast<int (*)()>(::dlsym(library, "FakeBrawFactoryCount"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count(), made);
    ::dlclose(library);
    IBlackmagicRawFactory* later = CreateBlackmagicRawFactoryInstance();
    ASSERT_NE(later, nullptr) << "later calls use the loaded plug-in";
    later->Release();
}

} // namespace
