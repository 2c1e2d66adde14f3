// The job center's sizes: the size and file count of the sources being composed, kept as the
// pending offload size so that a job made from exactly those sources need not walk them again.

#include "jobcenter/jobs/JobCenter.h"

#include "foundation/DirectoryWalk.h"
#include "foundation/QvPacket.h"
#include "jobcenter/common/JobPacketBuilder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

using ArrayOwner = std::unique_ptr<QvArray<char*>>;

// Copies the paths out of the list and sorts them, so two lists holding the same paths in any
// order compare equal; duplicates are kept, so a list naming a path twice does not match one
// naming it once.
std::vector<std::string> SortedPaths(const PathInfoList& list)
{
    std::vector<std::string> paths;
    paths.reserve(list.size());
    for (const PathInfo& info : list)
        paths.push_back(info.path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

// Returns the size cached by getTotalOffloadSizeAndOffloadCountForSources when the sources are
// exactly the ones it last sized, and otherwise walks them again. The cache is matched on the
// paths alone, not on skipHidden.
unsigned long long JobCenter::offloadSizeFor(const PathInfoList& sources, bool skipHidden)
{
    const std::vector<std::string> paths = SortedPaths(sources);
    {
        std::lock_guard<std::mutex> guard(fSizeMutex);
        // fPendingSizeValid stays false until the count has run once. Both sides are sorted lists,
        // so order in the caller's list does not matter.
        if (fPendingSizeValid && fPendingSources == paths)
            return fPendingOffloadSize;
    }
    // Sized by the same walk as the form's figure; a failure leaves the figure 0 and the sweep
    // reports the source itself.
    QvError code = kQvNoError;
    ArrayOwner list(QvArrayCreateStringArrayFromStringArrayRef(paths, &code));
    // A list that cannot be built gives 0 rather than an error, as the comment above says of a
    // failed walk.
    if (!list)
        return 0;
    const uint64_t size = CalculateFileSizeFromPaths(list.get(), skipHidden, &code);
    // A walk that fails partway yields 0, not the partial size it reached.
    return code == kQvNoError ? size : 0;
}

// Takes a packet of exactly one frame whose payloads each hold one path, walks the paths for total
// size and file count using the hidden-files setting, caches the size for offloadSizeFor, and
// returns a new one-frame packet with both figures; on any failure it returns null with the error
// set.
QvPacketRec* JobCenter::getTotalOffloadSizeAndOffloadCountForSources(QvPacketRec* sources, QvError* error)
{
    try {
        // Zero frames and two or more frames are both refused.
        if (QvPacketGetCount(sources) != 1) {
            QvErrorSet(error, kQvJobCenterNotOneFrame);
            return nullptr;
        }
        QvFrameRec* frame = QvPacketGetFrameAtIndex(sources, 0, nullptr);
        std::vector<std::string> paths;
        const uint32_t count = QvFrameGetCount(frame);
        for (uint32_t index = 0; index < count; ++index) {
            QvPayloadRec* payload = QvFrameGetPayloadAtIndex(frame, index, nullptr);
            if (payload == nullptr) {
                QvErrorSet(error, kQvJobCenterNoDictionary);
                return nullptr;
            }
            const char* data = static_cast<const char*>(QvPayloadGetData(payload, nullptr));
            if (payload->fDataLength == 0 || data == nullptr) {
                QvErrorSet(error, kQvJobCenterNoDataOrKey);
                return nullptr;
            }
            // strnlen stops at the first NUL or at the payload's length, whichever comes first, so
            // a payload without a terminating NUL is not read past its end; a length of 5 holding
            // "abc", NUL, "x" gives "abc".
            paths.emplace_back(data, strnlen(data, payload->fDataLength));
        }
        if (paths.empty()) {
            QvErrorSet(error, kQvJobCenterEmptyPathList);
            return nullptr;
        }
        SettingsHandler* settingsHandler = SettingsHandler::shared();
        if (settingsHandler == nullptr) {
            QvErrorSet(error, kQvJobCenterNoSettings);
            return nullptr;
        }
        QvError code = kQvNoError;
        std::unique_ptr<QvSettingsRec> settings(settingsHandler->settingsRec(&code));
        if (!settings) {
            // settingsRec may fail without setting a code; the fallback keeps the caller from
            // reading success beside a null packet.
            QvErrorSet(error, code != kQvNoError ? code : kQvSettingsNoRecord);
            return nullptr;
        }
        // Sized outside the size lock: the walk logs and may take long.
        ArrayOwner list(QvArrayCreateStringArrayFromStringArrayRef(paths, &code));
        uint64_t size = 0;
        uint64_t files = 0;
        if (list)
            size = CalculateFileSizeFromPaths(list.get(), settings->ignoreHiddenFoldersAndFiles, &code);
        // The count is walked only when the size walk succeeded, so code carries the first
        // failure.
        if (list && code == kQvNoError)
            files = CalculateTotalFileCountIn(list.get(), settings->ignoreHiddenFoldersAndFiles, &code);
        if (!list || code != kQvNoError) {
            QvErrorSet(error, code != kQvNoError ? code : kQvJobNoMemory);
            return nullptr;
        }
        // Sorted after the walks, which take the paths in the packet's order, so the stored list
        // matches what SortedPaths builds in offloadSizeFor.
        std::sort(paths.begin(), paths.end());
        {
            // The three fields change together under the lock, so offloadSizeFor never sees the
            // valid flag beside an older list. Only the size is cached, not the file count.
            std::lock_guard<std::mutex> guard(fSizeMutex);
            fPendingOffloadSize = size;
            fPendingSources = std::move(paths);
            fPendingSizeValid = true;
        }
        QvPacketRec* packet = QvPacketCreate(1u, &code);
        JobFrameBuilder information("kOffloadInformationFrameType");
        information.addCount("kOverallSourceOffloadSizeKey", size, kQvDataTypeLongLong);
        information.addCount("kFileCountKey", files, kQvDataTypeLongLong);
        // When the packet could not be made, code keeps what QvPacketCreate set.
        code = packet != nullptr ? information.appendTo(packet) : code;
        if (packet == nullptr || code != kQvNoError) {
            QvPacketDestroyPacket(packet);
            QvErrorSet(error, code != kQvNoError ? code : kQvJobNoMemory);
            return nullptr;
        }
        QvErrorSet(error, kQvNoError);
        return packet;
    } catch (const std::bad_alloc&) {
        // Catches allocation failures from growing the path vector and from building strings.
        QvErrorSet(error, kQvJobNoMemory);
        return nullptr;
    }
}
