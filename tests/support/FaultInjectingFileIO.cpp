// The file layer that injects failures, short counts and latency by path, operation and call.

#include "support/FaultInjectingFileIO.h"

#include <fnmatch.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace mavrel::test {

// Gives a readable name for each operation, for test messages about recorded calls. "?" is
// returned only for a value outside the enum.
const char* IOOperationName(IOOperation operation)
{
    switch (operation) {
    case IOOperation::kOpenSource:
        return "openSource";
    case IOOperation::kCreateDestination:
        return "createDestination";
    case IOOperation::kOpenForVerify:
        return "openForVerify";
    case IOOperation::kOpenToSync:
        return "openToSync";
    case IOOperation::kRead:
        return "read";
    case IOOperation::kWrite:
        return "write";
    case IOOperation::kSync:
        return "sync";
    case IOOperation::kStartWriteback:
        return "startWriteback";
    case IOOperation::kSyncFileSystem:
        return "syncFileSystem";
    case IOOperation::kAwaitWriteback:
        return "awaitWriteback";
    case IOOperation::kAdvise:
        return "advise";
    case IOOperation::kStatDescriptor:
        return "statDescriptor";
    case IOOperation::kStatPath:
        return "statPath";
    case IOOperation::kStatName:
        return "statName";
    case IOOperation::kSetTimes:
        return "setTimes";
    case IOOperation::kClose:
        return "close";
    case IOOperation::kStartThread:
        return "startThread";
    case IOOperation::kOpenFolder:
        return "openFolder";
    case IOOperation::kRenameNoReplace:
        return "renameNoReplace";
    case IOOperation::kLink:
        return "link";
    case IOOperation::kRenameReplacing:
        return "renameReplacing";
    case IOOperation::kRemove:
        return "remove";
    case IOOperation::kDropDeviceCache:
        return "dropDeviceCache";
    }
    return "?";
}

// fInner is held by reference, so the inner layer must outlive this one.
FaultInjectingFileIO::FaultInjectingFileIO(QvFileIO& inner) : fInner(inner) {}

// fMatches runs parallel to fFaults. Entry i counts the calls that matched fault i and starts at
// 0, so a fault's call numbers begin from the moment it is added.
void FaultInjectingFileIO::addFault(IOFault fault)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fFaults.push_back(std::move(fault));
    fMatches.push_back(0);
}

// Both vectors are cleared together so that they keep the same length.
void FaultInjectingFileIO::clearFaults()
{
    std::lock_guard<std::mutex> guard(fMutex);
    fFaults.clear();
    fMatches.clear();
}

void FaultInjectingFileIO::setJitter(uint64_t seed, std::chrono::microseconds maximum)
{
    std::lock_guard<std::mutex> guard(fMutex);
    // OR-ing with 1 keeps the xorshift state nonzero, since a zero state would stay zero forever
    // and never produce any jitter. For example, seed 0 becomes 1 and seed 6 becomes 7.
    fJitterState = seed | 1;
    // A maximum of zero turns jitter off, because prepare draws only when count() > 0.
    fJitterMaximum = maximum;
}

void FaultInjectingFileIO::answerSyncsWholeFileSystem(std::optional<bool> answer)
{
    std::lock_guard<std::mutex> guard(fMutex);
    // std::nullopt hands the question back to the inner layer.
    fSyncsWholeFileSystem = answer;
}

void FaultInjectingFileIO::answerKeepsFilesInMemory(bool answer)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fKeepsFilesInMemory = answer;
}

std::vector<IOCall> FaultInjectingFileIO::calls() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    // Returns a copy, so the caller can inspect it while other threads keep recording.
    return fCalls;
}

// fCalls is in the order calls finished, since finish appends after the real call. Sorting by
// start restores the order in which they began. Stable sorting keeps calls with equal start times
// in their recorded order.
std::vector<IOCall> FaultInjectingFileIO::calls(IOOperation operation, const std::string& pattern) const
{
    std::vector<IOCall> selected;
    for (const IOCall& call : calls())
        if (call.operation == operation && fnmatch(pattern.c_str(), call.path.c_str(), 0) == 0)
            selected.push_back(call);
    std::stable_sort(selected.begin(), selected.end(),
                     [](const IOCall& a, const IOCall& b) { return a.start < b.start; });
    return selected;
}

