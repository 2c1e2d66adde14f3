// ARRIRAW image sequences: the registry of sequences and the frame files that join and leave them.

#include "clips/arri/JobTaskFileVideoArriManager.h"

#include "clips/ClipAnswers.h"
#include "clips/arri/JobTaskFileVideoArriAri.h"
#include "clips/arri/JobTaskFileVideoArriMxf.h"
#include "foundation/QvPathNames.h"
#include "foundation/ShellServices.h"

#include <map>
#include <new>
#include <string_view>
#include <sys/stat.h>
#include <tuple>

namespace {

// 252 also answers a second start of the support and a null frame file; 264 answers a frame file
// or sequence in the wrong state.
constexpr QvError kNoFrame = 252;
constexpr QvError kSequenceState = 264;
// 170 and 259 come from the sequence's constructor.
constexpr QvError kNoFolder = 170;
constexpr QvError kNoRegularFile = 259;

// What makes frame files one clip.
struct SequenceKey
{
    std::string folder;
    std::string clipName;
    const JobEngineContext* job;
    std::string jobIdentifier;
    std::string extension;

    // Compares field by field in the order listed. The job is compared by pointer value, so two
    // contexts make two sequences even with one identifier, and one folder and clip name under
    // "ari" and "arx" also make two sequences.
    bool operator<(const SequenceKey& other) const
    {
        return std::tie(folder, clipName, job, jobIdentifier, extension) <
               std::tie(other.folder, other.clipName, other.job, other.jobIdentifier, other.extension);
    }
};

// The folder part of a path, without copying.
std::string_view FolderView(const std::string& path)
{
    // For example "/shots/A.0001.ari" gives "/shots", "/A.ari" gives "/" and "A.ari" gives ".";
    // the view points into path, so path must outlive it.
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash);
}

SequenceKey KeyOf(const JobTaskFileVideoArriAri* frameFile)
{
    // The folder view is copied at once, since the key outlives the call.
    return SequenceKey{std::string(FolderView(frameFile->sequencePath())), frameFile->clipName(), frameFile->jobRef(),
                       frameFile->jobUUID(), std::string(QvPathExtension(frameFile->sequencePath()))};
}

// The sequences by key; guarded by gRegistryMutex, which also guards every frame file's sequence
// pointer and every sequence's frame files during joining and leaving.
std::mutex gRegistryMutex;
bool gSupportStarted = false;
// The sequence joined last: a sweep meets a clip's frame files together, so most joins need no
// look-up.
JobTaskFileVideoArriManager* gLastJoined = nullptr;
std::map<SequenceKey, JobTaskFileVideoArriManager*>& Registry()
{
    // Made on the heap and never freed, so the map stays usable for frame files that leave during
    // static destruction.
    static auto* registry = new std::map<SequenceKey, JobTaskFileVideoArriManager*>;
    return *registry;
}

} // namespace

// ---- Support, joining and leaving ----

QvError JobTaskFileVideoArriManager::initManagerSupport()
{
    std::lock_guard lock(gRegistryMutex);
    // A second start returns 252 and leaves the registry as it is.
    if (gSupportStarted)
        return kNoFrame;
    gSupportStarted = true;
    return kQvNoError;
}

void JobTaskFileVideoArriManager::closeManagerSupport()
{
    std::lock_guard lock(gRegistryMutex);
    gSupportStarted = false;
    // The registry is not cleared; resignArriFileFromManager deletes each sequence when its last
    // file leaves.
    if (!Registry().empty())
        QvLog("ARRI support closed while %zu image sequences still have frame files; each goes with its last file",
              Registry().size());
}

