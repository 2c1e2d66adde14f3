// Writing all bytes: short counts go on where they stopped, an interrupted call is repeated, a
// write that makes no progress or fails ends with its error instead of looping or passing.

#include "platform/FileIO.h"

#include "support/TestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

// Answers each positional write with the next scripted result (a count, capped at the length
// asked, or a negative errno) and records what it was asked.
class ScriptedWrites : public QvFileIO
{
public:
    explicit ScriptedWrites(std::vector<ssize_t> results) : fResults(std::move(results)) {}

    ssize_t writeAt(int, const void* buffer, size_t length, uint64_t offset) override
    {
        const ssize_t result = fCalls < fResults.size() ? fResults[fCalls] : ssize_t(length);
        ++fCalls;
        if (result <= 0)
            return result;
        const size_t count = std::min(size_t(result), length);
        fWritten.resize(std::max(fWritten.size(), size_t(offset) + count));
        fWritten.replace(size_t(offset), count, static_cast<const char*>(buffer), count);
        return ssize_t(count);
    }

    std::vector<ssize_t> fResults;
    size_t fCalls = 0;
    std::string fWritten;
};

TEST(FileIOWriteFully, PositionalWritesGoOnOrStopWithTheirError)
{
    const std::string text = "A001C001.mov";
    struct WriteCase
    {
        const char* name;
        std::vector<ssize_t> results;
        int64_t expected;
        std::string written;
        size_t calls;
    } cases[] = {
        {"one call", {}, 12, text, 1},
        {"short counts", {5, 4, 1, 2}, 12, text, 4},
        {"interrupted", {-EINTR, 7, -EINTR, 5}, 12, text, 4},
        {"no progress", {5, 0}, -EIO, text.substr(0, 5), 2},
        {"disk full after a part", {8, -ENOSPC}, -ENOSPC, text.substr(0, 8), 2},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWrites io(c.results);
        // Placed at an offset: every continuation must land right after the bytes before it.
        EXPECT_EQ(QvFileIOWriteFully(io, 3, text.data(), text.size(), 100), c.expected);
        EXPECT_EQ(io.fWritten.substr(std::min(io.fWritten.size(), size_t(100))), c.written);
        EXPECT_EQ(io.fCalls, c.calls);
    }
}

TEST(FileIOWriteFully, StreamWritesReachTheFileOrGiveTheError)
{
    ScopedTempDir folder;
    const std::string path = folder / "report.txt";
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    const std::string first(100'000, 'a');
    const std::string second = "tail";
    // Small pieces and an appending file: the bytes follow one another whole.
    EXPECT_EQ(QvFileIOWriteFully(file, first.data(), first.size(), 4096), int64_t(first.size()));
    EXPECT_EQ(QvFileIOWriteFully(file, second.data(), second.size()), int64_t(second.size()));
    EXPECT_EQ(QvFileIOWriteFully(file, second.data(), 0), 0);
    close(file);
    EXPECT_EQ(ReadFile(path), first + second);

    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_EQ(QvFileIOWriteFully(full, first.data(), first.size()), -ENOSPC);
    close(full);
    EXPECT_EQ(QvFileIOWriteFully(full, first.data(), first.size()), -EBADF);
}

} // namespace
