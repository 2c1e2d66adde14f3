// Where a task's copies go: one destination path per destination root, the leaf below the source's
// base, and the naming rules when a name is taken.

#include "jobcenter/engine/JobTask.h"

#include "foundation/QvFileSystem.h"
#include "foundation/QvPacket.h"
#include "foundation/QvPathNames.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/engine/JobEngineContext.h"
#include "jobcenter/engine/JobTaskPathRules.h"
#include "jobcenter/engine/OfferedNames.h"
#include "platform/FileIO.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

const char* const kNamingConflictFrameType = "kNamingConflictFrameType";
const char* const kNamingResolutionFrameType = "kNamingResolutionFrameType";
const char* const kConflictActionFrameType = "kConflictActionFrameType";
const char* const kNamingConflictCurrentPathKey = "kNamingConflictCurrentPathKey";
const char* const kNamingConflictProposedPathKey = "kNamingConflictProposedPathKey";
const char* const kNamingConflictActionKey = "kNamingConflictActionKey";

using jobtask::IOOf;
using jobtask::Normalised;
using jobtask::RestBelowBase;

namespace {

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

} // namespace

QvPacketRec* CreateConflictPacket(const std::string& current, const std::string& proposed, QvError* error)
{
    QvError code = kQvNoError;
    QvPacketOwner packet(QvPacketCreate(3, &code));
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
    if (fJob != nullptr)
        fJob->plannedCopyNames().add(destination->path());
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
    // Every item of one source folder goes to the folder its top folder was given. Another source's
    // folder of the same name takes that name as an existing folder would: the second card's tree
    // moves whole to a free name instead of merging into the first one's. Whether a name is free is
    // asked of the destination, and a folder given is made there at once, so a case-blind drive,
    // which knows "card" as "CARD", gives the card "card" a folder of its own too.
    TopFolderClaims* claims = fJob != nullptr ? &fJob->topFolderClaims() : nullptr;
    const std::string base = Normalised(fBasePath);
    const std::string sourceTop = (base == "/" ? std::string() : base) + top;
    std::string folder = claims != nullptr ? claims->folderFor(sourceTop, topPath) : std::string();
    if (folder.empty()) {
        QvError code = kQvNoError;
        if (fJob == nullptr ? !pathExists(topPath)
                            : !takenForNewFolders(topPath) && !fJob->destinationFolderExists(topPath) &&
                                  fJob->makeDestinationFolder(topPath))
            folder = topPath;
        else
            folder = makeTopFolderUnderFreeName(topPath, &code);
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return {};
        }
        if (claims != nullptr)
            claims->claim(sourceTop, topPath, folder);
    }
    QvErrorSet(error, kQvNoError);
    return "/" + std::string(QvPathLastComponent(folder)) + leaf.substr(topEnd);
}

bool JobTask::takenForNewFolders(const std::string& path) const
{
    // A name another job's open question offers is taken too: its answer may still claim it.
    return (fJob != nullptr && fJob->topFolderClaims().claimed(path)) || OfferedNames::offered(path);
}

std::string JobTask::makeTopFolderUnderFreeName(const std::string& topPath, QvError* error)
{
    const auto taken = [this](const std::string& path) { return takenForNewFolders(path); };
    QvError code = kQvNoError;
    const std::string variant = EvaluatePath(topPath, kQvFileSystemTypeDirectory, taken, &code);
    bool typed = false;
    std::string chosen = resolveNamingConflict(topPath, variant, code, kQvFileSystemTypeDirectory, &code, &typed);
    QvErrorSet(error, code);
    if (code != kQvNoError || fJob == nullptr || cancelled())
        return chosen;
    // Only the answer's last component names the folder, beside the taken one.
    const std::string name(QvPathLastComponent(chosen));
    if (name.empty() || name == "." || name == "..") {
        chosen = variant;
        typed = false;
    } else {
        chosen = QvPathParentFolder(topPath) + "/" + name;
    }
    // A folder that is there already is copied into only where the user typed its name: the user
    // chose to copy into it.
    if (typed && IsDirectory(chosen))
        return chosen;
    // Made exclusively: another program (or another job) may have made the name since it was found
    // free, and two cards never share a folder by chance. A name taken meanwhile gives way to the
    // next free one, without asking again.
    std::string folder = chosen;
    for (int attempt = 0; attempt < kFolderNameAttempts; ++attempt) {
        if (fJob->makeDestinationFolder(folder)) {
            if (folder != chosen)
                log("The name '%s' was taken while its folder was made; the folder is '%s'", QvLogPath(chosen).c_str(),
                    QvLogPath(folder).c_str());
            return folder;
        }
        folder = EvaluatePath(typed ? chosen : topPath, kQvFileSystemTypeDirectory, taken, &code);
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return {};
        }
    }
    log("Cannot find a free name for the folder '%s'", QvLogPath(chosen).c_str());
    QvErrorSet(error, kQvTaskNoPath);
    return {};
}