QvError JobTaskFileVideoArriManager::assignArriFileToManager(JobTaskFileVideoArriAri* frameFile)
{
    // A null file gives 252 before the lock is taken.
    if (frameFile == nullptr)
        return kNoFrame;
    std::lock_guard lock(gRegistryMutex);
    // A file already in a sequence cannot join twice. After closeManagerSupport no file joins,
    // even a sequence that is still alive.
    if (!gSupportStarted || frameFile->manager() != nullptr)
        return kSequenceState;
    JobTaskFileVideoArriManager* manager =
        gLastJoined != nullptr && gLastJoined->canManageFile(frameFile, nullptr) ? gLastJoined : nullptr;
    if (manager == nullptr) {
        // Otherwise the full key is looked up, identifier included.
        const SequenceKey key = KeyOf(frameFile);
        const auto found = Registry().find(key);
        manager = found != Registry().end() ? found->second : nullptr;
    }
    if (manager == nullptr) {
        const SequenceKey key = KeyOf(frameFile);
        QvError code = kQvNoError;
        // nothrow new gives null instead of throwing, which is returned as -1. The new sequence
        // takes this file as its current file but not yet as one of its frame files; the insert
        // below adds it.
        manager = new (std::nothrow) JobTaskFileVideoArriManager(frameFile, &code);
        if (manager == nullptr)
            return -1;
        // The constructor's 170 or 259 is passed on and nothing is registered.
        if (code != kQvNoError) {
            delete manager;
            return code;
        }
        // emplace can throw bad_alloc; the sequence is then deleted before anything points at it.
        try {
            Registry().emplace(key, manager);
        } catch (const std::bad_alloc&) {
            delete manager;
            return -1;
        }
    }
    {
        // Here, as in resignArriFileFromManager, gRegistryMutex is taken first and the sequence's
        // fMutex second.
        std::lock_guard managerLock(manager->fMutex);
        try {
            manager->fFrameFiles.insert(frameFile);
        } catch (const std::bad_alloc&) {
            // Only a sequence left without files is dropped. One that already had files keeps
            // them, and this file stays without a sequence.
            if (manager->fFrameFiles.empty()) {
                Registry().erase(KeyOf(frameFile));
                delete manager;
                if (gLastJoined == manager)
                    gLastJoined = nullptr;
            }
            return -1;
        }
    }
    // The file's sequence pointer and gLastJoined are set only after the insert succeeds, still
    // under gRegistryMutex.
    frameFile->setManager(manager);
    gLastJoined = manager;
    return kQvNoError;
}

QvError JobTaskFileVideoArriManager::resignArriFileFromManager(JobTaskFileVideoArriAri* frameFile)
{
    // A null file gives 264 here, where assign gives 252.
    if (frameFile == nullptr)
        return kSequenceState;
    std::lock_guard lock(gRegistryMutex);
    JobTaskFileVideoArriManager* manager = frameFile->manager();
    if (manager == nullptr)
        return kSequenceState;
    // removeFrameFile takes the sequence's fMutex inside gRegistryMutex and may move the current
    // file to the first remaining one.
    const bool empty = manager->removeFrameFile(frameFile);
    frameFile->setManager(nullptr);
    if (empty) {
        // The key is rebuilt from the sequence's fields, which its constructor copied from the
        // same values KeyOf reads from the first file.
        const auto found = Registry().find(SequenceKey{manager->sourcePath(), manager->clipName(), manager->job(),
                                                       manager->jobIdentifier(), manager->extension()});
        // The entry is erased only when it is this sequence, so another sequence under the same
        // key stays registered.
        if (found != Registry().end() && found->second == manager)
            Registry().erase(found);
        // gLastJoined is cleared before the delete, so the fast path never reaches a deleted
        // sequence.
        if (gLastJoined == manager)
            gLastJoined = nullptr;
        // The sequence is deleted while gRegistryMutex is held, so no join can find it in between.
        delete manager;
    }
    return kQvNoError;
}

size_t JobTaskFileVideoArriManager::managerCount()
{
    std::lock_guard lock(gRegistryMutex);
    return Registry().size();
}

