// The packets the job center builds about jobs: the new-job form, the job list row and the full
// job record.

#include "jobcenter/jobs/JobCenter.h"

#include "foundation/QvDateTime.h"
#include "foundation/QvPacket.h"
#include "foundation/QvPacketPlist.h"
#include "foundation/QvStoredText.h"
#include "jobcenter/archive/ArchivedRecords.h"
#include "jobcenter/archive/RawBytesKeys.h"
#include "jobcenter/common/JobPacketBuilder.h"
#include "jobcenter/config/PresetManagerV2.h"
#include "jobcenter/config/TemplateHandler.h"
#include "platform/QvPlistValue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

using PacketOwner = QvPacketOwner;

// Builds the frame and appends it; the first failure sticks in `code`.
template <typename Fill>
void AppendFrame(QvPacketRec* packet, const char* key, QvError& code, Fill fill)
{
    if (code != kQvNoError)
        return;
    JobFrameBuilder frame(key);
    fill(frame);
    code = frame.appendTo(packet);
}

// The frames of one value that the job row and the job record share.
void AppendJobIDFrame(QvPacketRec* packet, QvError& code, const Job& job)
{
    AppendFrame(packet, "kJobIDFrameType", code, [&job](JobFrameBuilder& frame) {
        frame.addText("kJobIDKey", QvStoredText(job.jobID()), kQvDataTypeString, "kEnterJobID");
    });
}

void AppendUUIDFrame(QvPacketRec* packet, QvError& code, const Job& job)
{
    AppendFrame(packet, "kUUIDFrameType", code,
                [&job](JobFrameBuilder& frame) { frame.addText("kUUIDKey", job.jobUUID()); });
}

void AppendStatusFrame(QvPacketRec* packet, QvError& code, const Job& job)
{
    AppendFrame(packet, "kStatusCodeFrameType", code,
                [&job](JobFrameBuilder& frame) { frame.addInteger("kStatusCodeKey", job.statusCode()); });
}

// The job's error; for the window (not the archive) also what it failed on, in words.
void AppendErrorFrame(QvPacketRec* packet, QvError& code, const Job& job, bool forWindow)
{
    AppendFrame(packet, "kErrorCodeFrameType", code, [&job, forWindow](JobFrameBuilder& frame) {
        frame.addInteger("kErrorCodeKey", job.jobError());
        const std::string why = forWindow ? job.failureDescription() : std::string();
        if (!why.empty())
            frame.addText(kFailureDescriptionKey, QvStoredText(why));
    });
}

// The line the job's page shows above its rows, when there is one (never archived).
void AppendResultFrame(QvPacketRec* packet, QvError& code, const Job& job)
{
    const std::string line = job.resultLine();
    if (!line.empty())
        AppendFrame(packet, kJobResultFrameType, code,
                    [&line](JobFrameBuilder& frame) { frame.addText(kJobResultLineKey, QvStoredText(line)); });
}

void AddTimeStamps(JobFrameBuilder& frame, const Job& job)
{
    frame.addStoredDate("kJobCreationDateKey", job.creationDate());
    if (job.startDate() > 0)
        frame.addStoredDate("kJobStartDateKey", job.startDate());
    if (job.endDate() > 0)
        frame.addStoredDate("kJobEndDateKey", job.endDate());
    frame.addText("kTimeRemainingKey", job.hoursRemainingText());
}

// The bytes of the job's paths whose stored text differs, keyed as kPathRawBytesFrameType says.
using PathRawBytes = std::vector<std::pair<std::string, std::string>>;

void AddPaths(JobFrameBuilder& frame, const PathInfoList& paths, const char* frameKey, PathRawBytes& rawBytes)
{
    if (paths.empty())
        frame.fail(kQvJobCenterEmptyPathList);
    for (size_t index = 0; index < paths.size(); ++index) {
        const PathInfo& info = paths[index];
        if (info.path.empty())
            frame.fail(kQvJobNullPath);
        frame.addText(info.key.c_str(), QvStoredText(info.path), kQvDataTypePath);
        std::string raw = QvStoredRawBytes(info.path);
        if (!raw.empty())
            rawBytes.emplace_back(std::string(frameKey) + "_" + std::to_string(index), std::move(raw));
    }
}

// The path frame of the list, its companions gathered in `rawBytes`.
void AppendPathFrame(QvPacketRec* packet, const char* key, QvError& code, const PathInfoList& paths,
                     PathRawBytes& rawBytes)
{
    AppendFrame(packet, key, code, [&](JobFrameBuilder& frame) { AddPaths(frame, paths, key, rawBytes); });
}

