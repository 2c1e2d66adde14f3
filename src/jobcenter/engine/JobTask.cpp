#include "jobcenter/engine/JobTask.h"

#include "foundation/QvDateTime.h"
#include "foundation/QvFileSystem.h"
#include "foundation/QvPacket.h"
#include "foundation/QvPathNames.h"
#include "foundation/QvString.h"
#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/engine/JobEngineContext.h"
#include "jobcenter/engine/JobTaskDirectory.h"
#include "jobcenter/engine/JobTaskFile.h"
#include "jobcenter/engine/QvFanOut.h"
#include "platform/FileIO.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

const char* const kNamingConflictFrameType = "kNamingConflictFrameType";
const char* const kNamingResolutionFrameType = "kNamingResolutionFrameType";
const char* const kConflictActionFrameType = "kConflictActionFrameType";
const char* const kNamingConflictCurrentPathKey = "kNamingConflictCurrentPathKey";
const char* const kNamingConflictProposedPathKey = "kNamingConflictProposedPathKey";
const char* const kNamingConflictActionKey = "kNamingConflictActionKey";

namespace {

using CharPointer = std::unique_ptr<char, decltype(&free)>;

struct PacketDeleter
{
    void operator()(QvPacketRec* packet) const { QvPacketDestroyPacket(packet); }
};
using PacketPointer = std::unique_ptr<QvPacketRec, PacketDeleter>;

QvFileIO& IOOf(JobEngineContext* job)
{
    return job != nullptr ? job->fileIO() : QvFileIODefault();
}

// The lexical normal form of an absolute path ("" when it has none).
std::string Normalised(const std::string& path)
{
    QvError error = kQvNoError;
    std::string normal = QvPathAbsoluteNormalised(path, &error);
    return error == kQvNoError ? normal : std::string();
}

// The rest of `source` below `base`, beginning with "/"; false when base is not a leading part of
// source ending on a component boundary. A base of "/" keeps the whole source.
bool RestBelowBase(const std::string& source, const std::string& base, std::string& rest)
{
    if (base == "/") {
        rest = source;
        return source.size() > 1;
    }
    if (source.size() <= base.size() || source.compare(0, base.size(), base) != 0 || source[base.size()] != '/')
        return false;
    rest = source.substr(base.size());
    return true;
}

std::string ParentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

QvPayloadRec* NewPathPayload(const char* key, const std::string& path, QvError* error)
{
    QvPayloadRec* payload = QvPayloadCreate(kQvDataTypePath, error);
    if (payload == nullptr)
        return nullptr;
    QvError code = QvPayloadSetKey(payload, key);
    if (code == kQvNoError)
        code = QvPayloadSetStringData(payload, path.c_str());
    if (code != kQvNoError) {
        QvPayloadDestroyPayload(payload);
        QvErrorSet(error, code);
        return nullptr;
    }
    return payload;
}

QvError AppendFrame(QvPacketRec* packet, const char* frameKey, QvPayloadRec* payload)
{
    QvError code = kQvNoError;
    QvFrameRec* frame = QvFrameCreate(1, &code);
    if (frame == nullptr) {
        QvPayloadDestroyPayload(payload);
        return code;
    }
    code = QvFrameSetKey(frame, frameKey);
    if (code == kQvNoError)
        code = QvFrameAppendPayload(frame, payload);
    else
        QvPayloadDestroyPayload(payload);
    if (code == kQvNoError)
        code = QvPacketAppendFrame(packet, frame);
    if (code != kQvNoError)
        QvFrameDestroyFrame(frame);
    return code;
}

// The naming-conflict question: the taken path, the proposed one and the three possible actions.
QvPacketRec* CreateConflictPacket(const std::string& current, const std::string& proposed, QvError* error)
{
    QvError code = kQvNoError;
    PacketPointer packet(QvPacketCreate(3, &code));
    if (packet == nullptr) {
        QvErrorSet(error, code);
        return nullptr;
    }
    QvPayloadRec* payload = NewPathPayload(kNamingConflictCurrentPathKey, current, &code);
    if (payload != nullptr)
        code = AppendFrame(packet.get(), kNamingConflictFrameType, payload);
    if (code == kQvNoError) {
        payload = NewPathPayload(kNamingConflictProposedPathKey, proposed, &code);
        if (payload != nullptr)
            code = AppendFrame(packet.get(), kNamingResolutionFrameType, payload);
    }
    if (code == kQvNoError) {
        payload = QvPayloadCreate(kQvDataTypeChoice, &code);
        if (payload != nullptr) {
            code = QvPayloadSetKey(payload, kNamingConflictActionKey);
            if (code == kQvNoError)
                code = QvPayloadSetIntegerData(payload, 0);
            if (code == kQvNoError)
                code = QvPayloadSetDescription(payload, "kSelectHowToResolveConflictsDescription");
            if (code == kQvNoError) {
                static const char* const kChoices[] = {"kNamingConflictRenameItemKey",
                                                       "kNamingConflictRenameAllItemsKey",
                                                       "kNamingConflictCancelOffloadKey"};
                void** elements = static_cast<void**>(calloc(3, sizeof(void*)));
                bool filled = elements != nullptr;
                for (int index = 0; filled && index < 3; ++index)
                    filled = (elements[index] = strdup(kChoices[index])) != nullptr;
                QvListRec* list = nullptr;
                if (filled)
                    list = QvListCreate(kQvDataTypeString, elements, 3, &free, &code);
                else
                    code = -1;
                if (list == nullptr && elements != nullptr) {
                    for (int index = 0; index < 3; ++index)
                        free(elements[index]);
                    free(elements);
                }
                if (list != nullptr) {
                    code = QvPayloadSetList(payload, list);
                    if (code != kQvNoError)
                        QvListDestroyList(list);
                }
            }
            if (code == kQvNoError)
                code = AppendFrame(packet.get(), kConflictActionFrameType, payload);
            else
                QvPayloadDestroyPayload(payload);
        }
    }
    QvErrorSet(error, code);
    return code == kQvNoError ? packet.release() : nullptr;
}

} // namespace