bool JobTaskFileVideoArriManager::removeFrameFile(JobTaskFileVideoArriAri* frameFile)
{
    std::lock_guard managerLock(fMutex);
    fFrameFiles.erase(frameFile);
    // The sequence goes on with the first remaining file; a file leaves only with its task, so
    // nothing of it stays loaded.
    if (fCurrent == frameFile)
        fCurrent = fFrameFiles.first();
    // True tells resignArriFileFromManager to delete the sequence.
    return fFrameFiles.empty();
}

JobTaskFileVideoArriManager::JobTaskFileVideoArriManager(JobTaskFileVideoArriAri* firstFrameFile, QvError* error)
    : JobTaskFileVideoArri(error)
{
    if (error != nullptr && *error != kQvNoError)
        return;
    // Only the first file's path is tested: its folder must be a directory and the file itself a
    // regular file.
    const std::string& path = firstFrameFile->sequencePath();
    struct stat status = {};
    const std::string folder(FolderView(path));
    // stat follows links, so a linked folder passes, while the file below is tested with lstat.
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        QvErrorSet(error, kNoFolder);
        return;
    }
    if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        QvErrorSet(error, kNoRegularFile);
        return;
    }
    // Nothing is stored before both tests pass, so a failed sequence has empty fields and no
    // current file.
    fClipFolder = folder;
    fClipName = firstFrameFile->clipName();
    fJob = firstFrameFile->jobRef();
    fJobIdentifier = firstFrameFile->jobUUID();
    fExtension = QvPathExtension(path);
    // fCurrent is set here, but the file enters fFrameFiles only in assignArriFileToManager.
    fCurrent = firstFrameFile;
    QvErrorSet(error, kQvNoError);
}

bool JobTaskFileVideoArriManager::canManageFile(const JobTaskFileVideoArriAri* frameFile, QvError* error) const
{
    // error is always cleared; a null file is no error, just false.
    QvErrorSet(error, kQvNoError);
    if (frameFile == nullptr)
        return false;
    // The same job context is the same job: its identifier is compared only for a new context.
    return frameFile->jobRef() == fJob && frameFile->manager() == nullptr && frameFile->clipName() == fClipName &&
           FolderView(frameFile->sequencePath()) == fClipFolder &&
           QvPathExtension(frameFile->sequencePath()) == fExtension;
}

bool JobTaskFileVideoArriManager::isSupported()
{
    std::lock_guard lock(fMutex);
    // A sequence whose files have all left, or whose construction failed, answers for no clip.
    return !fFrameFiles.empty() && fCurrent != nullptr;
}

// ---- Forwarded to the current file ----

std::vector<std::string> JobTaskFileVideoArriManager::destinationPaths(QvError* error) const
{
    std::lock_guard lock(fMutex);
    // Without a current file the answer is 252 and an empty list.
    if (fCurrent == nullptr) {
        QvErrorSet(error, kNoFrame);
        return {};
    }
    return fCurrent->destinationPaths(error);
}

std::vector<uint64_t> JobTaskFileVideoArriManager::destinationSizes(QvError* error) const
{
    std::lock_guard lock(fMutex);
    if (fCurrent == nullptr) {
        QvErrorSet(error, kNoFrame);
        return {};
    }
    return fCurrent->destinationSizes(error);
}

std::vector<std::string> JobTaskFileVideoArriManager::destinationChecksums(QvError* error) const
{
    std::lock_guard lock(fMutex);
    if (fCurrent == nullptr) {
        QvErrorSet(error, kNoFrame);
        return {};
    }
    return fCurrent->destinationChecksums(error);
}

JobTaskPath* JobTaskFileVideoArriManager::source()
{
    std::lock_guard lock(fMutex);
    // Without a current file it returns the base's source, which for a sequence was made without a
    // path.
    return fCurrent != nullptr ? fCurrent->source() : JobTaskFileVideoArri::source();
}

