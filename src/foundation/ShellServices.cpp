// The back end's entry points to the user interface, forwarding to the installed services object.

#include "foundation/ShellServices.h"

#include "foundation/HeadlessShellServices.h"
#include "foundation/QvPacket.h"
#include "foundation/QvString.h"
#include "foundation/QvUTF8.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <set>

namespace {

using ServicesPointer = std::shared_ptr<QvShellServices>;

// The installed object, replaced as a whole under a short lock (libstdc++ 12's
// atomic<shared_ptr> releases its internal lock too weakly for ThreadSanitizer after a load).
// Never destroyed: other threads may still log while the process ends.
struct InstalledServices
{
    std::mutex fMutex;
    ServicesPointer fServices = std::make_shared<QvHeadlessShellServices>();
};

InstalledServices& installedServices()
{
    static auto* installed = new InstalledServices;
    return *installed;
}

ServicesPointer currentServices()
{
    InstalledServices& installed = installedServices();
    std::lock_guard lock(installed.fMutex);
    return installed.fServices;
}

// Texts handed out by ApplicationDataFolder stay valid for the run, whatever object produced them
// and whenever it is replaced; there are only a few distinct ones.
const char* internText(const std::string& text)
{
    static auto* mutex = new std::mutex;
    static auto* texts = new std::set<std::string>;
    std::lock_guard lock(*mutex);
    return texts->insert(text).first->c_str();
}

bool sameRecord(const QvSystemInfoRec& first, const QvSystemInfoRec& second)
{
    return first.fMajorVersion == second.fMajorVersion && first.fMinorVersion == second.fMinorVersion &&
           strncmp(first.fVersionString, second.fVersionString, kQvSystemInfoVersionSize) == 0 &&
           first.fProcessorCount == second.fProcessorCount && first.fPhysicalMemory == second.fPhysicalMemory;
}

// The same for records: a report may still read one after its services object is gone.
const QvSystemInfoRec* internRecord(const QvSystemInfoRec& record)
{
    static auto* mutex = new std::mutex;
    static auto* records = new std::list<QvSystemInfoRec>;
    std::lock_guard lock(*mutex);
    auto found = std::find_if(records->begin(), records->end(),
                              [&](const QvSystemInfoRec& kept) { return sameRecord(kept, record); });
    if (found != records->end())
        return &*found;
    records->push_back(record);
    records->back().fVersionString[kQvSystemInfoVersionSize - 1] = '\0';
    return &records->back();
}

std::string textOrEmpty(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}

} // namespace

std::shared_ptr<QvShellServices> QvShellServicesInstall(std::shared_ptr<QvShellServices> services)
{
    try {
        if (!services)
            services = std::make_shared<QvHeadlessShellServices>();
        InstalledServices& installed = installedServices();
        std::lock_guard lock(installed.fMutex);
        installed.fServices.swap(services);
        return services; // the previous one, released by the caller outside the lock
    } catch (...) {
        return nullptr;
    }
}

std::shared_ptr<QvShellServices> QvShellServicesCurrent()
{
    try {
        return currentServices();
    } catch (...) {
        return nullptr;
    }
}

void QvLog(const char* format, ...)
{
    if (format == nullptr)
        return;
    // Room for the longest character past the limit, so the cut can see whether it splits one.
    char buffer[kQvLogMaximumTextLength + 4 + 1];
    va_list arguments;
    va_start(arguments, format);
    const int length = vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (length <= 0)
        return;
    const std::string_view formatted(buffer, std::min<size_t>(size_t(length), sizeof buffer - 1));
    const size_t kept = QvUTF8CutLength(formatted, kQvLogMaximumTextLength);
    if (kept == 0)
        return;
    try {
        currentServices()->log(std::string(buffer, kept));
    } catch (...) {
        // The line is lost; the caller goes on.
    }
}

std::string QvLogPath(std::string_view path)
{
    if (path.size() <= kQvLogPathMaximumLength)
        return std::string(path);
    static constexpr std::string_view kGap = "\xE2\x80\xA6"; // "…"
    constexpr size_t kHead = 80;
    const size_t head = QvUTF8CutLength(path, kHead);
    // The end starts on a character: continuation bytes (10xxxxxx) belong to the one before.
    size_t tail = path.size() - (kQvLogPathMaximumLength - kHead - kGap.size());
    while (tail < path.size() && (static_cast<unsigned char>(path[tail]) & 0xC0) == 0x80)
        ++tail;
    return std::string(path.substr(0, head)) + std::string(kGap) + std::string(path.substr(tail));
}