// ---- Construction ----

JobTask* JobTask::createJobTask(const std::string& path, const std::string& basePath, JobEngineContext* job,
                                QvError* error, const struct stat* known)
{
    QvError code = kQvNoError;
    JobTask* task = nullptr;
    try {
        struct stat info = {};
        int result = 0;
        if (known != nullptr)
            info = *known;
        else
            result = IOOf(job).statPath(path, &info);
        if (result == 0 && S_ISDIR(info.st_mode)) {
            task = new JobTaskDirectory(path, job, &code, &info);
        } else if (result == 0 && S_ISREG(info.st_mode)) {
            task = JobTaskFile::createJobTaskFile(path, job, &code, &info);
        } else {
            code = kQvTaskBadPath;
        }
    } catch (const std::bad_alloc&) {
        code = -1;
    }
    if (task != nullptr && code != kQvNoError) {
        Delete(task);
        task = nullptr;
    }
    if (task != nullptr)
        task->setBasePath(basePath);
    QvErrorSet(error, code);
    return task;
}

JobTask::JobTask(QvError* error)
{
    initFields();
    QvError code = kQvNoError;
    CharPointer identifier(QvStringCreateUniqueID(&code), &free);
    if (identifier != nullptr && code == kQvNoError)
        fUUID = identifier.get();
    *fErrorRef = code;
    QvErrorSet(error, code);
}

JobTask::JobTask(const std::string& path, JobEngineContext* job, QvError* error, const struct stat* known)
{
    initFields();
    QvError code = path.empty() ? kQvTaskEmptySource : kQvNoError;
    if (code == kQvNoError) {
        fSource.setPath(path);
        CharPointer extension(CopyFileExtension(path.c_str(), &code), &free);
        if (extension != nullptr && code == kQvNoError)
            fFileExtension = extension.get();
    }
    if (code == kQvNoError) {
        CharPointer basename(CopyBasename(path.c_str(), &code), &free);
        if (basename != nullptr && code == kQvNoError)
            fFileBasename = basename.get();
    }
    if (code == kQvNoError) {
        struct stat info = {};
        if (known != nullptr)
            info = *known;
        if (known == nullptr && IOOf(job).statPath(path, &info) != 0) {
            code = 202;
        } else {
            const auto size = static_cast<unsigned long long>(info.st_size);
            fSource.fSize.store(size);
            fBytesToRead.set(size);
            fBytesToWrite.set(size);
        }
    }
    if (code == kQvNoError) {
        CharPointer identifier(QvStringCreateUniqueID(&code), &free);
        if (identifier != nullptr && code == kQvNoError)
            fUUID = identifier.get();
    }
    if (code == kQvNoError)
        fJob = job;
    *fErrorRef = code;
    QvErrorSet(error, code);
}