// fOpen holds every descriptor that openWith got a nonnegative result for and that has not yet
// been passed to closeFile.
std::set<int> FaultInjectingFileIO::openDescriptors() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    std::set<int> descriptors;
    for (const auto& [descriptor, path] : fOpen)
        descriptors.insert(descriptor);
    return descriptors;
}

void FaultInjectingFileIO::clearCalls()
{
    std::lock_guard<std::mutex> guard(fMutex);
    fCalls.clear();
}

// A descriptor not opened through this layer, or already closed, gives an empty path. Such calls
// then match only patterns that match the empty string, such as "*".
std::string FaultInjectingFileIO::pathOf(int descriptor) const
{
    std::lock_guard<std::mutex> guard(fMutex);
    const auto found = fOpen.find(descriptor);
    return found == fOpen.end() ? std::string() : found->second;
}

// For example, a folder opened as "/tmp/t" and the name "a.jpg" give "/tmp/t/a.jpg". An unknown
// folder gives "/a.jpg".
std::string FaultInjectingFileIO::pathIn(int folder, const std::string& name) const
{
    return folder == AT_FDCWD ? name : pathOf(folder) + "/" + name;
}

FaultInjectingFileIO::Injection FaultInjectingFileIO::prepare(IOOperation operation, const std::string& path)
{
    Injection injection;
    std::chrono::microseconds sleep{0};
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        for (size_t index = 0; index < fFaults.size(); ++index) {
            const IOFault& fault = fFaults[index];
            if (fault.operation != operation || fnmatch(fault.pattern.c_str(), path.c_str(), 0) != 0)
                continue;
            // The counter advances on every call that matches the operation and pattern, including
            // calls outside the window. With firstCall 3 and count 2, matching calls 3 and 4 are
            // injected, while calls 1, 2 and 5 onward pass through untouched.
            const uint64_t call = ++fMatches[index];
            if (call < fault.firstCall || (fault.count != 0 && call >= fault.firstCall + fault.count))
                continue;
            // When several faults are active, the first one added with an error wins. A later
            // fault's partialCount and reportedSize replace earlier ones, flips are OR-ed,
            // latencies add up, and every hook is kept in the order the faults were added.
            if (fault.error != 0 && injection.error == 0)
                injection.error = fault.error;
            if (fault.partialCount != 0)
                injection.partialCount = fault.partialCount;
            if (fault.reportedSize)
                injection.reportedSize = fault.reportedSize;
            injection.flipFirstByte = injection.flipFirstByte || fault.flipFirstByte;
            sleep += fault.latency;
            if (fault.before)
                hooks.push_back(fault.before);
            if (fault.afterSetTimes)
                injection.afterSetTimes.push_back(fault.afterSetTimes);
            if (fault.afterName)
                injection.afterName.push_back(fault.afterName);
        }
        // Jitter touches only reads, writes and syncs. Each draw advances one shared xorshift
        // state under the lock, so the sequence of sleeps repeats for a given seed, though which
        // thread gets which sleep depends on the order of calls. Taking the state modulo maximum +
        // 1 gives 0 to maximum microseconds inclusive, for example 0 to 500 for 500.
        if (fJitterMaximum.count() > 0 &&
            (operation == IOOperation::kRead || operation == IOOperation::kWrite || operation == IOOperation::kSync)) {
            fJitterState ^= fJitterState << 13;
            fJitterState ^= fJitterState >> 7;
            fJitterState ^= fJitterState << 17;
            sleep += std::chrono::microseconds(fJitterState % static_cast<uint64_t>(fJitterMaximum.count() + 1));
        }
    }
    // Hooks and the sleep run after the lock is released. A hook can therefore call back into the
    // layer (add faults, read calls), and a sleeping call does not hold up other threads.
    for (const auto& hook : hooks)
        hook();
    if (sleep.count() > 0)
        std::this_thread::sleep_for(sleep);
    return injection;
}