std::string JobTaskFileVideoArriManager::fileBasename() const
{
    std::lock_guard lock(fMutex);
    return fCurrent != nullptr ? fCurrent->fileBasename() : std::string();
}

JobEngineContext* JobTaskFileVideoArriManager::jobRef() const
{
    std::lock_guard lock(fMutex);
    // Returns null without a current file, though fJob still holds the job the key was made with.
    return fCurrent != nullptr ? fCurrent->jobRef() : nullptr;
}

// ---- The clip ----

QvError JobTaskFileVideoArriManager::generateMetaDataAndThumbnails(const std::string& metadataFolder,
                                                                   const std::string& thumbnailFolder,
                                                                   const QvTemplateRec* templateRecord)
{
    // Once per clip whatever its result: a clip that fails would otherwise be loaded and fail
    // again for every one of its frame files.
    if (fGenerationStarted.exchange(true))
        return kSequenceState;
    // The exchange above is atomic, so when several frame files ask at once only one call reaches
    // here.
    return JobTaskFileVideoArri::generateMetaDataAndThumbnails(metadataFolder, thumbnailFolder, templateRecord);
}

bool JobTaskFileVideoArriManager::canReadMetaData()
{
    // False once generation has started, even while it is still running.
    return isSupported() && !fGenerationStarted.load();
}

bool JobTaskFileVideoArriManager::canCreateThumbnails()
{
    // Sequences of "arx" files give metadata but no thumbnails.
    return isSupported() && !fGenerationStarted.load() && fExtension != "arx";
}

QvError JobTaskFileVideoArriManager::loadChecked(JobTaskFileVideoArriAri* frameFile)
{
    // A file that loads but fails the header test stays loaded and gives 264.
    // createImageDataAtFrameIndex unloads it; loadVideo keeps it as the current file for
    // unloadVideo.
    QvError code = frameFile->loadVideo();
    if (code != kQvNoError)
        return code;
    const ArriImageSdk::ArriFileHeaderV3* header = frameFile->header();
    const std::string layout = header != nullptr ? header->colorFilterLayout() : std::string();
    // Only version 3 headers with one of these two layouts pass; a missing header also gives 264.
    if (header == nullptr || header->version() != 3 || (layout != "GRBG" && layout != "GBRG"))
        return kSequenceState;
    return kQvNoError;
}

QvError JobTaskFileVideoArriManager::loadVideo()
{
    std::lock_guard lock(fMutex);
    // The record describes the loaded file, and the file loaded is the one unloaded.
    if (fCurrent != nullptr && fCurrent != fFrameFiles.first())
        fCurrent->unloadVideo();
    // The first file becomes current whatever was current before; an empty sequence gets a null
    // current file and 252.
    fCurrent = fFrameFiles.first();
    if (fCurrent == nullptr)
        return kNoFrame;
    return loadChecked(fCurrent);
}

void JobTaskFileVideoArriManager::unloadVideo()
{
    std::lock_guard lock(fMutex);
    // Only the current file is unloaded; files decoded by createImageDataAtFrameIndex unload
    // themselves.
    if (fCurrent != nullptr)
        fCurrent->unloadVideo();
}

uint64_t JobTaskFileVideoArriManager::frameCount(QvError* error)
{
    std::lock_guard lock(fMutex);
    QvErrorSet(error, kQvNoError);
    // The count of files that have joined so far, so it grows and shrinks as frame files are made
    // and go.
    return fFrameFiles.size();
}

float JobTaskFileVideoArriManager::frameRate(QvError* error)
{
    std::lock_guard lock(fMutex);
    if (fCurrent == nullptr) {
        QvErrorSet(error, kNoFrame);
        return 0;
    }
    return fCurrent->frameRate(error);
}