// One text per destination ("" for one with nothing to say) of what its file system did not keep of
// the copies' modification times, and of copies read back from the computer's memory; each list
// only when it says something, no frame when neither does.
void AppendDestinationNotesFrame(QvPacketRec* packet, QvError& code, const Job& job)
{
    const auto stored = [](std::vector<std::string> notes) {
        if (std::all_of(notes.begin(), notes.end(), [](const std::string& note) { return note.empty(); }))
            return std::vector<std::string>();
        for (std::string& note : notes)
            note = QvStoredText(note);
        return notes;
    };
    const std::vector<std::string> times = stored(job.copyTimeChecks().notes(job.destinations().size()));
    const std::vector<std::string> readBack = stored(job.readBackWarnings());
    if (times.empty() && readBack.empty())
        return;
    AppendFrame(packet, kDestinationNotesFrameType, code, [&](JobFrameBuilder& frame) {
        if (!times.empty())
            frame.addTextList(kModificationTimesNotesKey, times);
        if (!readBack.empty())
            frame.addTextList(kReadBackNotesKey, readBack);
    });
}

// The packet followed by the template's frames; on failure the code in `code`.
PacketOwner MergeTemplate(PacketOwner packet, QvPacketRec* templatePacket, QvError& code)
{
    PacketOwner owned(templatePacket);
    if (code != kQvNoError || !owned)
        return packet;
    QvPacketRec* merged = QvPacketMergePackets(packet.get(), owned.get(), &code);
    if (merged == nullptr || code != kQvNoError)
        return packet;
    // Both were taken over by the merged packet.
    (void)packet.release();
    (void)owned.release();
    return PacketOwner(merged);
}

// An empty packet; null with the code (never null without one).
PacketOwner NewPacket(QvError* error)
{
    QvError code = kQvNoError;
    PacketOwner packet(QvPacketCreate(1u, &code));
    if (!packet && code == kQvNoError)
        code = kQvJobNoMemory;
    QvErrorSet(error, code);
    return packet;
}

// The frame every packet builder shares: a null job where one is needed gives the null-entry code;
// otherwise a new packet is filled and returned only when every step succeeded.
template <typename Fill>
QvPacketRec* BuildPacket(bool jobMissing, QvError* error, Fill fill)
{
    if (jobMissing) {
        QvErrorSet(error, kQvJobCenterNullEntry);
        return nullptr;
    }
    try {
        QvError code = kQvNoError;
        PacketOwner packet = NewPacket(&code);
        if (packet)
            fill(packet, code);
        QvErrorSet(error, code);
        return code == kQvNoError ? packet.release() : nullptr;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvJobNoMemory);
        return nullptr;
    }
}

} // namespace

QvPacketRec* JobCenter::getNewJobTemplate(QvError* error)
{
    return BuildPacket(false, error, [this](PacketOwner& packet, QvError& code) {
        AppendFrame(packet.get(), "kJobFrameType", code,
                    [](JobFrameBuilder& frame) { frame.addText("kJobIDKey", "", kQvDataTypeString, "kEnterJobID"); });
        AppendFrame(packet.get(), "kSourcesFrameType", code,
                    [](JobFrameBuilder& frame) { frame.addText(kDefaultFileSystemKey, "", kQvDataTypePath); });
        AppendFrame(packet.get(), "kDestinationFrameType", code, [](JobFrameBuilder& frame) {
            // The destinations of every activated preset whose folders are there.
            PresetManagerV2* presets = PresetManagerV2::shared();
            const size_t count = presets != nullptr ? presets->presetCount() : 0;
            for (size_t index = 0; index < count && frame.error() == kQvNoError; ++index) {
                QvError presetCode = kQvNoError;
                const PresetSnapshot preset = presets->getPresetItemAtIndex(index, &presetCode);
                if (presetCode != kQvNoError || !preset.activated)
                    continue;
                const QvPlistValue destinations = DestinationFrameRemoveMissingFileSystem(
                    presets->createPresetDestinationFrame(preset.uuid, &presetCode));
                if (presetCode != kQvNoError || !destinations.isArray())
                    continue;
                for (const QvPlistValue& element : *destinations.array()) {
                    QvError payloadCode = kQvNoError;
                    QvPayloadRec* payload = QvPayloadCreate(element, &payloadCode);
                    if (payload == nullptr || payloadCode != kQvNoError) {
                        QvPayloadDestroyPayload(payload);
                        frame.fail(payloadCode != kQvNoError ? payloadCode : kQvPacketErrorPayload);
                        break;
                    }
                    frame.addPayload(payload);
                }
            }
            if (frame.payloadCount() == 0)
                frame.addText(kDefaultFileSystemKey, "", kQvDataTypePath);
        });
        if (code == kQvNoError && !fTemplateHandler)
            code = kQvArchiveNoTemplateHandler;
        if (code == kQvNoError)
            packet = MergeTemplate(std::move(packet), fTemplateHandler->packet(&code), code);
    });
}

