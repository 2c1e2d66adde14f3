#pragma once
// What the copy and verify engine and the tasks see of their job: one narrow interface that the
// job implements, so the engine runs the same for a job, a test or the benchmark. A task's job
// pointer has this type.
//
// Every member may be called from the engine's worker threads at once.

#include "foundation/QvError.h"
#include "jobcenter/engine/CopyFolderSyncs.h"
#include "jobcenter/engine/CopyTimeChecks.h"
#include "jobcenter/engine/DriveReadBack.h"
#include "jobcenter/engine/PlannedCopyNames.h"
#include "jobcenter/engine/TopFolderClaims.h"

#include <string>

class QvFileIO;
class QvProgressor;
class VolumeMonitor;
struct QvPacketRec;
struct QvSettingsRec;
struct QvTemplateRec;

class JobEngineContext
{
public:
    virtual ~JobEngineContext() = default;

    virtual std::string jobID() const = 0;
    virtual std::string jobUUID() const = 0;
    // One line "(Job ID: <id>) <text>" through QvLog; the text is not a format. Not for per-chunk use:
    // every line is flushed to disk.
    virtual void log(const std::string& text) = 0;

    virtual bool jobCancelled() const = 0;
    virtual void cancelJob() = 0;

    // The job's own records (never null while the engine runs).
    virtual const QvSettingsRec* settingsRec() const = 0;
    virtual const QvTemplateRec* templateRec() const = 0;

    // The job's byte counters.
    virtual void addBytesRead(unsigned long long bytes) = 0;
    virtual void addBytesWritten(unsigned long long bytes) = 0;
    virtual void addBytesVerified(unsigned long long bytes) = 0;

    // The progress object of the phase, or null.
    virtual QvProgressor* progressor() = 0;
    // The program's volume monitor, or null (the engine then refuses to run: 209).
    virtual VolumeMonitor* volumeMonitor() = 0;

    // Naming conflicts. Hands the question (consumed) to the user and gives the answer packet,
    // which the caller destroys; null with the code.
    virtual QvPacketRec* warnDuplicateDestinationFiles(QvPacketRec* conflicts, QvError* error) = 0;
    // Adds the path to the names resolved in this job.
    virtual QvError recordResolvedNamingConflict(const std::string& path) = 0;
    // The path (exact text) is one of them.
    virtual bool wasNamingConflictAlreadyResolved(const std::string& path, QvError* error) = 0;
    virtual bool renameAll() const = 0;
    virtual void setRenameAll(bool renameAll) = 0;

    // The file layer every engine and task operation goes through.
    virtual QvFileIO& fileIO() = 0;
    // Seconds since 1970, for the tasks' time stamps.
    virtual double currentTime() = 0;

    // Whether the folder a new task would copy into already exists at a destination (a naming
    // clash of the task's top folder), as the destination's file system finds the name: a
    // case-blind one finds "CARD" when asked for "card". A job may answer from an earlier task's
    // look-up while it makes its tasks, since the only folders made meanwhile are the ones given to
    // top folders (makeDestinationFolder), which count as taken anyway.
    virtual bool destinationFolderExists(const std::string& path);
    // Makes the folder given to a task's top folder at a destination at once (with any missing
    // folder above it), so that the destination itself answers every later look-up of a name like
    // it. False when the destination holds that name already (as its file system compares names);
    // true also when the folder cannot be made now: the run's making of the folders tells why.
    virtual bool makeDestinationFolder(const std::string& path);
    // Whether a folder at a destination still lies on the drive that destination was on when the
    // job started. A drive unmounted under a running job leaves its empty mount-point folder on the
    // system disk: nothing of the copy may land there. A context that recorded no drives answers
    // true.
    virtual bool destinationFolderInPlace(const std::string& folder);

    // Whether the run verifies the copies by reading them back once they are copied: then each copy
    // keeps its hidden temporary name through its verification and takes its final name only once
    // verified (VerifiedCopyNames), so no kill leaves a copy under its name that was not found equal
    // to the source. Otherwise (a run that only copies, or verifies sizes only) a copy takes its
    // name once it is whole.
    virtual bool copiesNamedOnceVerified() const { return false; }

    // The destination folders given to the top folders of this job's sources.
    TopFolderClaims& topFolderClaims() { return fTopFolderClaims; }
    const TopFolderClaims& topFolderClaims() const { return fTopFolderClaims; }
    // The paths the job's items are to take at their destinations (noted as each task is given its
    // destinations), which no automatic name takes.
    PlannedCopyNames& plannedCopyNames() { return fPlannedCopyNames; }
    const PlannedCopyNames& plannedCopyNames() const { return fPlannedCopyNames; }
    // What each destination's file system did with the copies' modification times.
    CopyTimeChecks& copyTimeChecks() { return fCopyTimeChecks; }
    const CopyTimeChecks& copyTimeChecks() const { return fCopyTimeChecks; }
    // Which destinations' copies were read back from the computer's memory, not from the drive.
    DriveReadBack& driveReadBack() { return fDriveReadBack; }
    const DriveReadBack& driveReadBack() const { return fDriveReadBack; }
    // The folders the copy run syncs, so that names made in them are on the medium before any copy
    // in them counts: the folders in which folders were made for this job's copies (by its
    // preparation and by its folder tasks), synced with the first batch of copies after they were
    // made (every CopyFolderSyncs::sync given the job), and the folders given their times, synced
    // before the run returns.
    CopyFolderSyncs& madeFolderSyncs() { return fMadeFolderSyncs; }

private:
    TopFolderClaims fTopFolderClaims;
    PlannedCopyNames fPlannedCopyNames;
    CopyTimeChecks fCopyTimeChecks;
    DriveReadBack fDriveReadBack;
    CopyFolderSyncs fMadeFolderSyncs;
};