namespace {
thread_local bool tOnJobThread = false;
}

QvJobThreadScope::QvJobThreadScope() : fWasJobThread(tOnJobThread)
{
    tOnJobThread = true;
}

QvJobThreadScope::~QvJobThreadScope()
{
    tOnJobThread = fWasJobThread;
}

bool QvOnJobThread()
{
    return tOnJobThread;
}

void Alert(QvAlertType type, const char* prompt, QvError code)
{
    try {
        const std::string text = prompt != nullptr ? QvUTF8Repaired(prompt) : std::string();
        currentServices()->alert(type, text, code);
    } catch (...) {
    }
}

bool AskPermissionForType(QvAlertType type, const char* prompt, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    try {
        const std::string text = prompt != nullptr ? QvUTF8Repaired(prompt) : std::string();
        return currentServices()->askPermissionForType(type, text, error);
    } catch (...) {
        QvErrorSet(error, kQvShellServicesFailed);
        return false;
    }
}

QvPacketRec* WarnDuplicatesForJobWithUUID(const char* uuid, QvPacketRec* conflicts, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    // Until the services object has it, the packet is ours to destroy on failure.
    bool handedOver = false;
    try {
        const std::string text = textOrEmpty(uuid);
        ServicesPointer services = currentServices();
        handedOver = true;
        return services->warnDuplicatesForJobWithUUID(text, conflicts, error);
    } catch (...) {
        if (!handedOver && conflicts != nullptr)
            QvPacketDestroyPacket(conflicts);
        QvErrorSet(error, kQvShellServicesFailed);
        return nullptr;
    }
}

QvError NotifyJobFinishedWith(QvStatus status, const char* jobID, const char* uuid)
{
    try {
        return currentServices()->notifyJobFinishedWith(status, textOrEmpty(jobID), textOrEmpty(uuid));
    } catch (...) {
        return kQvShellServicesFailed;
    }
}

void UpdateLogWindow(const char* text)
{
    if (text == nullptr)
        return;
    try {
        currentServices()->updateLogWindow(text);
    } catch (...) {
    }
}

const char* ApplicationDataFolder(QvError* error)
{
    try {
        QvError code = kQvNoError;
        const std::string folder = currentServices()->applicationDataFolder(&code);
        if (code == kQvNoError && folder.empty())
            code = kQvShellNoDataFolder;
        QvErrorSet(error, code);
        return code == kQvNoError ? internText(folder) : nullptr;
    } catch (...) {
        QvErrorSet(error, kQvShellNoDataFolder);
        return nullptr;
    }
}

char* TopMavrelArchiveFolder(QvError* error)
{
    try {
        QvError code = kQvNoError;
        const std::string folder = currentServices()->archiveFolder(&code);
        if (code == kQvNoError && folder.empty())
            code = kQvShellNoArchiveFolder;
        char* copy = code == kQvNoError ? QvStringCopyString(folder.c_str(), &code) : nullptr;
        QvErrorSet(error, code);
        return copy;
    } catch (...) {
        QvErrorSet(error, kQvShellServicesFailed);
        return nullptr;
    }
}

bool TopMavrelCanCleanUpArchives()
{
    try {
        return currentServices()->canCleanUpArchives();
    } catch (...) {
        return false; // keeping archives is the safe side
    }
}

const QvSystemInfoRec* TopMavrelGetSystemInfoRec()
{
    try {
        const std::optional<QvSystemInfoRec> record = currentServices()->systemInfo();
        return record ? internRecord(*record) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

bool IsAnOnGoingJobDisplaying()
{
    try {
        return currentServices()->isAnOnGoingJobDisplaying();
    } catch (...) {
        return true; // then the interface's stacks are left alone
    }
}

void RemovePathFromFileSystemStacks(const char* path)
{
    if (path == nullptr)
        return;
    try {
        currentServices()->removePathFromFileSystemStacks(path);
    } catch (...) {
    }
}

bool IsPathBeingUsedInTemplate(const char* path)
{
    try {
        return currentServices()->isPathBeingUsedInTemplate(textOrEmpty(path));
    } catch (...) {
        return true; // a preset is then not switched on over a destination in use
    }
}