QvPacketRec* JobCenter::constructMinimalDataFor(Job* job, QvError* error)
{
    return BuildPacket(job == nullptr, error, [job](PacketOwner& packet, QvError& code) {
        AppendJobIDFrame(packet.get(), code, *job);
        AppendUUIDFrame(packet.get(), code, *job);
        AppendStatusFrame(packet.get(), code, *job);
        AppendFrame(packet.get(), "kJobTimeStampFrameType", code,
                    [job](JobFrameBuilder& frame) { AddTimeStamps(frame, *job); });
        AppendFrame(packet.get(), "kBytesHandleFrameType", code, [job](JobFrameBuilder& frame) {
            frame.addCount("kBytesReadKey", job->bytesRead());
            frame.addCount("kBytesToReadKey", job->bytesToRead());
            frame.addCount("kBytesWrittenKey", job->bytesWritten());
            frame.addCount("kBytesToWriteKey", job->bytesToWrite());
            frame.addCount("kBytesVerifiedKey", job->bytesVerified());
            frame.addCount("kBytesToVerifyKey", job->bytesToVerify());
        });
        AppendErrorFrame(packet.get(), code, *job, true);
    });
}

QvPacketRec* JobCenter::getAllJobDataFor(Job* job, bool forArchive, QvError* error)
{
    return BuildPacket(job == nullptr, error, [job, forArchive](PacketOwner& packet, QvError& code) {
        AppendJobIDFrame(packet.get(), code, *job);
        AppendStatusFrame(packet.get(), code, *job);
        AppendErrorFrame(packet.get(), code, *job, !forArchive);
        AppendUUIDFrame(packet.get(), code, *job);
        if (!forArchive)
            AppendResultFrame(packet.get(), code, *job);
        // The interface shows a cancelled job by its identity (and what the cancel left) only; the
        // archive keeps everything.
        if (!forArchive && job->jobCancelled())
            return;
        AppendFrame(packet.get(), "kJobFrameType", code, [job](JobFrameBuilder& frame) {
            frame.addText("kJobIDKey", QvStoredText(job->jobID()), kQvDataTypeString, "kEnterJobID");
        });
        PathRawBytes rawBytes;
        AppendPathFrame(packet.get(), "kSourcesFrameType", code, job->sources(), rawBytes);
        AppendPathFrame(packet.get(), "kDestinationFrameType", code, job->destinations(), rawBytes);
        AppendFrame(packet.get(), "kOffloadInformationFrameType", code, [job](JobFrameBuilder& frame) {
            frame.addCount("kOverallSourceOffloadSizeKey", job->offloadSize(), kQvDataTypeLongLong);
            frame.addCount("kFileCountKey", job->taskArrayCount(), kQvDataTypeLongLong);
        });
        AppendFrame(packet.get(), "kJobTimeStampFrameType", code,
                    [job](JobFrameBuilder& frame) { AddTimeStamps(frame, *job); });
        AppendFrame(packet.get(), "kOffloadPathsFrameType", code, [&](JobFrameBuilder& frame) {
            // A job that failed before its offload folders were set has none: the frame stays
            // empty, so that its record is still archived.
            const PathInfoList offloads = job->offloadPaths();
            if (!offloads.empty())
                AddPaths(frame, offloads, "kOffloadPathsFrameType", rawBytes);
        });
        // So that the reports on the other drives say which drive left.
        const PathInfoList vanished = job->vanishedDestinations();
        if (!vanished.empty())
            AppendPathFrame(packet.get(), kVanishedDestinationsFrameType, code, vanished, rawBytes);
        AppendDestinationNotesFrame(packet.get(), code, *job);
        // The archive history is trimmed by it (see kJobEndOrderFrameType).
        if (forArchive && job->endDate() > 0)
            AppendFrame(packet.get(), kJobEndOrderFrameType, code, [job](JobFrameBuilder& frame) {
                const double microseconds = std::floor(job->endDate() * 1e6);
                frame.addCount(kJobEndMicrosecondsKey, microseconds > 0 ? static_cast<uint64_t>(microseconds) : 0);
                frame.addCount(kJobEndSequenceKey, job->endSequence());
            });
        if (!rawBytes.empty())
            AppendFrame(packet.get(), kPathRawBytesFrameType, code, [&](JobFrameBuilder& frame) {
                for (const auto& [key, raw] : rawBytes)
                    frame.addText(key.c_str(), raw);
            });
        if (code == kQvNoError)
            packet = MergeTemplate(std::move(packet), job->templatePacket(&code), code);
    });
}