float JobTaskFileVideoArriManager::duration(QvError* error)
{
    QvError code = kQvNoError;
    // duration takes no lock of its own, because frameRate and frameCount each take fMutex in
    // turn. The rate's code goes to QvClipDuration with the count, whose code is no error.
    const float rate = frameRate(&code);
    double seconds = 0;
    QvErrorSet(error, QvClipDuration(frameCount(nullptr), kQvNoError, rate, code, &seconds));
    return static_cast<float>(seconds);
}

QvError JobTaskFileVideoArriManager::dimensions(uint32_t* width, uint32_t* height)
{
    std::lock_guard lock(fMutex);
    // Returns 252 without a current file, leaving width and height untouched.
    return fCurrent != nullptr ? fCurrent->dimensions(width, height) : kNoFrame;
}

char* JobTaskFileVideoArriManager::codec(QvError* error)
{
    std::lock_guard lock(fMutex);
    if (fCurrent == nullptr) {
        QvErrorSet(error, kNoFrame);
        return nullptr;
    }
    return fCurrent->codec(error);
}

char* JobTaskFileVideoArriManager::camera(QvError* error)
{
    std::lock_guard lock(fMutex);
    if (fCurrent == nullptr) {
        QvErrorSet(error, kNoFrame);
        return nullptr;
    }
    return fCurrent->camera(error);
}

char* JobTaskFileVideoArriManager::timecode(uint64_t frameIndex, QvError* error)
{
    std::lock_guard lock(fMutex);
    // The current file stays: it is the loaded one.
    JobTaskFileVideoArriAri* frameFile = fFrameFiles.at(frameIndex);
    // fFrameFiles.at gives null for an index past the last file, and the answer is 252.
    if (frameFile == nullptr) {
        QvErrorSet(error, kNoFrame);
        return nullptr;
    }
    // The index is passed on, but a frame file ignores it and gives its own time code.
    return frameFile->timecode(frameIndex, error);
}

QImage JobTaskFileVideoArriManager::createImageDataAtFrameIndex(uint64_t frameIndex, QvError* error)
{
    std::lock_guard lock(fMutex);
    JobTaskFileVideoArriAri* frameFile = fFrameFiles.at(frameIndex);
    if (frameFile == nullptr) {
        QvErrorSet(error, kNoFrame);
        return QImage();
    }
    // A file already loaded (the current one) is decoded as it is and stays loaded.
    const bool wasLoaded = frameFile->isLoaded();
    // The header test applies here too, so a file that fails it gives 264 and no image.
    QvError code = wasLoaded ? kQvNoError : loadChecked(frameFile);
    QImage image;
    if (code == kQvNoError)
        image = frameFile->createImageDataAtFrameIndex(frameIndex, &code);
    // The file is unloaded only when this call loaded it, on success or failure, so a file loaded
    // before the call stays loaded.
    if (!wasLoaded)
        frameFile->unloadVideo();
    QvErrorSet(error, code);
    return image;
}

QvError JobTaskFileVideoArriManager::trackMetadata(ArriImageSdk::ArriRawPictureTrackDescriptor* track)
{
    std::lock_guard lock(fMutex);
    // The clip's track description comes from the current file alone.
    return fCurrent != nullptr ? fCurrent->trackMetadata(track) : kNoFrame;
}

QvError JobTaskFileVideoArriManager::readSample(uint64_t frameIndex, ArriImageSdk::Sample* sample)
{
    std::lock_guard lock(fMutex);
    JobTaskFileVideoArriAri* frameFile = fFrameFiles.at(frameIndex);
    if (frameFile == nullptr)
        return kNoFrame;
    const bool wasLoaded = frameFile->isLoaded();
    // Samples load with loadVideo, not loadChecked, so no header test is made here. As in
    // createImageDataAtFrameIndex, only a file loaded by this call is unloaded.
    QvError code = wasLoaded ? kQvNoError : frameFile->loadVideo();
    if (code == kQvNoError)
        code = frameFile->readSample(frameIndex, sample);
    if (!wasLoaded)
        frameFile->unloadVideo();
    return code;
}