JobTask::~JobTask()
{
    // Descriptors the engine never got to close (a run that ended early) are not leaked.
    for (JobTaskPath* path : fDestinations)
        if (path != nullptr)
            closeDescriptor(*path);
    closeDescriptor(fSource);
    closeDescriptor(fSourceIntegrity);
}

void JobTask::Delete(JobTask* task)
{
    delete task;
}

void JobTask::initFields()
{
    fCancelled.store(false);
}

void JobTask::closeDescriptor(JobTaskPath& path)
{
    const int descriptor = path.fDescriptor.exchange(kQvNoDescriptor);
    if (descriptor < 0)
        return;
    // Readahead of one worker can bring back pages that another worker had already dropped after
    // its chunk: drop the whole file once more, so verification reads the medium next time.
    IOOf(fJob).adviseDontNeed(descriptor, 0, 0);
    IOOf(fJob).closeFile(descriptor);
}

// ---- Queries ----

std::vector<std::string> JobTask::destinationPaths(QvError* error) const
{
    std::vector<std::string> paths;
    QvError code = kQvNoError;
    for (JobTaskPath* path : fDestinations) {
        if (path == nullptr) {
            code = kQvTaskBadPath;
            break;
        }
        paths.push_back(path->path());
    }
    QvErrorSet(error, code);
    return paths;
}

std::vector<uint64_t> JobTask::destinationSizes(QvError* error) const
{
    std::vector<uint64_t> sizes;
    QvError code = kQvNoError;
    for (JobTaskPath* path : fDestinations) {
        if (path == nullptr) {
            code = 4;
            break;
        }
        sizes.push_back(path->fSize.load());
    }
    QvErrorSet(error, code);
    return sizes;
}

std::vector<std::string> JobTask::destinationChecksums(QvError* error) const
{
    std::vector<std::string> texts;
    QvError code = kQvNoError;
    for (JobTaskPath* path : fDestinations) {
        if (path == nullptr) {
            code = 4;
            break;
        }
        texts.push_back(path->checksumText());
    }
    QvErrorSet(error, code);
    return texts;
}

std::vector<JobTaskPath*> JobTask::destinations() const
{
    std::vector<JobTaskPath*> paths;
    for (JobTaskPath* path : fDestinations)
        paths.push_back(path);
    return paths;
}

std::string JobTask::jobUUID() const
{
    return fJob != nullptr ? fJob->jobUUID() : std::string();
}

void JobTask::log(const char* format, ...) const
{
    if (fJob == nullptr || format == nullptr)
        return;
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    fJob->log(line);
}

QvError JobTask::mergeError(QvError error)
{
    fTaskError.lock();
    if (fTaskError.get() == kQvNoError)
        fTaskError.set(error);
    const QvError merged = fTaskError.get();
    fTaskError.unlock();
    return merged;
}

void JobTask::stamp(QvAtomic<double>& time)
{
    time.lock();
    if (time.get() == 0)
        time.set(now());
    time.unlock();
}

double JobTask::now() const
{
    return fJob != nullptr ? fJob->currentTime() : QvDateTimeGetCurrentTime();
}

bool JobTask::sizesOnly() const
{
    return fTemplate != nullptr && fTemplate->verificationType == 1;
}

// ---- Destinations and naming ----

