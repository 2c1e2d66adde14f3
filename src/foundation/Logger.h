#pragma once
// The program's log, "Logs/Mavrel.log" in the application data folder, every line showing the
// process name; and its monitor, which hands each piece of text appended to the log to the log
// window (UpdateLogWindow).
//
// Threads: the monitor calls UpdateLogWindow on its own thread (the first delivery on the caller of
// start) after it has released the lock file, so a window that appends through a synchronous hop
// to the main thread never waits for a main thread that is clearing the log.

#include "foundation/LogFile.h"
#include "foundation/QvError.h"
#include "foundation/QvObject.h"

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>

constexpr QvError kQvLoggerNoMemory = 51;
constexpr QvError kQvLoggerEmptyPath = 72;
constexpr QvError kQvLoggerNoEventSource = 136; // also: stop while not running, start while running
constexpr QvError kQvLoggerCannotWatchFile = 137;
constexpr QvError kQvLoggerLogFileNotSetUp = 165;
constexpr QvError kQvLoggerLockFileNotSet = 168;
constexpr QvError kQvLoggerSeekFailed = 229;
constexpr QvError kQvLoggerClearFailed = 238;

class Logger : public LogFile, public QvObject
{
public:
    class Monitor
    {
    public:
        Monitor() = default;
        explicit Monitor(const std::string& path);
        // Stops a running monitor.
        virtual ~Monitor();
        Monitor(const Monitor&) = delete;
        Monitor& operator=(const Monitor&) = delete;

        // Watches the log (changes of the file, and its folder so a replaced or rotated file is
        // followed), delivers the whole file once on the caller, then every appended piece on the
        // monitor's thread. 137 when the file cannot be watched, 136 when no event source or
        // thread can be made or a monitor of this process already runs.
        QvError start();
        // Stops watching and waits for the monitor's thread; 136 when it was not running. Not to be
        // called from UpdateLogWindow (136 there).
        QvError stop();
        bool isRunning() const;

        // Reads from the start of the file on the next change (the log was emptied).
        void resetOffset();
        // How far the log has been delivered, in bytes.
        int64_t offset() const;

        // Sets the offset to the start and delivers the whole file.
        QvError initializeLogViewer();
        // Reads what was appended since the last delivery (all of it when the file was replaced
        // or became shorter) and delivers it as valid UTF-8.
        void handleLogFileChangeEvent();

    private:
        friend class Logger;
        void setPath(const std::string& path);
        void run();
        void rearmFileWatch();
        void closeSources();

        std::string fPath;
        std::string fFolder;

        mutable std::mutex fStateMutex; // guards what follows; never held while delivering
        int fEventSource = -1;          // inotify
        int fStopEvent = -1;            // eventfd
        int fFileWatch = -1;
        bool fRunning = false;
        std::thread fThread;
        int64_t fOffset = 0;
        std::pair<uint32_t, uint32_t> fDevice; // identity of the file read last
        uint64_t fInode = 0;
        struct statx_timestamp fBirth = {};
        bool fReadPending = false; // a change could not be read (lock busy); retried
    };

    // `folder` is the application data folder. The result is in error(): 165 when the log file
    // cannot be set up, 168 when the lock-file path cannot be set; the owner gives up start-up.
    explicit Logger(const char* folder);
    ~Logger() override;

    // Empties the log under the lock file; the monitor then delivers from the start. 238 when the
    // log cannot be emptied (or the lock cannot be taken).
    QvError clearLogFile();

    Monitor& monitor() { return fMonitor; }

    // Joins folder and sub-folder, makes that folder (with missing parents), appends the file name
    // and makes the file empty when it does not exist. A new path freed with free; null with 51
    // when memory runs out, 72 when the joined path is empty, or the creation code.
    static char* createFilePath(const char* folder, const char* subFolder, const char* fileName, QvError* error);

private:
    Monitor fMonitor;
};
