#include "foundation/HeadlessShellServices.h"

#include "foundation/Logger.h"
#include "foundation/QvDateTime.h"
#include "foundation/QvPacket.h"
#include "platform/FileIO.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr const char* kLogTimeFormat = "%Y.%m.%d - %H:%M:%S";
constexpr QvError kDirectoryNotCreated = 170;

bool isDirectory(const std::string& path)
{
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Makes the folder and any missing parent with the mode (existing ones are left as they are).
bool makeFolders(const std::string& path, mode_t mode)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && part.back() != '/' && mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    return isDirectory(path);
}

// The data folder that the XDG rule gives; "" when neither variable holds an absolute path.
std::string dataFolderPath()
{
    std::string base;
    if (const char* xdg = getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        base = xdg;
    else if (const char* home = getenv("HOME"); home != nullptr && home[0] == '/')
        base = std::string(home) + "/.local/share";
    else
        return "";
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/Mavrel";
}

} // namespace

QvHeadlessShellServices::QvHeadlessShellServices(int logDescriptor)
    : fLogDescriptor(logDescriptor), fSystemInfo(QvSystemInfoMakeRecord(QvSystemInfoReadFacts()))
{
}

void QvHeadlessShellServices::attachLogger(std::shared_ptr<Logger> logger)
{
    std::lock_guard lock(fLoggerMutex);
    fLogger.swap(logger);
}

std::shared_ptr<Logger> QvHeadlessShellServices::logger() const
{
    std::lock_guard lock(fLoggerMutex);
    return fLogger;
}

QvError QvHeadlessShellServices::openLogger()
{
    QvError code = kQvNoError;
    const std::string folder = applicationDataFolder(&code);
    if (code != kQvNoError)
        return code;
    try {
        auto logger = std::make_shared<Logger>(folder.c_str());
        if (logger->error() != kQvNoError)
            return logger->error();
        attachLogger(std::move(logger));
        return kQvNoError;
    } catch (...) {
        return kQvShellServicesFailed;
    }
}

void QvHeadlessShellServices::log(const std::string& text)
{
    if (text.empty())
        return;
    if (const std::shared_ptr<Logger> attached = logger()) {
        attached->WriteString("%s", text.c_str()); // the text is data, never a format
        LogFile::Flush();
        return;
    }
    QvError error = kQvNoError;
    const std::string time = QvDateTimeCreateCurrentDateCFString(kLogTimeFormat, &error);
    const std::string line = (error == kQvNoError ? time + ": " : std::string()) + text + "\n";

    std::lock_guard lock(fWriteMutex);
    // Nowhere to write to: the line is lost, the program goes on.
    (void)QvFileIOWriteFully(fLogDescriptor, line.data(), line.size());
}

void QvHeadlessShellServices::alert(QvAlertType type, const std::string& prompt, QvError code)
{
    log("Alert of type " + std::to_string(type) + ", error " + QvErrorCodeText(code) +
        (prompt.empty() ? std::string() : ": " + prompt));
}

bool QvHeadlessShellServices::askPermissionForType(QvAlertType type, const std::string& prompt, QvError* error)
{
    log("Question of type " + std::to_string(type) + " answered no (no user interface)" +
        (prompt.empty() ? std::string() : ": " + prompt));
    QvErrorSet(error, kQvNoError);
    return false;
}

QvPacketRec* QvHeadlessShellServices::warnDuplicatesForJobWithUUID(const std::string& uuid, QvPacketRec* conflicts,
                                                                   QvError* error)
{
    if (conflicts == nullptr) {
        QvErrorSet(error, kQvPacketErrorPacket);
        return nullptr;
    }
    log("Naming conflict in job " + uuid + " resolved with the proposed free name");
    QvErrorSet(error, kQvNoError);
    return conflicts;
}

QvError QvHeadlessShellServices::notifyJobFinishedWith(QvStatus status, const std::string& jobID,
                                                       const std::string& uuid)
{
    log("Job " + jobID + " (" + uuid + ") ended with status " + std::to_string(status));
    return kQvNoError;
}

void QvHeadlessShellServices::updateLogWindow(const std::string&) {}

std::string QvHeadlessShellServices::applicationDataFolder(QvError* error)
{
    const std::string folder = dataFolderPath();
    if (folder.empty() || !makeFolders(folder, 0700)) {
        QvErrorSet(error, kQvShellNoDataFolder);
        return "";
    }
    QvErrorSet(error, kQvNoError);
    return folder;
}

std::string QvHeadlessShellServices::archiveFolder(QvError* error)
{
    QvError code = kQvNoError;
    const std::string dataFolder = applicationDataFolder(&code);
    if (code != kQvNoError) {
        QvErrorSet(error, kQvShellNoArchiveFolder);
        return "";
    }
    const std::string folder = dataFolder + "/Archives";
    if (!makeFolders(folder, 0755)) {
        QvErrorSet(error, kDirectoryNotCreated);
        return "";
    }
    QvErrorSet(error, kQvNoError);
    return folder;
}

void QvHeadlessShellServices::removePathFromFileSystemStacks(const std::string& path)
{
    log("Path to remove from the file-system stacks: " + path);
}
