#include "foundation/LogFile.h"

#include "foundation/CFUtilities.h"
#include "foundation/ProcessFileUtilities.h"
#include "foundation/QvArguments.h"
#include "foundation/QvPathNames.h"
#include "foundation/QvUTF8.h"
#include "platform/BuildInfo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>

namespace {

constexpr mode_t kLogFileMode = 0664;
constexpr auto kLockWait = std::chrono::milliseconds(1000);
constexpr const char* kFallbackLogName = "ZEL.log";
constexpr const char* kDebugLogName = "ZEL_Debug.log";

// Class-wide state. Never destroyed: the detached writer may still sleep on it while the process
// ends.
struct WriterState
{
    std::mutex fMutex;
    std::condition_variable fQueued;  // entries were appended
    std::condition_variable fHandled; // the writer finished a pass
    LogEntryRec* fHead = nullptr;
    LogEntryRec* fTail = nullptr;
    // Entries ever appended and ever handled (written or dropped); the queued count is the
    // difference. Both change under fMutex, so neither the writer nor Flush misses a wake-up.
    uint64_t fAppended = 0;
    uint64_t fHandledCount = 0;
    bool fWriterWaiting = false; // appends signal only a sleeping writer
    std::atomic<int32_t> fStarted{0};
    std::string fLockFilePathname;
};

WriterState& writerState()
{
    static auto* state = new WriterState;
    return *state;
}

// The lock file as held by the calling thread: its own open file description, so flock excludes
// the threads of this process from one another as well as other processes.
struct HeldLock
{
    int fDescriptor = -1;
    int fDepth = 0;
};

HeldLock& heldLock()
{
    thread_local HeldLock held;
    return held;
}

double currentTime()
{
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The length of `text` without a trailing character that a cut left incomplete.
size_t withoutCutCharacter(const char* text, size_t length)
{
    size_t start = length;
    while (start > 0 && length - start < 4 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return length;
    const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    const size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return length - (start - 1) < needed ? start - 1 : length;
}

// Copies at most `limit` bytes of the text (never half a character) into a terminated field.
void copyCut(char* field, const char* text, size_t limit)
{
    const size_t kept = QvUTF8CutLength(text, limit);
    memcpy(field, text, kept);
    field[kept] = '\0';
}

bool writeAll(int descriptor, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(descriptor, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false; // disk full or gone: the line is lost, the next one is tried
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Run as root into a user's folder, the file goes to the folder's owner. Nobody else may give a
// file away on Linux, and a refusal never costs the log: both steps are best effort.
void adjustOwnerAndMode(int descriptor, const std::string& path)
{
    struct stat file = {};
    if (fstat(descriptor, &file) != 0 || !S_ISREG(file.st_mode))
        return; // a device or pipe named as the log is used as it is
    (void)fchmod(descriptor, kLogFileMode);
    if (geteuid() != 0)
        return;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat status = {};
    if (stat(folder.c_str(), &status) == 0)
        (void)fchown(descriptor, status.st_uid, status.st_gid);
}

int openShared(const std::string& path, int flags)
{
    int descriptor;
    do
        descriptor = open(path.c_str(), flags | O_CREAT | O_CLOEXEC | O_NONBLOCK, kLogFileMode);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor >= 0)
        adjustOwnerAndMode(descriptor, path);
    return descriptor;
}

int openLogFileAt(const std::string& path)
{
    uint64_t size = 0;
    bool isFolder = false;
    if (FileOrDirectoryExists(path.c_str(), &size, &isFolder) && !isFolder && size > kLogFileMaximumSize)
        RemoveFileOrDirectory(path.c_str());
    return openShared(path, O_WRONLY | O_APPEND);
}

// The log file, else the fallback log in the temporary folder; -1 when neither opens.
int openLogFile(const std::string& path)
{
    const int descriptor = openLogFileAt(path);
    if (descriptor >= 0)
        return descriptor;
    const std::string fallback = LogFileTemporaryFolder() + "/" + kFallbackLogName;
    return path == fallback ? -1 : openLogFileAt(fallback);
}

void closeDescriptor(int& descriptor)
{
    if (descriptor >= 0)
        close(descriptor);
    descriptor = -1;
}

// Lines are gathered and written in blocks: far fewer system calls than one write per line, and
// still only whole lines, since the lock file is held until the block is out.
class LineBuffer
{
public:
    void append(const char* line, size_t length)
    {
        if (fLength + length > sizeof fData)
            flush();
        memcpy(fData + fLength, line, length);
        fLength += length;
    }
    // Writes what is gathered to the log file it belongs to.
    void flush()
    {
        if (fLength > 0 && fDescriptor >= 0)
            writeAll(fDescriptor, fData, fLength);
        fLength = 0;
    }
    // Switches to the entry's log file when it is another one; false when that cannot be opened.
    bool useFileOf(const LogEntryRec& entry)
    {
        if (fDescriptor >= 0 && entry.fOwner->fPathname == fPath)
            return true;
        close();
        fPath = entry.fOwner->fPathname;
        fDescriptor = openLogFile(fPath);
        return fDescriptor >= 0;
    }
    // Closed after each pass, so the file can be deleted, truncated or rotated in between.
    void close()
    {
        flush();
        closeDescriptor(fDescriptor);
    }

private:
    char fData[64 * 1024];
    size_t fLength = 0;
    int fDescriptor = -1;
    std::string fPath;
};

// Builds the entry's line; 0 for an entry that writes nothing.
size_t formatLogEntry(const LogEntryRec& entry, char (&line)[kLogFileLineLength + 1])
{
    if (entry.fMessage[0] == '\0')
        return 0;
    const LogFileTarget& owner = *entry.fOwner;
    ConvertTimeToString(line, sizeof line, owner.fDisplayUSecResolution ? 1000000 : 1, entry.fTime);
    size_t length = strnlen(line, sizeof line - 1);
    const auto append = [&](const char* text, size_t size) {
        size = std::min(size, kLogFileLineLength - length);
        memcpy(line + length, text, size);
        length += size;
    };
    if (owner.fDisplayProcessName) {
        const char* name = entry.fProcessName[0] != '\0' ? entry.fProcessName : owner.fProcessName.c_str();
        if (name[0] != '\0') {
            append(" - ", 3);
            append(name, strlen(name));
        }
    }
    append(": ", 2);
    // The message gives way to the newline, so lines never merge; the cut keeps whole characters.
    const size_t room = kLogFileLineLength - length - (length < kLogFileLineLength ? 1 : 0);
    append(entry.fMessage, QvUTF8CutLength(entry.fMessage, room));
    line[length++] = '\n';
    return length;
}

// Takes the head entry alone, or with `all` the whole queue.
LogEntryRec* takeEntries(WriterState& state, bool all)
{
    std::lock_guard lock(state.fMutex);
    LogEntryRec* entries = state.fHead;
    if (entries == nullptr)
        return nullptr;
    if (all) {
        state.fHead = state.fTail = nullptr;
    } else {
        state.fHead = entries->fNext;
        if (state.fHead == nullptr)
            state.fTail = nullptr;
        entries->fNext = nullptr;
    }
    return entries;
}

void countHandled(WriterState& state, uint64_t handled)
{
    if (handled == 0)
        return;
    {
        std::lock_guard lock(state.fMutex);
        state.fHandledCount += handled;
    }
    state.fHandled.notify_all();
}

// Entries handled in one pass before the lock file is let go, so the monitor gets its turn while
// threads keep logging.
constexpr uint64_t kEntriesPerPass = 20000;

void writerMain()
{
    WriterState& state = writerState();
    static LineBuffer* buffer = new LineBuffer; // the writer's own, never freed (the thread never ends)
    for (;;) {
        {
            std::unique_lock lock(state.fMutex);
            state.fWriterWaiting = true;
            state.fQueued.wait(lock, [&] { return state.fHead != nullptr; });
            state.fWriterWaiting = false;
        }
        LogEntryRec* entries = takeEntries(state, false);
        if (!LogFile::OpenLockFile()) {
            // Another holder kept the lock too long: this line is lost, the rest wait for the
            // next pass.
            LogEntryRec::Destroy(entries);
            countHandled(state, 1);
            continue;
        }
        uint64_t passed = 0;
        while (entries != nullptr) {
            uint64_t handled = 0;
            for (LogEntryRec* entry = entries; entry != nullptr; ++handled) {
                LogEntryRec* next = entry->fNext;
                char line[kLogFileLineLength + 1];
                const size_t length = formatLogEntry(*entry, line);
                if (length > 0 && buffer->useFileOf(*entry))
                    buffer->append(line, length);
                LogEntryRec::Destroy(entry);
                entry = next;
            }
            // Written and closed before anyone waiting in Flush is told: a caller may then delete
            // or truncate the file, and later lines must go to the file at the path.
            buffer->close();
            countHandled(state, handled);
            passed += handled;
            entries = passed < kEntriesPerPass ? takeEntries(state, true) : nullptr;
        }
        LogFile::CloseLockFile();
    }
}

bool startWriterThread()
{
    WriterState& state = writerState();
    if (state.fStarted.load(std::memory_order_acquire) != 0)
        return true;
    int32_t expected = 0;
    if (!state.fStarted.compare_exchange_strong(expected, 1))
        return true;
    try {
        std::thread(writerMain).detach();
        return true;
    } catch (...) {
        state.fStarted.store(0);
        return false;
    }
}

bool validName(const char* text, size_t limit)
{
    return text != nullptr && text[0] != '\0' && strlen(text) <= limit;
}

std::string programName()
{
    const std::vector<std::string> arguments = GetArguments();
    std::string name = arguments.empty() ? std::string() : std::string(QvPathLastComponent(arguments[0]));
    if (name.empty())
        name = program_invocation_short_name;
    return name.substr(0, QvUTF8CutLength(name, kLogFileProcessNameLength));
}

} // namespace

std::string LogFileTemporaryFolder()
{
    const char* folder = getenv("TMPDIR");
    std::string path = folder != nullptr && folder[0] == '/' ? folder : "/tmp";
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

LogFile::LogFile() : fTarget(std::make_shared<const LogFileTarget>()) {}

template <typename Change>
bool LogFile::changeTarget(Change change)
{
    try {
        std::lock_guard lock(writerState().fMutex);
        auto changed = std::make_shared<LogFileTarget>(*fTarget);
        change(*changed);
        fTarget = std::move(changed);
        return true;
    } catch (...) {
        return false;
    }
}

bool LogFile::Init(const char* pathname)
{
    if (!SetPathname(pathname) || !SetProcessName(programName().c_str()))
        return false;
    if (LockFilePathname().empty()) {
        const std::string lockPath = LogFileTemporaryFolder() + "/" + QvApplicationIdentifier() + ".logging.lock";
        WriterState& state = writerState();
        std::lock_guard lock(state.fMutex);
        if (state.fLockFilePathname.empty())
            state.fLockFilePathname = lockPath;
    }
    return true;
}

bool LogFile::SetPathname(const char* pathname)
{
    return validName(pathname, SIZE_MAX) && changeTarget([&](LogFileTarget& target) { target.fPathname = pathname; });
}

bool LogFile::SetProcessName(const char* processName)
{
    return validName(processName, kLogFileProcessNameLength) &&
           changeTarget([&](LogFileTarget& target) { target.fProcessName = processName; });
}

bool LogFile::SetLockFilePathname(const char* pathname)
{
    if (!validName(pathname, SIZE_MAX))
        return false;
    try {
        WriterState& state = writerState();
        std::lock_guard lock(state.fMutex);
        state.fLockFilePathname = pathname;
        return true;
    } catch (...) {
        return false;
    }
}

void LogFile::SetDisplayProcessName(bool display)
{
    changeTarget([&](LogFileTarget& target) { target.fDisplayProcessName = display; });
}

void LogFile::SetDisplayUSecResolutionTimestamp(bool display)
{
    changeTarget([&](LogFileTarget& target) { target.fDisplayUSecResolution = display; });
}

std::string LogFile::Pathname() const
{
    std::lock_guard lock(writerState().fMutex);
    return fTarget->fPathname;
}

std::string LogFile::ProcessName() const
{
    std::lock_guard lock(writerState().fMutex);
    return fTarget->fProcessName;
}

std::string LogFile::LockFilePathname()
{
    WriterState& state = writerState();
    std::lock_guard lock(state.fMutex);
    return state.fLockFilePathname;
}

LogEntryRec* LogEntryRec::Create(size_t messageCapacity)
{
    messageCapacity = std::clamp<size_t>(messageCapacity, 1, kLogFileLineLength + 1);
    void* memory = ::operator new(sizeof(LogEntryRec) + messageCapacity, std::nothrow);
    if (memory == nullptr)
        return nullptr;
    auto* entry = new (memory) LogEntryRec;
    entry->fMessage = reinterpret_cast<char*>(entry + 1);
    entry->fMessageCapacity = messageCapacity;
    memset(entry->fMessage, 0, messageCapacity);
    return entry;
}

void LogEntryRec::Destroy(LogEntryRec* entry)
{
    if (entry == nullptr)
        return;
    entry->~LogEntryRec();
    ::operator delete(entry);
}

LogEntryRec* LogFile::CreateAndInitializeLogEntry(size_t messageCapacity)
{
    // The owner is attached when the entry is queued, under the queue's lock: one lock per line.
    LogEntryRec* entry = LogEntryRec::Create(messageCapacity);
    if (entry != nullptr)
        entry->fTime = currentTime();
    return entry;
}

void LogFile::queueEntry(LogEntryRec* entry)
{
    if (!startWriterThread()) {
        LogEntryRec::Destroy(entry);
        return;
    }
    WriterState& state = writerState();
    bool wake;
    {
        std::lock_guard lock(state.fMutex);
        if (!entry->fOwner)
            entry->fOwner = fTarget;
        if (state.fTail != nullptr)
            state.fTail->fNext = entry;
        else
            state.fHead = entry;
        state.fTail = entry;
        ++state.fAppended;
        wake = state.fWriterWaiting;
    }
    if (wake)
        state.fQueued.notify_one();
}

void LogFile::writeFormatted(const char* processName, const char* format, va_list arguments)
{
    if (format == nullptr)
        return;
    char message[kLogFileLineLength + 1];
    const int length = vsnprintf(message, sizeof message, format, arguments);
    if (length <= 0)
        return; // an empty message writes nothing
    size_t kept = std::min(size_t(length), kLogFileLineLength);
    if (size_t(length) > kLogFileLineLength)
        kept = withoutCutCharacter(message, kLogFileLineLength);
    LogEntryRec* entry = CreateAndInitializeLogEntry(kept + 1);
    if (entry == nullptr)
        return;
    memcpy(entry->fMessage, message, kept);
    entry->fMessage[kept] = '\0';
    if (processName != nullptr)
        copyCut(entry->fProcessName, processName, kLogEntryProcessNameLength);
    queueEntry(entry);
}

void LogFile::WriteString(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    writeFormatted(nullptr, format, arguments);
    va_end(arguments);
}

void LogFile::WriteStringWithProcessName(const char* processName, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    writeFormatted(processName, format, arguments);
    va_end(arguments);
}

void LogFile::Flush()
{
    WriterState& state = writerState();
    std::unique_lock lock(state.fMutex);
    const uint64_t target = state.fAppended;
    if (state.fHandledCount >= target)
        return;
    state.fQueued.notify_one();
    state.fHandled.wait(lock, [&] { return state.fHandledCount >= target; });
}

bool LogFile::OpenLockFile()
{
    HeldLock& held = heldLock();
    if (held.fDepth > 0) {
        ++held.fDepth;
        return true;
    }
    std::string path = LockFilePathname();
    if (path.empty())
        path = LogFileTemporaryFolder() + "/" + QvApplicationIdentifier() + ".logging.lock";
    const int descriptor = openShared(path, O_RDWR | O_APPEND);
    if (descriptor < 0)
        return false;
    // Measured against the clock, not by counting tries: on a busy machine a 1 ms sleep lasts
    // longer, and the wait must still end after about a second.
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            close(descriptor);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    held.fDescriptor = descriptor;
    held.fDepth = 1;
    return true;
}

void LogFile::CloseLockFile()
{
    HeldLock& held = heldLock();
    if (held.fDepth == 0 || --held.fDepth > 0)
        return;
    close(held.fDescriptor); // releases the lock
    held.fDescriptor = -1;
}

DebugLogFile::DebugLogFile()
{
    Init((LogFileTemporaryFolder() + "/" + kDebugLogName).c_str());
    SetDisplayProcessName(true);
    SetDisplayUSecResolutionTimestamp(true);
}

DebugLogFile* DebugLogFilePtr()
{
    static DebugLogFile* instance = new (std::nothrow) DebugLogFile;
    return instance;
}
