#include "foundation/LogFile.h"

#include "foundation/CFUtilities.h"
#include "foundation/QvArguments.h"
#include "foundation/QvPathNames.h"
#include "foundation/QvUTF8.h"
#include "platform/BuildInfo.h"
#include "platform/FileIO.h"
#include "platform/FileLock.h"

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
#include <set>
#include <thread>

namespace {

constexpr auto kLockWait = std::chrono::milliseconds(1000);
constexpr const char* kFallbackLogName = "ZEL.log";
constexpr const char* kDebugLogName = "ZEL_Debug.log";

// Class-wide state. Never destroyed: the detached writer may still sleep on it while the process
// ends.
struct LogWriterState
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

LogWriterState& LogWriterShared()
{
    static auto* state = new LogWriterState;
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

double LogFileCurrentTime()
{
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Copies at most `limit` bytes of the text (never half a character) into a terminated field.
void copyCut(char* field, const char* text, size_t limit)
{
    const size_t kept = QvUTF8CutLength(text, limit);
    memcpy(field, text, kept);
    field[kept] = '\0';
}

// A log larger than the limit is removed and started afresh; only the file just opened is removed,
// never what another name or a link swapped in meanwhile leads to.
int openLogFileAt(const std::string& path, bool* refused)
{
    const int descriptor = LogFileOpenOwnFile(path, O_WRONLY | O_APPEND, refused);
    struct stat opened = {};
    if (descriptor < 0 || fstat(descriptor, &opened) != 0 ||
        static_cast<unsigned long long>(opened.st_size) <= kLogFileMaximumSize)
        return descriptor;
    struct stat named = {};
    if (lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        unlink(path.c_str());
    close(descriptor);
    return LogFileOpenOwnFile(path, O_WRONLY | O_APPEND, refused);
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
            (void)QvFileIOWriteFully(fDescriptor, fData, fLength); // disk full or gone: the lines are lost
        fLength = 0;
    }
    // Switches to the entry's log file when it is another one, or to the fallback log in the
    // temporary folder when that cannot be opened; false when neither can. A refused log file is
    // named once in the fallback.
    bool useFileOf(const LogEntryRec& entry)
    {
        if (fDescriptor >= 0 && entry.fOwner->fPathname == fPath)
            return true;
        close();
        fPath = entry.fOwner->fPathname;
        bool refused = false;
        fDescriptor = openLogFileAt(fPath, &refused);
        const std::string fallback = LogFileTemporaryFolder() + "/" + kFallbackLogName;
        if (fDescriptor >= 0 || fPath == fallback)
            return fDescriptor >= 0;
        fDescriptor = openLogFileAt(fallback, nullptr);
        if (fDescriptor >= 0 && refused && fRefusedNamed.insert(fPath).second)
            appendRefusal(entry);
        return fDescriptor >= 0;
    }
    // Closed after each pass, so the file can be deleted, truncated or rotated in between.
    void close()
    {
        flush();
        closeDescriptor(fDescriptor);
    }

private:
    void appendRefusal(const LogEntryRec& entry);

    char fData[64 * 1024];
    size_t fLength = 0;
    int fDescriptor = -1;
    std::string fPath;
    std::set<std::string> fRefusedNamed; // log files already named as refused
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

void LineBuffer::appendRefusal(const LogEntryRec& entry)
{
    LogEntryRec* notice = LogEntryRec::Create(kLogFileLineLength + 1);
    if (notice == nullptr)
        return;
    notice->fOwner = entry.fOwner;
    notice->fTime = LogFileCurrentTime();
    snprintf(notice->fMessage, notice->fMessageCapacity,
             "Log file '%s' is a link, not a regular file or not this user's own; its lines are written here",
             fPath.c_str());
    char line[kLogFileLineLength + 1];
    const size_t length = formatLogEntry(*notice, line);
    LogEntryRec::Destroy(notice);
    append(line, length);
}

// Takes the head entry alone, or with `all` the whole queue.
LogEntryRec* takeEntries(LogWriterState& state, bool all)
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

void countHandled(LogWriterState& state, uint64_t handled)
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
    LogWriterState& state = LogWriterShared();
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

bool LogWriterStart()
{
    LogWriterState& state = LogWriterShared();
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
        std::lock_guard lock(LogWriterShared().fMutex);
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
        LogWriterState& state = LogWriterShared();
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
        LogWriterState& state = LogWriterShared();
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
    std::lock_guard lock(LogWriterShared().fMutex);
    return fTarget->fPathname;
}

std::string LogFile::ProcessName() const
{
    std::lock_guard lock(LogWriterShared().fMutex);
    return fTarget->fProcessName;
}

std::string LogFile::LockFilePathname()
{
    LogWriterState& state = LogWriterShared();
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
        entry->fTime = LogFileCurrentTime();
    return entry;
}

void LogFile::queueEntry(LogEntryRec* entry)
{
    if (!LogWriterStart()) {
        LogEntryRec::Destroy(entry);
        return;
    }
    LogWriterState& state = LogWriterShared();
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
    // A message cut by the buffer loses a character that the cut left unfinished.
    const bool cut = size_t(length) > kLogFileLineLength;
    const size_t kept = QvUTF8CutLength(std::string_view(message, cut ? kLogFileLineLength : size_t(length)),
                                        kLogFileLineLength, cut ? QvUTF8End::kGoesOn : QvUTF8End::kWhole);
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
    LogWriterState& state = LogWriterShared();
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
    const int descriptor = LogFileOpenOwnFile(path, O_RDWR | O_APPEND, nullptr);
    if (descriptor < 0)
        return false;
    // Measured against the clock, not by counting tries: on a busy machine a 1 ms sleep lasts
    // longer, and the wait must still end after about a second. Where the data folder's file
    // system cannot lock, the lock is taken in the user's runtime folder instead.
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    QvFileLock lock;
    while ((lock = QvLockFile(descriptor, LOCK_EX | LOCK_NB)).descriptor < 0) {
        if (lock.error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            close(descriptor);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (lock.descriptor != descriptor)
        close(descriptor);
    held.fDescriptor = lock.descriptor;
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
