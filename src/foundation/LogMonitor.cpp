// The log monitor: watches the log file with inotify and hands each appended piece to the log window.

#include "foundation/Logger.h"

#include "foundation/QvPathNames.h"
#include "foundation/QvUTF8.h"
#include "foundation/ShellServices.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

constexpr uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB;
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
constexpr int kRetryMilliseconds = 100;

// One monitor per process.
std::atomic<bool> gMonitorRunning{false};

// Valid UTF-8 for the window: NUL bytes and invalid sequences become U+FFFD.
std::string windowText(const std::string& bytes)
{
    std::string withoutNul;
    withoutNul.reserve(bytes.size());
    for (char byte : bytes) {
        if (byte == '\0')
            withoutNul += "\xEF\xBF\xBD";
        else
            withoutNul += byte;
    }
    return QvUTF8Repaired(withoutNul);
}

QvError watchError()
{
    // ENOSPC: the watch limit is reached, no event source can be had.
    return errno == ENOSPC ? kQvLoggerNoEventSource : kQvLoggerCannotWatchFile;
}

} // namespace

Logger::Monitor::Monitor(const std::string& path)
{
    setPath(path);
}

Logger::Monitor::~Monitor()
{
    if (isRunning())
        stop();
}

void Logger::Monitor::setPath(const std::string& path)
{
    std::lock_guard lock(fStateMutex);
    fPath = path;
    fFolder = QvPathParentFolder(path);
}

bool Logger::Monitor::isRunning() const
{
    std::lock_guard lock(fStateMutex);
    return fRunning;
}

void Logger::Monitor::resetOffset()
{
    std::lock_guard lock(fStateMutex);
    if (fRunning)
        fOffset = 0;
}

int64_t Logger::Monitor::offset() const
{
    std::lock_guard lock(fStateMutex);
    return fOffset;
}

void Logger::Monitor::closeSources()
{
    for (int* descriptor : {&fEventSource, &fStopEvent}) {
        if (*descriptor >= 0)
            close(*descriptor);
        *descriptor = -1;
    }
    fFileWatch = -1;
}

QvError Logger::Monitor::start()
{
    {
        std::lock_guard lock(fStateMutex);
        if (fRunning || fPath.empty())
            return kQvLoggerNoEventSource;
        bool expected = false;
        if (!gMonitorRunning.compare_exchange_strong(expected, true))
            return kQvLoggerNoEventSource;
        QvError code = kQvNoError;
        fEventSource = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fEventSource < 0)
            code = kQvLoggerNoEventSource;
        else if ((fFileWatch = inotify_add_watch(fEventSource, fPath.c_str(), kFileEvents)) < 0)
            code = watchError();
        else if (inotify_add_watch(fEventSource, fFolder.c_str(), kFolderEvents) < 0)
            code = watchError();
        else if ((fStopEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0)
            code = kQvLoggerNoEventSource;
        if (code != kQvNoError) {
            closeSources();
            gMonitorRunning.store(false);
            return code;
        }
        fRunning = true;
    }

    QvError code = initializeLogViewer();
    if (code == kQvNoError) {
        try {
            std::lock_guard lock(fStateMutex);
            fThread = std::thread(&Monitor::run, this);
        } catch (...) {
            code = kQvLoggerNoEventSource;
        }
    }
    if (code != kQvNoError) {
        std::lock_guard lock(fStateMutex);
        fRunning = false;
        closeSources();
        gMonitorRunning.store(false);
    }
    return code;
}

QvError Logger::Monitor::stop()
{
    std::thread thread;
    {
        std::lock_guard lock(fStateMutex);
        if (!fRunning || fThread.get_id() == std::this_thread::get_id())
            return kQvLoggerNoEventSource;
        fRunning = false;
        thread = std::move(fThread);
        const uint64_t one = 1;
        (void)!write(fStopEvent, &one, sizeof one);
    }
    if (thread.joinable())
        thread.join();
    std::lock_guard lock(fStateMutex);
    closeSources();
    gMonitorRunning.store(false);
    return kQvNoError;
}