QvError JobTask::addDestination(const std::string& root)
{
    if (fSettings == nullptr)
        return kQvTaskNoSettings;
    QvError code = kQvNoError;
    JobTaskPath* destination = createFullDestinationPath(root, &code);
    if (destination == nullptr)
        return code;
    code = fDestinations.add(destination);
    if (code != kQvNoError)
        JobTaskPath::Delete(destination);
    return code;
}

JobTaskPath* JobTask::createFullDestinationPath(const std::string& root, QvError* error)
{
    if (root.empty()) {
        QvErrorSet(error, kQvTaskEmptyRoot);
        return nullptr;
    }
    QvError code = kQvNoError;
    const std::string leaf = getLeafPathForDestination(root, &code);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return nullptr;
    }
    auto* destination = new (std::nothrow) JobTaskPathDestination();
    if (destination == nullptr) {
        QvErrorSet(error, -1);
        return nullptr;
    }
    // Paths are never cut: the kernel refuses a path that is too long when it is opened.
    destination->setPath(root + leaf);
    QvErrorSet(error, kQvNoError);
    return destination;
}

std::string JobTask::getLeafPathForDestination(const std::string& root, QvError* error)
{
    const std::string sourceText = fSource.path();
    if (fBasePath.empty()) {
        QvErrorSet(error, kQvTaskEmptyBasePath);
        return {};
    }
    if (sourceText.empty()) {
        QvErrorSet(error, kQvTaskEmptySource);
        return {};
    }
    // The base must lead the source on whole components (a base "/Volumes/CARD" never matches
    // inside "/Volumes/CARD2/A"), compared in normal form so "/Volumes/" equals "/Volumes".
    std::string leaf;
    if (!RestBelowBase(Normalised(sourceText), Normalised(fBasePath), leaf)) {
        QvErrorSet(error, kQvTaskNotUnderBasePath);
        return {};
    }
    const size_t topEnd = leaf.find('/', 1);
    if (topEnd == std::string::npos) {
        QvErrorSet(error, kQvNoError);
        return leaf;
    }
    const std::string top = leaf.substr(0, topEnd);
    const std::string topPath = root + top;
    if (fJob != nullptr ? !fJob->destinationFolderExists(topPath) : !pathExists(topPath)) {
        QvErrorSet(error, kQvNoError);
        return leaf;
    }
    QvError code = kQvNoError;
    const std::string freeTop = evaluatePathForConflicts(root + top, &code);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return {};
    }
    QvErrorSet(error, kQvNoError);
    return "/" + std::string(QvPathLastComponent(freeTop)) + leaf.substr(topEnd);
}

std::string JobTask::evaluatePathForConflicts(const std::string& path, QvError* error)
{
    QvError code = kQvNoError;
    const std::string variant = evaluatePath(path, &code);
    if (code != kQvNoError || variant.empty()) {
        QvErrorSet(error, code != kQvNoError ? code : kQvTaskNoPath);
        return {};
    }
    if (fSettings != nullptr && fSettings->resolveNamingConflicts) {
        QvErrorSet(error, kQvNoError);
        return variant;
    }
    if (fJob == nullptr) {
        QvErrorSet(error, kQvTaskNoJob);
        return {};
    }
    if (fJob->renameAll()) {
        QvErrorSet(error, kQvNoError);
        return variant;
    }
    const bool resolved = fJob->wasNamingConflictAlreadyResolved(variant, &code);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return {};
    }
    if (resolved) {
        QvErrorSet(error, kQvNoError);
        return variant;
    }

    QvPacketRec* question = CreateConflictPacket(path, variant, &code);
    if (question == nullptr) {
        QvErrorSet(error, code);
        return {};
    }
    // The question is consumed by the call; only the answer is ours to destroy.
    PacketPointer answer(fJob->warnDuplicateDestinationFiles(question, &code));
    if (answer == nullptr) {
        QvErrorSet(error, code != kQvNoError ? code : kQvTaskNoAnswer);
        return {};
    }
    std::string answerPath;
    QvNamingConflictAction action = kQvNamingConflictRenameItem;
    code = copyConflictData(answer.get(), answerPath, action);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return {};
    }
    switch (action) {
    case kQvNamingConflictCancelOffload:
        fCancelled.store(true);
        fJob->cancelJob();
        break;
    case kQvNamingConflictRenameAllItems:
        fJob->setRenameAll(true);
        break;
    default:
        fJob->setRenameAll(false);
        code = fJob->recordResolvedNamingConflict(answerPath);
        break;
    }
    QvErrorSet(error, code);
    return code == kQvNoError ? answerPath : std::string();
}

