#pragma once
// Log files written without making the caller wait for the disk: a write call formats its line into
// a queued entry; one writer thread for the whole process appends the entries, in queue order, to
// their files. Every write happens while a shared lock file is held (flock), so other writers and
// the log-window monitor, in this process or another, never see half a line.
//
// The writer thread and its queue are in LogFileWriter.cpp, the safe opening of a file that others
// may reach in LogFileOpening.cpp.

#include <cstdarg>
#include <cstddef>
#include <memory>
#include <string>

// Longest process name of a log file, in bytes.
constexpr size_t kLogFileProcessNameLength = 126;
// Longest process name given with one line, in bytes (the entry's field holds one more for the
// terminator).
constexpr size_t kLogEntryProcessNameLength = 127;
// Longest message and longest written line, newline included, in bytes.
constexpr size_t kLogFileLineLength = 1023;
// A log larger than this is deleted and started afresh when it is next opened.
constexpr unsigned long long kLogFileMaximumSize = 0x9FFFFF;

// What the writer needs to know about the file an entry belongs to. Entries share it, so a log
// file may be changed or destroyed while its lines still wait in the queue.
struct LogFileTarget
{
    std::string fPathname;
    std::string fProcessName;
    bool fDisplayProcessName = false;
    bool fDisplayUSecResolution = false;
};

// One queued line. The message lives in the same allocation, right after the record, sized to
// the text: lines waiting in the queue cost little memory when threads log faster than the disk.
struct LogEntryRec
{
    LogEntryRec* fNext = nullptr;
    std::shared_ptr<const LogFileTarget> fOwner;
    char fProcessName[kLogEntryProcessNameLength + 1] = {}; // empty unless the caller gave one
    char* fMessage = nullptr;                               // terminated, at most 1,023 bytes of text
    size_t fMessageCapacity = 0;                            // bytes of room, terminator included
    double fTime = 0;                                       // seconds since 1970

    // Null when memory runs out. Freed with Destroy.
    static LogEntryRec* Create(size_t messageCapacity);
    static void Destroy(LogEntryRec* entry);
};

class LogFile
{
public:
    // No pathname, no process name, both flags off.
    LogFile();
    // Lines already queued are still written.
    virtual ~LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Sets the pathname and, as process name, the running program's name; sets the default lock
    // file (org.mavrel.Mavrel.logging.lock in the temporary folder) when none is set yet. False
    // when a name cannot be set.
    virtual bool Init(const char* pathname);

    // Each refuses a null or empty text; the process name also refuses more than 126 bytes.
    bool SetPathname(const char* pathname);
    bool SetProcessName(const char* processName);
    static bool SetLockFilePathname(const char* pathname);
    void SetDisplayProcessName(bool display);
    void SetDisplayUSecResolutionTimestamp(bool display);

    std::string Pathname() const;
    std::string ProcessName() const;
    static std::string LockFilePathname();

    // Formats the message (at most 1,023 bytes, never half a character) and queues it; returns at
    // once. An empty message writes nothing. Nothing is queued when the writer thread cannot be
    // started or memory runs out.
    virtual void WriteString(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The same, the line showing the given process name (cut to 127 bytes, never half a
    // character) instead of the file's.
    virtual void WriteStringWithProcessName(const char* processName, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    // A new zero-filled entry with room for a message of `messageCapacity` bytes (terminator
    // included, at most 1,024), stamped with the current time; it belongs to this log file once
    // queued. Null when memory runs out.
    virtual LogEntryRec* CreateAndInitializeLogEntry(size_t messageCapacity = kLogFileLineLength + 1);

    // Returns once every line queued before the call has been handled (written or dropped); at
    // once when nothing is queued.
    static void Flush();

    // Takes the lock file for the calling thread: tries without blocking every millisecond, about
    // one second in all; true when it is held. Calls nest on one thread; each successful call is
    // paired with CloseLockFile.
    static bool OpenLockFile();
    static void CloseLockFile();

protected:
    // Queues the entry (taking it over); drops it when the writer thread cannot be started.
    void queueEntry(LogEntryRec* entry);

private:
    void writeFormatted(const char* processName, const char* format, va_list arguments)
        __attribute__((format(printf, 3, 0)));
    // Replaces the shared description with a changed copy.
    template <typename Change>
    bool changeTarget(Change change);

    std::shared_ptr<const LogFileTarget> fTarget; // replaced and read under the queue's lock
};

// The debug log: "ZEL_Debug.log" in the temporary folder, both flags on. Made on first use and kept
// for the whole run.
class DebugLogFile : public LogFile
{
public:
    DebugLogFile();
};

DebugLogFile* DebugLogFilePtr();

// Opens a log or lock file with `flags` (O_WRONLY or O_RDWR, ...), making it when nothing is at the
// path (LogFileOpening.cpp). Never through a link; only a regular file of this user (run as root: of the folder's owner)
// that has no other name; only a file made here gets mode 0664 (and, as root, the folder's owner).
// -1 when it cannot be opened or is refused; `refused` (may be null) tells the latter.
int LogFileOpenOwnFile(const std::string& path, int flags, bool* refused);

// The temporary folder: $TMPDIR when it is an absolute path, else /tmp.
std::string LogFileTemporaryFolder();