// Records the call with the calling thread and its end time, then returns result unchanged so each
// wrapper can return it directly. The record is made whether the result is a success, a real
// failure or an injected one.
int64_t FaultInjectingFileIO::finish(IOOperation operation, const std::string& path, int descriptor, uint64_t offset,
                                     uint64_t length, int64_t result, std::chrono::steady_clock::time_point start)
{
    IOCall call{operation,
                path,
                descriptor,
                offset,
                length,
                result,
                std::this_thread::get_id(),
                start,
                std::chrono::steady_clock::now()};
    std::lock_guard<std::mutex> guard(fMutex);
    fCalls.push_back(std::move(call));
    return result;
}

// An injected error returns -errno without calling open, for example -ENOENT for ENOENT. Only a
// nonnegative result is entered in fOpen under the path, so later calls on that descriptor are
// matched and recorded by this path.
int FaultInjectingFileIO::openWith(IOOperation operation, const std::string& path, const std::function<int()>& open)
{
    const auto start = std::chrono::steady_clock::now();
    const Injection injection = prepare(operation, path);
    const int result = injection.error != 0 ? -injection.error : open();
    if (result >= 0) {
        std::lock_guard<std::mutex> guard(fMutex);
        fOpen[result] = path;
    }
    return static_cast<int>(finish(operation, path, result, 0, 0, result, start));
}

int FaultInjectingFileIO::openSource(int folder, const std::string& name)
{
    return openWith(IOOperation::kOpenSource, pathIn(folder, name), [&] { return fInner.openSource(folder, name); });
}

int FaultInjectingFileIO::openFolder(const std::string& path)
{
    return openWith(IOOperation::kOpenFolder, path, [&] { return fInner.openFolder(path); });
}

int FaultInjectingFileIO::createDestination(int folder, const std::string& name, mode_t mode)
{
    return openWith(IOOperation::kCreateDestination, pathIn(folder, name),
                    [&] { return fInner.createDestination(folder, name, mode); });
}

int FaultInjectingFileIO::openForVerify(int folder, const std::string& name)
{
    return openWith(IOOperation::kOpenForVerify, pathIn(folder, name),
                    [&] { return fInner.openForVerify(folder, name); });
}

int FaultInjectingFileIO::openToSync(int folder, const std::string& name)
{
    return openWith(IOOperation::kOpenToSync, pathIn(folder, name), [&] { return fInner.openToSync(folder, name); });
}

// The recorded length is the one requested, while the result shows what actually moved. With
// length 65536 and partialCount 4096, the inner layer is asked for at most 4096 bytes.
ssize_t FaultInjectingFileIO::readAt(int descriptor, void* buffer, size_t length, uint64_t offset)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string path = pathOf(descriptor);
    const Injection injection = prepare(IOOperation::kRead, path);
    ssize_t result;
    if (injection.error != 0)
        result = -injection.error;
    else
        result = fInner.readAt(descriptor, buffer,
                               injection.partialCount != 0 ? std::min(length, injection.partialCount) : length, offset);
    return finish(IOOperation::kRead, path, descriptor, offset, length, result, start);
}

ssize_t FaultInjectingFileIO::writeAt(int descriptor, const void* buffer, size_t length, uint64_t offset)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string path = pathOf(descriptor);
    const Injection injection = prepare(IOOperation::kWrite, path);
    // A byte that changes on its way to the medium, as a faulty drive or cable changes it.
    std::vector<uint8_t> flipped;
    // The bytes are copied so that the caller's buffer stays unchanged and only what reaches the
    // inner layer differs. XOR with 0xFF inverts the byte, so 0x12 becomes 0xED. An empty write
    // has nothing to flip.
    if (injection.flipFirstByte && length > 0) {
        flipped.assign(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + length);
        flipped[0] ^= 0xFF;
        buffer = flipped.data();
    }
    ssize_t result;
    if (injection.error != 0)
        result = -injection.error;
    else
        result =
            fInner.writeAt(descriptor, buffer,
                           injection.partialCount != 0 ? std::min(length, injection.partialCount) : length, offset);
    return finish(IOOperation::kWrite, path, descriptor, offset, length, result, start);
}