QvError JobTask::copyConflictData(QvPacketRec* answer, std::string& path, QvNamingConflictAction& action)
{
    if (answer == nullptr)
        return kQvTaskNoAnswer;
    QvError code = kQvNoError;
    QvFrameRec* resolution = QvPacketGetFrameForKey(answer, kNamingResolutionFrameType, &code);
    QvPayloadRec* proposed =
        resolution != nullptr ? QvFrameGetPayloadForKey(resolution, kNamingConflictProposedPathKey, &code) : nullptr;
    const char* text = proposed != nullptr ? static_cast<const char*>(QvPayloadGetData(proposed, &code)) : nullptr;
    if (text == nullptr || proposed->fDataLength == 0 ||
        strnlen(text, proposed->fDataLength) == proposed->fDataLength || text[0] == '\0')
        return kQvTaskBadPath;
    path = text;
    QvFrameRec* actionFrame = QvPacketGetFrameForKey(answer, kConflictActionFrameType, &code);
    QvPayloadRec* actionPayload =
        actionFrame != nullptr ? QvFrameGetPayloadForKey(actionFrame, kNamingConflictActionKey, &code) : nullptr;
    const void* value = actionPayload != nullptr ? QvPayloadGetData(actionPayload, &code) : nullptr;
    if (value == nullptr || actionPayload->fDataLength < sizeof(int32_t))
        return kQvTaskMissingEntry;
    int32_t chosen = 0;
    memcpy(&chosen, value, sizeof chosen);
    action = chosen;
    return kQvNoError;
}

QvError JobTask::evaluateDestinationPath()
{
    for (JobTaskPath* destination : fDestinations) {
        if (destination == nullptr)
            return kQvTaskMissingEntry;
        std::string path = destination->path();
        const std::string parent = ParentOf(path);
        QvError code = kQvNoError;
        // The run made every folder before copying. One that is gone now (removed, or its drive
        // unmounted) is never made again: the copy would land somewhere the user did not choose,
        // e.g. under the empty mount point of an unmounted drive.
        if (!IsDirectory(parent)) {
            log("The destination folder '%s' is gone", parent.c_str());
            return kQvTaskCannotOpen;
        }
        while (!fCancelled.load() && pathExists(path)) {
            path = evaluatePathForConflicts(path, &code);
            if (code != kQvNoError)
                return code;
        }
        if (fCancelled.load())
            return kQvNoError;
        if (path != destination->path())
            destination->setPath(path);
    }
    return kQvNoError;
}

// ---- File times ----

size_t JobTask::levelsBelowBase() const
{
    std::string rest;
    if (!RestBelowBase(Normalised(fSource.path()), Normalised(fBasePath), rest))
        return 1;
    size_t levels = 0;
    for (char character : rest)
        if (character == '/')
            ++levels;
    return levels;
}

QvError JobTask::applyModificationTimes(const std::string& destination)
{
    QvFileIO& io = IOOf(fJob);
    std::string source = fSource.path();
    std::string target = destination;
    // The item itself and its folders up to the task's top folder: never a folder above it, which
    // belongs to the user.
    for (size_t level = levelsBelowBase(); level > 0; --level) {
        struct stat info = {};
        int result = io.statPath(source, &info);
        if (result == 0)
            result = io.setModificationTime(target, info.st_mtim);
        if (result != 0) {
            log("Could not keep the modification date of '%s' (%s)", target.c_str(), strerror(-result));
            return kQvTaskTimesNotSet;
        }
        source = ParentOf(source);
        target = ParentOf(target);
    }
    return kQvNoError;
}