std::string JobTask::evaluatePathForConflicts(const std::string& path, QvError* error)
{
    QvError code = kQvNoError;
    const std::string variant = nextFreeCopyName(path, &code);
    return resolveNamingConflict(path, variant, code, kQvFileSystemTypeFile, error);
}

std::string JobTask::nextFreeCopyName(const std::string& path, QvError* error) const
{
    // Numbered as a file is unless a folder stands at the path.
    return EvaluatePath(
        path, kQvFileSystemTypeUnknown, [this](const std::string& candidate) { return plannedByJob(candidate); },
        error);
}

bool JobTask::plannedByJob(const std::string& path) const
{
    return fJob != nullptr && fJob->plannedCopyNames().planned(path);
}

std::string JobTask::resolveNamingConflict(const std::string& path, const std::string& variant, QvError code,
                                           QvFileSystemType kind, QvError* error, bool* typed)
{
    if (typed != nullptr)
        *typed = false;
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

    std::string asked = path;
    std::string offer = variant;
    std::string answerPath;
    QvNamingConflictAction action = kQvNamingConflictRenameItem;
    for (;;) {
        QvPacketRec* question = CreateConflictPacket(asked, offer, &code);
        if (question == nullptr) {
            QvErrorSet(error, code);
            return {};
        }
        {
            // The question is consumed by the call; only the answer is ours to destroy. Other jobs
            // may ask meanwhile: none is offered this name until the answer is in.
            const OfferedNames::Hold offered(offer);
            QvPacketOwner answer(fJob->warnDuplicateDestinationFiles(question, &code));
            if (answer == nullptr) {
                QvErrorSet(error, code != kQvNoError ? code : kQvTaskNoAnswer);
                return {};
            }
            code = copyConflictData(answer.get(), answerPath, action);
        }
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return {};
        }
        const bool typedIn = answerPath != offer;
        if (typed != nullptr)
            *typed = typedIn;
        // A name typed in that another job's open question offers may still be claimed by that
        // question's answer: it is refused by asking again, the typed name now the one taken and the
        // next free name offered.
        if (!typedIn || action == kQvNamingConflictCancelOffload || !OfferedNames::offered(answerPath))
            break;
        log("The name '%s' is offered in another job's open question; asked again", QvLogPath(answerPath).c_str());
        asked = answerPath;
        offer = EvaluatePath(
            path, kind, [this](const std::string& name) { return OfferedNames::offered(name) || plannedByJob(name); },
            &code);
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return {};
        }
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

QvError JobTask::evaluateDestinationPath(const QvCopyToolSetRecV2* record)
{
    for (JobTaskPath* destination : fDestinations) {
        if (destination == nullptr)
            return kQvTaskMissingEntry;
        if (destination->copyError() != kQvNoError)
            continue;
        std::string path = destination->path();
        const std::string parent = QvPathParentFolder(path);
        QvError code = kQvNoError;
        // The run made every folder before copying. One that is gone now (removed, or its drive
        // unmounted) is never made again, and a folder whose drive left is never written to: the
        // copy would land somewhere the user did not choose, e.g. under the empty mount point of an
        // unmounted drive on the system disk. That drive's copy fails; the other drives still get
        // theirs.
        JobEngineContext* job = jobRef();
        if (!IsDirectory(parent) || (job != nullptr && !job->destinationFolderInPlace(parent))) {
            log("The destination folder '%s' is gone", QvLogPath(parent).c_str());
            destination->failCopy(kQvTaskCannotOpen);
            continue;
        }
        // A name that is free needs no lock: nothing else makes this task's copies. A taken one is
        // settled under the naming lock, one task at a time, since that may ask the user.
        if (!cancelled() && pathExists(path)) {
            const auto naming = QvNamingLock(record);
            while (!cancelled() && pathExists(path)) {
                path = evaluatePathForConflicts(path, &code);
                if (code != kQvNoError)
                    return code;
            }
        }
        if (cancelled())
            return kQvNoError;
        if (path != destination->path())
            destination->setPath(path);
    }
    return kQvNoError;
}
