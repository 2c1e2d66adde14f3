// Log files: their names and settings, the queueing of a line and the shared lock file.

#include "foundation/LogFile.h"

#include "foundation/CFUtilities.h"
#include "foundation/LogFileWriter.h"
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

// Upper bound on OpenLockFile's retries, measured on the steady clock.
constexpr auto kLockWait = std::chrono::milliseconds(1000);
constexpr const char* kDebugLogName = "ZEL_Debug.log";

// The lock file as held by the calling thread: its own open file description, so flock excludes
// the threads of this process from one another as well as other processes.
struct HeldLock
{
    // The descriptor may differ from the one OpenLockFile opened.
    QvFileLock fLock;
    // Nesting count of OpenLockFile calls on this thread; 0 means the lock is not held.
    int fDepth = 0;
};

HeldLock& heldLock()
{
    // Each thread has its own count and its own open file description, so a thread's nested calls
    // never take the flock twice.
    thread_local HeldLock held;
    return held;
}

// Copies at most `limit` bytes of the text (never half a character) into a terminated field.
void copyCut(char* field, const char* text, size_t limit)
{
    // `field` needs room for limit + 1 bytes, for example 128 for kLogEntryProcessNameLength.
    const size_t kept = QvUTF8CutLength(text, limit);
    memcpy(field, text, kept);
    field[kept] = '\0';
}

bool validName(const char* text, size_t limit)
{
    // Refuses null, empty, or longer than `limit` bytes; SIZE_MAX lifts the length limit.
    return text != nullptr && text[0] != '\0' && strlen(text) <= limit;
}

std::string programName()
{
    const std::vector<std::string> arguments = GetArguments();
    // Last component of argv[0]; program_invocation_short_name is used when there are no arguments
    // or the component is empty.
    std::string name = arguments.empty() ? std::string() : std::string(QvPathLastComponent(arguments[0]));
    if (name.empty())
        name = program_invocation_short_name;
    // Cut to 126 bytes on a character boundary, so SetProcessName accepts it.
    return name.substr(0, QvUTF8CutLength(name, kLogFileProcessNameLength));
}

} // namespace

std::string LogFileTemporaryFolder()
{
    const char* folder = getenv("TMPDIR");
    std::string path = folder != nullptr && folder[0] == '/' ? folder : "/tmp";
    // Trailing slashes are dropped so that joining with "/" gives one slash, while "/" alone
    // stays. For example, TMPDIR "/var/tmp//" gives "/var/tmp", and the relative "tmp" gives
    // "/tmp".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// fTarget is never null: queueEntry and the writer thread read through it.
LogFile::LogFile() : fTarget(std::make_shared<const LogFileTarget>()) {}

// Copy on write under the queue's mutex: entries already queued keep the old target, so a change
// applies only to lines queued afterwards. On an exception (memory), the target stays as it was
// and the result is false.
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
        // Built outside the lock; the check is repeated under the mutex, because another thread
        // may have set a path in between, and a path set through SetLockFilePathname is kept.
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
        // One path for the whole process, used by the next OpenLockFile that does not nest.
        state.fLockFilePathname = pathname;
        return true;
    } catch (...) {
        return false;
    }
}

void LogFile::SetDisplayProcessName(bool display)
{
    // When the copy fails, the flag stays as it was.
    changeTarget([&](LogFileTarget& target) { target.fDisplayProcessName = display; });
}

void LogFile::SetDisplayUSecResolutionTimestamp(bool display)
{
    changeTarget([&](LogFileTarget& target) { target.fDisplayUSecResolution = display; });
}

std::string LogFile::Pathname() const
{
    // Copied under the mutex because changeTarget may swap fTarget at the same time.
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
    // A capacity of 0 becomes 1, so the terminator always fits; 5000 becomes 1024.
    messageCapacity = std::clamp<size_t>(messageCapacity, 1, kLogFileLineLength + 1);
    // One block holds the record followed by its message bytes; placement new builds the record
    // and fMessage points just past it.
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
    // The destructor releases fOwner; the raw delete matches the raw operator new in Create.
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
        // An entry given an owner before it was queued keeps that owner.
        if (!entry->fOwner)
            entry->fOwner = fTarget;
        if (state.fTail != nullptr)
            state.fTail->fNext = entry;
        else
            state.fHead = entry;
        state.fTail = entry;
        // Flush waits until fHandledCount reaches this count.
        ++state.fAppended;
        // Read under the mutex, together with the writer's flag, so a writer about to wait sees
        // fHead set in its predicate and no wake-up is lost.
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
    // vsnprintf returns the full length even when it cuts; a negative value is an error.
    const int length = vsnprintf(message, sizeof message, format, arguments);
    if (length <= 0)
        return; // an empty message writes nothing
    // A message cut by the buffer loses a character that the cut left unfinished.
    const bool cut = size_t(length) > kLogFileLineLength;
    // Example: a 1500-byte message keeps 1023 bytes in the buffer; if a 3-byte character starts at
    // byte 1021, only 1021 bytes are kept.
    const size_t kept = QvUTF8CutLength(std::string_view(message, cut ? kLogFileLineLength : size_t(length)),
                                        kLogFileLineLength, cut ? QvUTF8End::kGoesOn : QvUTF8End::kWhole);
    // Room for just this text and its terminator.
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
    // Only lines queued before this point are waited for; the writer counts dropped lines too.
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
        // A nested call only raises the count and keeps the same lock.
        ++held.fDepth;
        return true;
    }
    std::string path = LockFilePathname();
    if (path.empty())
        path = LogFileTemporaryFolder() + "/" + QvApplicationIdentifier() + ".logging.lock";
    // Opened like a log file: links, other users' files and files with a second name are refused.
    const int descriptor = LogFileOpenOwnFile(path, O_RDWR | O_APPEND, nullptr);
    if (descriptor < 0)
        return false;
    // Measured against the clock, not by counting tries: on a busy machine a 1 ms sleep lasts
    // longer, and the wait must still end after about a second. Where the data folder's file
    // system cannot lock, the lock is taken in the user's meeting places instead.
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    QvFileLock lock;
    while ((lock = QvLockFile(descriptor, LOCK_EX | LOCK_NB)).descriptor < 0) {
        // Any error other than "held by someone else" ends at once.
        if (lock.error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            close(descriptor);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // When QvLockFile hands back a different descriptor, the one opened here is closed and the
    // returned one is kept.
    if (lock.descriptor != descriptor)
        close(descriptor);
    held.fLock = lock;
    held.fDepth = 1;
    return true;
}

void LogFile::CloseLockFile()
{
    HeldLock& held = heldLock();
    // A close without a matching open does nothing; only the call that brings the count to 0 lets
    // go.
    if (held.fDepth == 0 || --held.fDepth > 0)
        return;
    QvUnlockFile(held.fLock);
    // Reset, so the next OpenLockFile on this thread starts from nothing.
    held.fLock = QvFileLock();
}

DebugLogFile::DebugLogFile()
{
    Init((LogFileTemporaryFolder() + "/" + kDebugLogName).c_str());
    SetDisplayProcessName(true);
    SetDisplayUSecResolutionTimestamp(true);
}

DebugLogFile* DebugLogFilePtr()
{
    // Made once, even when several threads ask first; null when memory runs out. It is never
    // deleted, so it lasts until exit.
    static DebugLogFile* instance = new (std::nothrow) DebugLogFile;
    return instance;
}