void JobTask::applyFileTimes()
{
    if (fSettings == nullptr || !fSettings->keepOriginalFileModificationDate)
        return;
    for (JobTaskPath* destination : fDestinations)
        if (destination != nullptr && !destination->fFailed.load())
            applyModificationTimes(destination->path());
}

// ---- Verification ----

QvError JobTask::verifyPaths(const QvVerifyToolSetRec* record, std::vector<JobTaskPath*>& paths, bool& sizesOnlyMode)
{
    if (record->fVerifyType == kQvVerifyDestinations) {
        paths = destinations();
        sizesOnlyMode = sizesOnly();
        return kQvNoError;
    }
    if (record->fVerifyType == kQvVerifySourceIntegrity) {
        paths = {&fSourceIntegrity};
        sizesOnlyMode = false;
        return kQvNoError;
    }
    return kQvTaskUnknownVerifyKind;
}

QvError JobTask::setupSourceIntegrity()
{
    const std::string path = fSource.path();
    if (path.empty())
        return kQvTaskMissingEntry;
    fSourceIntegrity.setPath(path);
    struct stat info = {};
    const int result = IOOf(fJob).statPath(path, &info);
    if (result != 0) {
        log("Cannot examine '%s' for source integrity (%s)", path.c_str(), strerror(-result));
        return kQvTaskCannotOpen;
    }
    fSourceIntegrity.fSize.store(static_cast<uint64_t>(info.st_size));
    return kQvNoError;
}

QvError JobTask::setupVerify(QvVerifyToolSetRec* record)
{
    if (record->fVerifyType == kQvVerifySourceIntegrity) {
        fSourceIntegritySetUp.lock();
        QvError code = kQvNoError;
        if (fSourceIntegrity.path().empty())
            code = setupSourceIntegrity();
        fSourceIntegritySetUp.unlock();
        return code != kQvNoError ? code : setupVerify(record, &fSourceIntegrity, false);
    }
    if (record->fVerifyType != kQvVerifyDestinations)
        return kQvTaskUnknownVerifyKind;
    QvFileIO& io = IOOf(fJob);
    const bool sizesOnlyMode = sizesOnly();
    for (JobTaskPath* destination : fDestinations) {
        if (destination == nullptr)
            return kQvTaskMissingEntry;
        // Another worker has examined and opened this copy already: its size stands for the pass.
        if (destination->fOpenedForVerify.get()) {
            const QvError code = setupVerify(record, destination, sizesOnlyMode);
            if (code != kQvNoError)
                return code;
            continue;
        }
        const std::string path = destination->path();
        struct stat info = {};
        const int result = io.statPath(path, &info);
        if (result != 0) {
            log("Cannot examine the copy '%s' for verification (%s)", path.c_str(), strerror(-result));
            return kQvTaskCannotOpen;
        }
        destination->fSize.store(static_cast<uint64_t>(info.st_size));
        // Only a file can be an empty copy of a non-empty source; a folder's size means nothing.
        if (S_ISREG(info.st_mode) && info.st_size == 0 && fSource.fSize.load() != 0)
            return kQvTaskEmptyDestination;
        const QvError code = setupVerify(record, destination, sizesOnlyMode);
        if (code != kQvNoError)
            return code;
        stamp(fVerifyStart);
    }
    return kQvNoError;
}

bool JobTask::readForVerify(QvVerifyToolSetRec* record, QvError* error)
{
    record->fBytesHandled = 0;
    std::vector<JobTaskPath*> paths;
    bool sizesOnlyMode = false;
    QvError code = verifyPaths(record, paths, sizesOnlyMode);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return false;
    }
    const size_t count = paths.size();
    std::vector<char> finished(count, 0);
    std::vector<unsigned long> bytes(count, 0);
    std::vector<QvError> errors(count, kQvNoError);
    std::function<void(size_t)> read = [&](size_t index) {
        finished[index] = readForVerify(record, paths[index], sizesOnlyMode, &bytes[index], &errors[index]) ? 1 : 0;
    };
    if (record->fReaders != nullptr)
        code = record->fReaders->run(count, read);
    else
        for (size_t index = 0; index < count; ++index)
            read(index);
    // The pass is finished only when every path is: a longer copy is read to its end.
    bool allFinished = code == kQvNoError;
    for (size_t index = 0; index < count; ++index) {
        record->fBytesHandled += bytes[index];
        if (code == kQvNoError)
            code = errors[index];
        allFinished = allFinished && finished[index] != 0;
    }
    fBytesVerified += record->fBytesHandled;
    QvErrorSet(error, code);
    return allFinished;
}

