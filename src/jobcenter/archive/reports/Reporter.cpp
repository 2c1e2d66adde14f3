// The base of every report writer: setting up, writing and closing a report file from an archived job.

#include "jobcenter/archive/reports/Reporter.h"

#include "foundation/QvDateTime.h"
#include "foundation/QvFileSystem.h"
#include "foundation/QvPathNames.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "jobcenter/archive/reports/ReportEnvironment.h"
#include "jobcenter/common/SafeFileNameComponent.h"
#include "platform/FileIO.h"

#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

// Drives one report file from setup to its final name. generateReport runs setupReport,
// writeReport and cleanupReport in that order, each only while fReportError is still 0. It may run
// on the thread that asyncGenerateReport starts, and Delete joins that thread before destruction.
// setupInternalReportFile opens the file through fReportFile while fArchiveFolderHold holds the
// archive folder; cleanupReport syncs and commits the file and releases the hold, and
// closeReportFile abandons whatever was not committed.
QvError QvReportWriteAll(int descriptor, const char* bytes, size_t length)
{
    // QvFileIOWriteFully returns a negative value on failure, which becomes code 9; any other
    // result becomes 0, so a writer never sees a partial count.
    return QvFileIOWriteFully(descriptor, bytes, length) < 0 ? kQvReportShortWrite : 0;
}

void Reporter::Delete(Reporter* reporter)
{
    if (reporter == nullptr)
        return;
    // A derived writer's destructor runs before ~Reporter, so the join must happen here, while
    // generateReport can still call that writer's overrides.
    reporter->waitForGeneration();
    delete reporter;
}

void Reporter::waitForGeneration()
{
    if (fThread.joinable())
        fThread.join();
}

Reporter::~Reporter()
{
    // Too late for a running generation (see Delete), but never leave a thread unjoined.
    waitForGeneration();
    closeReportFile();
    if (fOffloadPacket != nullptr)
        QvPacketDestroyPacket(fOffloadPacket);
}

void Reporter::closeReportFile()
{
    fReportFile.abandon();
    fArchiveFolderHold.release();
}

// ---- Base operations ----

void Reporter::addOutputPath(const char* folder)
{
    if (folder != nullptr && IsDirectory(folder))
        fOutputPaths.emplace_back(folder);
}

char* Reporter::filename(QvError* error)
{
    if (fTemplate && !fTemplate->reportCustomName.empty())
        return QvStringCopyString(fTemplate->reportCustomName.c_str(), error);
    return QvStringCopyString(jobID().c_str(), error);
}

QvError Reporter::setupReport()
{
    if (!fTemplate)
        return kQvReportNoTemplate;
    return setupInternalReportFile();
}

QvError Reporter::setupInternalReportFile()
{
    const std::string folder = fArchivePath + "/reports";
    QvError code = 0;
    // A folder that was not made, with no code from CreateDirectory, still fails, with 170.
    if (!CreateDirectory(folder.c_str(), false, &code))
        return code != 0 ? code : kQvReportFolderNotMade;
    char* name = filename(&code);
    if (name == nullptr)
        return code != 0 ? code : kQvReportBadPath;
    // Example: archive "/a/j", no custom name, job ID J1 and extension "csv" give "/a/j/reports/",
    // then J1 as passed through QvSafeFileNameComponent, then ".csv".
    fFilePath = folder + "/" + QvSafeFileNameComponent(name) + "." + extension();
    std::free(name);
    // An earlier report of the same name is removed first. A file that is already absent (ENOENT)
    // is no failure; any other unlink error stops the setup.
    if (::unlink(fFilePath.c_str()) != 0 && errno != ENOENT)
        return kQvReportOldReportNotRemovable;
    // Drops any file and hold left from an earlier setup before the archive folder is held again
    // for the new file.
    closeReportFile();
    fArchiveFolderHold.holdShared(fArchivePath);
    if (fReportFile.begin(fFilePath) != 0)
        return kQvReportNotOpenable;
    return 0;
}