int FaultInjectingFileIO::sync(int descriptor)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string path = pathOf(descriptor);
    const Injection injection = prepare(IOOperation::kSync, path);
    const int result = injection.error != 0 ? -injection.error : fInner.sync(descriptor);
    return static_cast<int>(finish(IOOperation::kSync, path, descriptor, 0, 0, result, start));
}

int FaultInjectingFileIO::startWriteback(int descriptor, uint64_t offset, uint64_t length)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string path = pathOf(descriptor);
    const Injection injection = prepare(IOOperation::kStartWriteback, path);
    const int result = injection.error != 0 ? -injection.error : fInner.startWriteback(descriptor, offset, length);
    return static_cast<int>(finish(IOOperation::kStartWriteback, path, descriptor, offset, length, result, start));
}

// An override set by answerSyncsWholeFileSystem wins. This query is neither injected nor recorded.
bool FaultInjectingFileIO::syncsWholeFileSystem(int descriptor)
{
    {
        std::lock_guard<std::mutex> guard(fMutex);
        if (fSyncsWholeFileSystem)
            return *fSyncsWholeFileSystem;
    }
    return fInner.syncsWholeFileSystem(descriptor);
}

// Never asks the inner layer, and ignores the descriptor.
bool FaultInjectingFileIO::keepsFilesInMemory(int)
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fKeepsFilesInMemory;
}

int FaultInjectingFileIO::syncFileSystem(int descriptor)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string path = pathOf(descriptor);
    const Injection injection = prepare(IOOperation::kSyncFileSystem, path);
    const int result = injection.error != 0 ? -injection.error : fInner.syncFileSystem(descriptor);
    return static_cast<int>(finish(IOOperation::kSyncFileSystem, path, descriptor, 0, 0, result, start));
}

int FaultInjectingFileIO::awaitWriteback(int descriptor, uint64_t offset, uint64_t length)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string path = pathOf(descriptor);
    const Injection injection = prepare(IOOperation::kAwaitWriteback, path);
    const int result = injection.error != 0 ? -injection.error : fInner.awaitWriteback(descriptor, offset, length);
    return static_cast<int>(finish(IOOperation::kAwaitWriteback, path, descriptor, offset, length, result, start));
}

int FaultInjectingFileIO::adviseDontNeed(int descriptor, uint64_t offset, uint64_t length)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string path = pathOf(descriptor);
    const Injection injection = prepare(IOOperation::kAdvise, path);
    const int result = injection.error != 0 ? -injection.error : fInner.adviseDontNeed(descriptor, offset, length);
    return static_cast<int>(finish(IOOperation::kAdvise, path, descriptor, offset, length, result, start));
}

// Matched and recorded by the device's path, with descriptor -1 because no descriptor is involved.
int FaultInjectingFileIO::dropDeviceCache(const std::string& device, dev_t number)
{
    const auto start = std::chrono::steady_clock::now();
    const Injection injection = prepare(IOOperation::kDropDeviceCache, device);
    const int result = injection.error != 0 ? -injection.error : fInner.dropDeviceCache(device, number);
    return static_cast<int>(finish(IOOperation::kDropDeviceCache, device, -1, 0, 0, result, start));
}

int FaultInjectingFileIO::statDescriptor(int descriptor, struct stat* info)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string path = pathOf(descriptor);
    const Injection injection = prepare(IOOperation::kStatDescriptor, path);
    int result = injection.error != 0 ? -injection.error : fInner.statDescriptor(descriptor, info);
    // The size is replaced only after a real stat succeeded. An injected error skips the inner
    // call, and info is left as the caller passed it.
    if (result == 0 && injection.reportedSize)
        info->st_size = static_cast<off_t>(*injection.reportedSize);
    return static_cast<int>(finish(IOOperation::kStatDescriptor, path, descriptor, 0, 0, result, start));
}

int FaultInjectingFileIO::statAt(int folder, const std::string& name, struct stat* info)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string path = pathIn(folder, name);
    const Injection injection = prepare(IOOperation::kStatPath, path);
    int result = injection.error != 0 ? -injection.error : fInner.statAt(folder, name, info);
    if (result == 0 && injection.reportedSize)
        info->st_size = static_cast<off_t>(*injection.reportedSize);
    return static_cast<int>(finish(IOOperation::kStatPath, path, -1, 0, 0, result, start));
}