QvError JobTask::cleanUpVerify(QvVerifyToolSetRec* record)
{
    if (record->fVerifyType == kQvVerifySourceIntegrity) {
        closeDescriptor(fSourceIntegrity);
        return kQvNoError;
    }
    if (record->fVerifyType != kQvVerifyDestinations)
        return kQvTaskUnknownVerifyKind;
    QvError code = kQvNoError;
    for (JobTaskPath* destination : fDestinations) {
        if (destination == nullptr) {
            code = kQvTaskMissingEntry;
            continue;
        }
        closeDescriptor(*destination);
    }
    stamp(fVerifyEnd);
    return code;
}

QvError JobTask::runVerifications(QvVerifyToolSetRec* record)
{
    if (record->fVerifyType == kQvVerifyDestinations)
        return runVerifications();
    if (record->fVerifyType == kQvVerifySourceIntegrity)
        return runSourceIntegrity();
    return kQvTaskUnknownVerifyKind;
}

QvError JobTask::readFileSizeForVerify(QvVerifyToolSetRec*, JobTaskPath* path, unsigned long* bytesRead,
                                       unsigned long long size)
{
    std::lock_guard<QvSmallMutex> guard(path->fReadMutex);
    if (path->fBytesReadForVerify.get() < size) {
        *bytesRead = static_cast<unsigned long>(size - path->fBytesReadForVerify.get());
        path->fBytesReadForVerify.set(size);
    } else {
        *bytesRead = 0;
    }
    return kQvNoError;
}

QvError JobTask::compareChecksums()
{
    for (JobTaskPath* destination : fDestinations) {
        if (destination == nullptr)
            return kQvTaskMissingEntry;
        QvError code;
        {
            std::scoped_lock guard(fSource.fChecksumMutex, destination->fChecksumMutex);
            if (!destination->fChecksum.fFinal)
                FinalChecksum(&destination->fChecksum);
            if (destination->fChecksum.fDigestLength < 1 || fSource.fChecksum.fDigestLength < 1 ||
                destination->fChecksum.fDigestLength != fSource.fChecksum.fDigestLength)
                return kQvChecksumLengthMismatch;
            code = CompareChecksums(&fSource.fChecksum, &destination->fChecksum);
        }
        if (code == kQvChecksumMismatch) {
            log("Verification Failure:\nSource: Checksum='%s', Path='%s'\nDestination: Checksum='%s', Path='%s'\n",
                fSource.checksumText().c_str(), fSource.path().c_str(), destination->checksumText().c_str(),
                destination->path().c_str());
        }
        if (code != kQvNoError)
            return code;
    }
    return kQvNoError;
}

QvError JobTask::compareSourceChecksums()
{
    if (fSourceIntegrity.path().empty())
        return kQvTaskMissingEntry;
    std::scoped_lock guard(fSource.fChecksumMutex, fSourceIntegrity.fChecksumMutex);
    if (!fSourceIntegrity.fChecksum.fFinal)
        FinalChecksum(&fSourceIntegrity.fChecksum);
    if (fSourceIntegrity.fChecksum.fDigestLength < 1 ||
        fSourceIntegrity.fChecksum.fDigestLength != fSource.fChecksum.fDigestLength)
        return kQvChecksumLengthMismatch;
    return CompareChecksums(&fSource.fChecksum, &fSourceIntegrity.fChecksum);
}

QvError JobTask::compareFilesizes()
{
    const uint64_t size = fSource.fSize.load();
    for (JobTaskPath* destination : fDestinations) {
        if (destination == nullptr)
            return kQvTaskMissingEntry;
        if (destination->fSize.load() != size)
            return kQvTaskSizeMismatch;
    }
    return kQvNoError;
}
