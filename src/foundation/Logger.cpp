// The program's log file in the application data folder: its path and clearing.

#include "foundation/Logger.h"

#include "foundation/QvArguments.h"
#include "foundation/QvFileSystem.h"
#include "foundation/QvPathCodes.h"
#include "platform/BuildInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

Logger::Logger(const char* folder)
{
    QvError code = kQvNoError;
    char* logPath = createFilePath(folder, "/Logs", "/Mavrel.log", &code);
    if (logPath == nullptr || !Init(logPath)) {
        free(logPath);
        fError = kQvLoggerLogFileNotSetUp;
        return;
    }
    try {
        const std::string lockName = std::string("/") + QvApplicationIdentifier() + ".logging.lock";
        char* lockPath = createFilePath(folder, "/tmp", lockName.c_str(), &code);
        const bool lockSet = lockPath != nullptr && SetLockFilePathname(lockPath);
        free(lockPath);
        if (!lockSet) {
            free(logPath);
            fError = kQvLoggerLockFileNotSet;
            return;
        }
        fMonitor.setPath(logPath);
    } catch (...) {
        free(logPath);
        fError = kQvLoggerLockFileNotSet;
        return;
    }
    free(logPath);
    SetDisplayProcessName(true);
    SetDisplayUSecResolutionTimestamp(ArgumentsContain("--enableMicroSecondLogging"));
}

Logger::~Logger() = default;

char* Logger::createFilePath(const char* folder, const char* subFolder, const char* fileName, QvError* error)
{
    try {
        const std::string joined =
            std::string(folder != nullptr ? folder : "") + (subFolder != nullptr ? subFolder : "");
        if (joined.empty()) {
            QvErrorSet(error, kQvLoggerEmptyPath);
            return nullptr;
        }
        QvError code = kQvNoError;
        if (!IsDirectory(joined) && !CreateDirectory(joined.c_str(), true, &code)) {
            QvErrorSet(error, code);
            return nullptr;
        }
        const std::string path = joined + (fileName != nullptr ? fileName : "");
        // Made when missing, an existing file kept as it is; a link or anything else that is not
        // our own regular file is refused, as the writer would refuse it.
        const int descriptor = LogFileOpenOwnFile(path, O_WRONLY, nullptr);
        if (descriptor < 0) {
            QvErrorSet(error, kQvFileCannotBeCreated);
            return nullptr;
        }
        close(descriptor);
        char* copy = strdup(path.c_str());
        QvErrorSet(error, copy != nullptr ? kQvNoError : kQvLoggerNoMemory);
        return copy;
    } catch (...) {
        QvErrorSet(error, kQvLoggerNoMemory);
        return nullptr;
    }
}

QvError Logger::clearLogFile()
{
    const std::string path = Pathname();
    if (path.empty() || !OpenLockFile())
        return kQvLoggerClearFailed;
    // A log removed for its size and not yet made again is as empty as it gets.
    const bool cleared = truncate(path.c_str(), 0) == 0 || errno == ENOENT;
    if (cleared)
        fMonitor.resetOffset();
    CloseLockFile();
    return cleared ? kQvNoError : kQvLoggerClearFailed;
}
