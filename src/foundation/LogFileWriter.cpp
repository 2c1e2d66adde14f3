// The log files' writer thread: it takes the queued entries, formats their lines and appends them,
// in blocks, to their files while the shared lock file is held.

#include "foundation/LogFileWriter.h"

#include "foundation/CFUtilities.h"
#include "foundation/QvUTF8.h"
#include "platform/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>
#include <thread>

LogWriterState& LogWriterShared()
{
    static auto* state = new LogWriterState;
    return *state;
}

double LogFileCurrentTime()
{
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

namespace {

constexpr const char* kFallbackLogName = "ZEL.log";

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

} // namespace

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