int FaultInjectingFileIO::statNameAt(int folder, const std::string& name, struct stat* info)
{
    return nameCall(IOOperation::kStatName, pathIn(folder, name),
                    [&] { return fInner.statNameAt(folder, name, info); });
}

int FaultInjectingFileIO::setFileTimes(int folder, const std::string& name, const struct timespec& access,
                                       const struct timespec& modification)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string path = pathIn(folder, name);
    const Injection injection = prepare(IOOperation::kSetTimes, path);
    const int result =
        injection.error != 0 ? -injection.error : fInner.setFileTimes(folder, name, access, modification);
    // The afterSetTimes hooks run with the whole path even when the call failed or an error was
    // injected.
    for (const auto& hook : injection.afterSetTimes)
        hook(path);
    return static_cast<int>(finish(IOOperation::kSetTimes, path, -1, 0, 0, result, start));
}

int FaultInjectingFileIO::closeFile(int descriptor)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string path = pathOf(descriptor);
    const Injection injection = prepare(IOOperation::kClose, path);
    // Forgotten before it is released: once closed, another thread's open may get the same number,
    // and its path must not be erased with ours (its calls would then match no fault).
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fOpen.erase(descriptor);
    }
    // The descriptor is released either way, as the kernel does.
    const int result = fInner.closeFile(descriptor);
    return static_cast<int>(
        finish(IOOperation::kClose, path, descriptor, 0, 0, injection.error != 0 ? -injection.error : result, start));
}

// The role stands in as the path for matching and recording. An injected error returns before the
// inner layer is asked, so the thread is not started and body does not run.
int FaultInjectingFileIO::startThread(std::thread& thread, std::function<void()> body, const std::string& role)
{
    const auto start = std::chrono::steady_clock::now();
    const Injection injection = prepare(IOOperation::kStartThread, role);
    const int result = injection.error != 0 ? -injection.error : fInner.startThread(thread, std::move(body), role);
    return static_cast<int>(finish(IOOperation::kStartThread, role, -1, 0, 0, result, start));
}

// The afterName hooks run after the call whatever its result. statNameAt goes through here as
// well, so its faults' afterName hooks run too.
int FaultInjectingFileIO::nameCall(IOOperation operation, const std::string& path, const std::function<int()>& call)
{
    const auto start = std::chrono::steady_clock::now();
    const Injection injection = prepare(operation, path);
    const int result = injection.error != 0 ? -injection.error : call();
    for (const auto& hook : injection.afterName)
        hook(path);
    return static_cast<int>(finish(operation, path, -1, 0, 0, result, start));
}

int FaultInjectingFileIO::renameNoReplace(int folder, const std::string& from, const std::string& to)
{
    // Matched and recorded by the new name `to`; `from` appears in no pattern or record.
    return nameCall(IOOperation::kRenameNoReplace, pathIn(folder, to),
                    [&] { return fInner.renameNoReplace(folder, from, to); });
}

int FaultInjectingFileIO::linkFile(int folder, const std::string& from, const std::string& to)
{
    return nameCall(IOOperation::kLink, pathIn(folder, to), [&] { return fInner.linkFile(folder, from, to); });
}

int FaultInjectingFileIO::renameReplacing(int folder, const std::string& from, const std::string& to)
{
    return nameCall(IOOperation::kRenameReplacing, pathIn(folder, to),
                    [&] { return fInner.renameReplacing(folder, from, to); });
}

int FaultInjectingFileIO::removeFile(int folder, const std::string& name)
{
    return nameCall(IOOperation::kRemove, pathIn(folder, name), [&] { return fInner.removeFile(folder, name); });
}

// A count of 0 makes each fault apply to every matching call, and the default pattern "*" matches
// every path. The two faults keep separate counters.
void RefuseNoReplaceAndLinks(FaultInjectingFileIO& io)
{
    for (const auto& [operation, error] :
         {std::pair{IOOperation::kRenameNoReplace, EINVAL}, std::pair{IOOperation::kLink, EPERM}}) {
        IOFault refused;
        refused.operation = operation;
        refused.count = 0;
        refused.error = error;
        io.addFault(refused);
    }
}

} // namespace mavrel::test