QvError Logger::Monitor::initializeLogViewer()
{
    {
        std::lock_guard lock(fStateMutex);
        fOffset = 0;
        fInode = 0;
        fDevice = {};
        fBirth = {};
    }
    handleLogFileChangeEvent();
    return kQvNoError;
}

void Logger::Monitor::rearmFileWatch()
{
    // The same file keeps its watch; a file replaced at the path gets a new one.
    if (fEventSource < 0)
        return;
    const int watch = inotify_add_watch(fEventSource, fPath.c_str(), kFileEvents);
    if (watch >= 0 && watch != fFileWatch) {
        if (fFileWatch >= 0)
            inotify_rm_watch(fEventSource, fFileWatch);
        fFileWatch = watch;
    }
}

void Logger::Monitor::handleLogFileChangeEvent()
{
    std::string text;
    if (!LogFile::OpenLockFile()) {
        std::lock_guard lock(fStateMutex);
        fReadPending = true;
        return;
    }
    {
        std::lock_guard lock(fStateMutex);
        fReadPending = false;
        rearmFileWatch();
        const int descriptor = open(fPath.c_str(), O_RDONLY | O_CLOEXEC);
        struct statx status = {};
        if (descriptor >= 0 &&
            statx(descriptor, "", AT_EMPTY_PATH, STATX_INO | STATX_SIZE | STATX_BTIME, &status) == 0) {
            // A different file at the path (rotated, replaced: another inode, or the same inode
            // number born again) or a shorter one (truncated) is read from its start.
            const bool sameFile = status.stx_dev_major == fDevice.first && status.stx_dev_minor == fDevice.second &&
                                  status.stx_ino == fInode && status.stx_btime.tv_sec == fBirth.tv_sec &&
                                  status.stx_btime.tv_nsec == fBirth.tv_nsec;
            if (!sameFile || int64_t(status.stx_size) < fOffset)
                fOffset = 0;
            fDevice = {status.stx_dev_major, status.stx_dev_minor};
            fInode = status.stx_ino;
            fBirth = status.stx_btime;
            try {
                text.resize(size_t(int64_t(status.stx_size) - fOffset));
                size_t done = 0;
                while (done < text.size()) {
                    const ssize_t got =
                        pread(descriptor, text.data() + done, text.size() - done, fOffset + off_t(done));
                    if (got < 0 && errno == EINTR)
                        continue;
                    if (got <= 0)
                        break;
                    done += size_t(got);
                }
                // A character that the end of the file cuts short waits for the rest of its bytes.
                text.resize(QvUTF8CutLength(std::string_view(text.data(), done), done, QvUTF8End::kGoesOn));
                fOffset += int64_t(text.size());
            } catch (...) {
                text.clear();
                fReadPending = true;
            }
        }
        if (descriptor >= 0)
            close(descriptor);
    }
    LogFile::CloseLockFile();
    // Delivered after the lock is released: the window may wait for the main thread, which may be
    // waiting for the lock to clear the log.
    if (!text.empty())
        UpdateLogWindow(windowText(text).c_str());
}

void Logger::Monitor::run()
{
    int eventSource;
    int stopEvent;
    {
        std::lock_guard lock(fStateMutex);
        eventSource = fEventSource;
        stopEvent = fStopEvent;
    }
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        bool pending;
        {
            std::lock_guard lock(fStateMutex);
            pending = fReadPending;
        }
        pollfd sources[2] = {{eventSource, POLLIN, 0}, {stopEvent, POLLIN, 0}};
        const int ready = poll(sources, 2, pending ? kRetryMilliseconds : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || sources[1].revents != 0)
            return;
        if (sources[0].revents != 0) {
            // Events only say that something changed; one read catches up with all of them.
            while (read(eventSource, buffer, sizeof buffer) > 0) {
            }
        }
        handleLogFileChangeEvent();
    }
}
