// The services object of a program without a user interface.

#include "foundation/HeadlessShellServices.h"

#include "foundation/DataFolder.h"
#include "foundation/Logger.h"
#include "foundation/QvDateTime.h"
#include "foundation/QvPacket.h"
#include "platform/FileIO.h"

namespace {

// Time stamp put before each line that goes straight to the descriptor when no logger is attached;
// text handed to a logger gets none from here.
constexpr const char* kLogTimeFormat = "%Y.%m.%d - %H:%M:%S";

} // namespace

// The descriptor is only stored, never opened or closed here; the system facts are read once, when
// the object is made.
QvHeadlessShellServices::QvHeadlessShellServices(int logDescriptor)
    : fLogDescriptor(logDescriptor), fSystemInfo(QvSystemInfoMakeRecord(QvSystemInfoReadFacts()))
{
}

void QvHeadlessShellServices::attachLogger(std::shared_ptr<Logger> logger)
{
    std::lock_guard lock(fLoggerMutex);
    // Swapping under the lock means a thread in logger() sees either the old logger or the new
    // one; the old one leaves with the parameter.
    fLogger.swap(logger);
}

std::shared_ptr<Logger> QvHeadlessShellServices::logger() const
{
    // A copy of the shared pointer goes out, so a caller's logger stays alive even if attachLogger
    // replaces it meanwhile.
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
        // A logger that reports an error when made is never attached, and its code is returned;
        // any exception becomes kQvShellServicesFailed.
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
    // With a logger attached the text goes there and is flushed. Otherwise it is written to the
    // descriptor with a time stamp (left out when the time cannot be formatted) and a newline.
    if (const std::shared_ptr<Logger> attached = logger()) {
        attached->WriteString("%s", text.c_str()); // the text is data, never a format
        LogFile::Flush();
        return;
    }
    QvError error = kQvNoError;
    const std::string time = QvDateTimeCreateCurrentDateCFString(kLogTimeFormat, &error);
    const std::string line = (error == kQvNoError ? time + ": " : std::string()) + text + "\n";

    // One writer at a time, so lines from several threads do not interleave.
    std::lock_guard lock(fWriteMutex);
    // Nowhere to write to: the line is lost, the program goes on.
    (void)QvFileIOWriteFully(fLogDescriptor, line.data(), line.size());
}

void QvHeadlessShellServices::alert(QvAlertType type, const std::string& prompt, QvError code)
{
    log("Alert of type " + std::to_string(type) + ", error " + QvErrorCodeText(code) +
        (prompt.empty() ? std::string() : ": " + prompt));
}

// Always answers no and reports no error: without a user interface nothing can be asked.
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
    // The packet is handed back unchanged, so the names it proposes are accepted.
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
    const std::string folder = QvDataFolderPath();
    // Made with mode 0700 when missing; an empty path or a failure to make it gives
    // kQvShellNoDataFolder and "".
    if (folder.empty() || !QvMakeFolders(folder, 0700)) {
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
    // When the data folder is unavailable, QvMakeArchiveFolder gets an empty folder and sets the
    // code itself.
    return QvMakeArchiveFolder(code == kQvNoError ? dataFolder : std::string(), error);
}

void QvHeadlessShellServices::removePathFromFileSystemStacks(const std::string& path)
{
    // Only logged: nothing is removed anywhere.
    log("Path to remove from the file-system stacks: " + path);
}
