#pragma once
// A gate a file layer's hook waits at (a read of a held card, say) until the test opens it. A
// waiter gives up after two minutes, so a test that fails before opening it never hangs.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace mavrel::test {

class ReadGate
{
public:
    void wait()
    {
        std::unique_lock lock(fMutex);
        fChanged.wait_for(lock, std::chrono::minutes(2), [this] { return fOpen; });
    }

    void open()
    {
        std::lock_guard lock(fMutex);
        fOpen = true;
        fChanged.notify_all();
    }

    // Reads wait again.
    void close()
    {
        std::lock_guard lock(fMutex);
        fOpen = false;
    }

private:
    std::mutex fMutex;
    std::condition_variable fChanged;
    bool fOpen = false;
};

} // namespace mavrel::test
