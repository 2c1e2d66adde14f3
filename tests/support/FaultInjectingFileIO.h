#pragma once
// A file layer for engine tests: passes every call to a real layer (POSIX by default), injects
// failures, short counts, latency, a reported size or a hook by path pattern, operation and call
// number, and records every call (path, operation, offset, length, result, start and end time).
// Safe from any thread.

#include "platform/FileIO.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace mavrel::test {

enum class IOOperation
{
    kOpenSource,
    kCreateDestination,
    kOpenForVerify,
    kOpenToSync,
    kRead,
    kWrite,
    kSync,
    kStartWriteback,
    kSyncFileSystem,
    kAwaitWriteback,
    kAdvise,
    kStatDescriptor,
    kStatPath,
    kStatName, // links not followed
    kSetTimes,
    kClose,
    kStartThread, // the "path" is the thread's role
    kOpenFolder,
    // The "path" of these three is the new name.
    kRenameNoReplace,
    kLink,
    kRenameReplacing,
    kRemove,
    kDropDeviceCache, // the "path" is the device's
};

const char* IOOperationName(IOOperation operation);

// Calls that name a file in a folder descriptor are matched and recorded by the whole path: the
// path the folder was opened with through this layer, "/" and the name.
//
// One injection. A call matches when its operation is `operation` and its path matches `pattern`
// (fnmatch, so "*" matches "/" too). The matching calls are counted per fault from 1; calls
// `firstCall` to `firstCall + count - 1` (every one from `firstCall` on when `count` is 0) get it.
struct IOFault
{
    IOOperation operation = IOOperation::kRead;
    std::string pattern = "*";
    uint64_t firstCall = 1;
    uint64_t count = 1;

    int error = 0;                        // fail with this errno (before the real call is made)
    size_t partialCount = 0;              // reads and writes: move at most this many bytes in the call
    std::chrono::microseconds latency{0}; // sleep before the call
    std::optional<uint64_t> reportedSize; // stat calls: st_size reads this
    bool flipFirstByte = false;           // writes: the call's first byte reaches the file inverted, unseen
    std::function<void()> before;         // runs before the call (outside the layer's lock)
    // Setting times only: runs after the real call with its path, as a file system that does
    // something else with the time given (outside the layer's lock).
    std::function<void(const std::string& path)> afterSetTimes;
    // Renames and links only: runs after the real call with the new name, as a file system that
    // changes a file as it names it (outside the layer's lock).
    std::function<void(const std::string& path)> afterName;
};

struct IOCall
{
    IOOperation operation;
    std::string path;
    int descriptor = -1;
    uint64_t offset = 0;
    uint64_t length = 0;
    int64_t result = 0;
    std::thread::id thread;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point end;
};

class FaultInjectingFileIO : public QvFileIO
{
public:
    explicit FaultInjectingFileIO(QvFileIO& inner = QvFileIODefault());

    void addFault(IOFault fault);
    void clearFaults();
    // Every read, write and sync sleeps a random time up to `maximum` before the call, from a seeded
    // generator (for stress runs).
    void setJitter(uint64_t seed, std::chrono::microseconds maximum);
    // What syncsWholeFileSystem answers for every file (unset: the real layer's answer), so a test
    // takes either way of syncing a batch wherever its folder lies.
    void answerSyncsWholeFileSystem(std::optional<bool> answer);
    // What keepsFilesInMemory answers for every file: false until told otherwise, so the copies of
    // small files are synced in batches wherever the test's folder lies (a tmpfs included).
    void answerKeepsFilesInMemory(bool answer);

    std::vector<IOCall> calls() const;
    // The calls of one operation whose path matches the pattern, in the order they started.
    std::vector<IOCall> calls(IOOperation operation, const std::string& pattern = "*") const;
    // Descriptors opened through the layer and not closed yet.
    std::set<int> openDescriptors() const;
    void clearCalls();

    int openSource(int folder, const std::string& name) override;
    int openForVerify(int folder, const std::string& name) override;
    int openToSync(int folder, const std::string& name) override;
    int openFolder(const std::string& path) override;
    int createDestination(int folder, const std::string& name, mode_t mode) override;
    int statAt(int folder, const std::string& name, struct stat* info) override;
    int statNameAt(int folder, const std::string& name, struct stat* info) override;
    int setFileTimes(int folder, const std::string& name, const struct timespec& access,
                     const struct timespec& modification) override;
    int renameNoReplace(int folder, const std::string& from, const std::string& to) override;
    int linkFile(int folder, const std::string& from, const std::string& to) override;
    int renameReplacing(int folder, const std::string& from, const std::string& to) override;
    int removeFile(int folder, const std::string& name) override;
    ssize_t readAt(int descriptor, void* buffer, size_t length, uint64_t offset) override;
    ssize_t writeAt(int descriptor, const void* buffer, size_t length, uint64_t offset) override;
    int sync(int descriptor) override;
    int startWriteback(int descriptor, uint64_t offset, uint64_t length) override;
    bool syncsWholeFileSystem(int descriptor) override;
    bool keepsFilesInMemory(int descriptor) override;
    int syncFileSystem(int descriptor) override;
    int awaitWriteback(int descriptor, uint64_t offset, uint64_t length) override;
    int adviseDontNeed(int descriptor, uint64_t offset, uint64_t length) override;
    int dropDeviceCache(const std::string& device, dev_t number) override;
    int statDescriptor(int descriptor, struct stat* info) override;
    int closeFile(int descriptor) override;
    int startThread(std::thread& thread, std::function<void()> body, const std::string& role) override;

private:
    struct Injection
    {
        int error = 0;
        size_t partialCount = 0;
        std::optional<uint64_t> reportedSize;
        bool flipFirstByte = false;
        std::vector<std::function<void(const std::string&)>> afterSetTimes;
        std::vector<std::function<void(const std::string&)>> afterName;
    };

    std::string pathOf(int descriptor) const;
    // The whole path of a name in a folder (the name itself for AT_FDCWD).
    std::string pathIn(int folder, const std::string& name) const;
    // Finds the matching faults, counts the call for each, sleeps and runs hooks; gives what to inject.
    Injection prepare(IOOperation operation, const std::string& path);
    int64_t finish(IOOperation operation, const std::string& path, int descriptor, uint64_t offset, uint64_t length,
                   int64_t result, std::chrono::steady_clock::time_point start);
    int openWith(IOOperation operation, const std::string& path, const std::function<int()>& open);
    // A call on names only: injected, made, recorded.
    int nameCall(IOOperation operation, const std::string& path, const std::function<int()>& call);

    QvFileIO& fInner;
    mutable std::mutex fMutex;
    std::vector<IOFault> fFaults;
    std::vector<uint64_t> fMatches;
    std::vector<IOCall> fCalls;
    std::map<int, std::string> fOpen;
    uint64_t fJitterState = 0;
    std::chrono::microseconds fJitterMaximum{0};
    std::optional<bool> fSyncsWholeFileSystem;
    bool fKeepsFilesInMemory = false;
};

// Every no-replace rename answers EINVAL and every hard link EPERM, as exFAT through FUSE does: names
// are then taken by a check and a plain rename (QvRenameNoReplace).
void RefuseNoReplaceAndLinks(FaultInjectingFileIO& io);

} // namespace mavrel::test