QvError Reporter::cleanupReport()
{
    if (fReportFile.descriptor() == -1)
        return kQvReportNotOpenable;
    // The data reaches the medium before commit gives the file its name. A failed sync leaves the
    // file uncommitted, for closeReportFile to abandon.
    if (::fsync(fReportFile.descriptor()) != 0)
        return kQvReportSyncFailed;
    const QvError code = fReportFile.commit();
    fArchiveFolderHold.release();
    return code;
}

QvError Reporter::writeBuffer(const char* bytes, unsigned long long length)
{
    if (bytes == nullptr)
        return kQvReportNullData;
    if (fReportFile.descriptor() == -1)
        return kQvReportNotOpenable;
    return QvReportWriteAll(fReportFile.descriptor(), bytes, size_t(length));
}

// ---- Generation ----

void Reporter::generateReport()
{
    try {
        // An error already recorded skips all three stages.
        if (fReportError.get() == 0)
            fReportError.set(setupReport());
        if (fReportError.get() == 0)
            fReportError.set(writeReport());
        if (fReportError.get() == 0)
            fReportError.set(cleanupReport());
    } catch (const std::bad_alloc&) {
        // Memory exhaustion in any stage becomes code 94 instead of escaping the thread body,
        // where an uncaught exception would end the program.
        fReportError.set(kQvReportNoMemory);
    }
    // A failed report is neither left open nor left behind: it never took its name.
    closeReportFile();
    // Progress is forced to complete even on failure, so a watcher comparing itemsWritten with
    // itemsToWrite stops waiting.
    if (fItemsWritten < fItemsToWrite)
        fItemsWritten = fItemsToWrite;
}

QvError Reporter::asyncGenerateReport()
{
    // Joins any earlier generation first, because assigning to a still joinable std::thread calls
    // std::terminate.
    waitForGeneration();
    fFinished.set(false);
    try {
        // The lambda captures this, which is why the reporter must be deleted through Delete.
        fThread = std::thread([this] {
            generateReport();
            fFinished.set(true);
        });
    } catch (const std::system_error& failure) {
        // A system_error with a zero code becomes 136, so a failure is never read as 0.
        return failure.code().value() != 0 ? failure.code().value() : kQvReportThreadFailed;
    }
    return 0;
}

void Reporter::recordCompletedItems(unsigned long long count)
{
    // The progress block receives this increment, not the running total.
    fItemsWritten += count;
    if (fProgressBlock)
        fProgressBlock(count);
}

// ---- What was read ----

QvFrameRec* Reporter::taskFrameAt(uint32_t index, QvError* error) const
{
    // Resetting drops the frame made for the previous call, which is why a returned frame stays
    // valid only until the next call.
    fMadeTaskFrame.reset();
    QvFrameRec* frame =
        fTaskRecords && index < fTaskRecords->count() ? fTaskRecords->frameAt(index, fMadeTaskFrame, nullptr) : nullptr;
    QvErrorSet(error, frame == nullptr ? kQvReportMissingFrame : 0);
    return frame;
}

std::string Reporter::checksumTypeString() const
{
    static const char* const kNames[] = {"xxHash-64", "MD5", "SHA-1", "SHA-2 256", "SHA-2 512"};
    const int32_t type = checksumType();
    // Example: type 3 gives "SHA-2 256", and -1 or 5 gives "unknown". Without a template,
    // checksumType() is 0, which gives "xxHash-64".
    return type >= 0 && type <= 4 ? kNames[type] : "unknown";
}

std::string Reporter::checksumShortNameString() const
{
    static const char* const kNames[] = {"xxhash64", "md5", "sha1", "sha256", "sha512"};
    const int32_t type = checksumType();
    return type >= 0 && type <= 4 ? kNames[type] : "unknown";
}

char* Reporter::metadataFolderPath(QvError* error) const
{
    return QvStringCopyString((fArchivePath + "/metadata").c_str(), error);
}
