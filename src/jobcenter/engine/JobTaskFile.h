#pragma once
// The task that copies one regular file to every destination and verifies the copies. One pass of
// readWriteForCopy moves one chunk of at most 16 MiB through the four stages: read it from the
// source, feed it once to the running checksum, write it to every destination (one writer thread
// per destination), done. Camera-clip tasks derive from it and inherit its copy and verify.
//
// Faults are contained: a read that fails or a source that changes size ends the task (79) and no
// later chunk of it is read or written by any worker; a destination whose write or sync fails gets
// no further writes while the others are completed, and the task ends with 281 once they are. The
// failed copy keeps its own error; the copies written whole are verified and reported on their own.
// A copy that fails or ends early as it is read back for its verification is its destination's
// fault (2905); 79 stays with the source.
//
// A copy is written under a hidden temporary name in its folder and takes its final name only once
// it is whole, synced, and its source is still the file that was opened (else the task fails with
// 2904), so no partial copy ever carries a clip's name. Where the run verifies the copies by reading
// them back (JobEngineContext::copiesNamedOnceVerified), a copy keeps that name through its
// verification too and takes its final name only once found equal to the source
// (nameVerifiedCopies), so no kill leaves a wrong copy under a clip's name. Nothing is deleted: an
// incomplete copy keeps the temporary name, as does a copy its verification finds wrong or
// unreadable; one found so under its final name (verified by size) goes back to such a name
// (setAsideWrongCopies).
//
// A file moved in one pass is synced with a batch of others when the copy run syncs in batches
// (CopySyncBatches): its writers only start writing the copies out, and the task's copies stay open
// until the batch's syncer syncs and names them.

#include "jobcenter/engine/JobTask.h"
#include "platform/FileIO.h"

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class QvFileIO;

class JobTaskFile : public JobTask
{
public:
    // A camera-clip task when the clip formats recognise the path, else a plain file task (also
    // when recognising fails, with a log line); null with the code when building fails.
    // `known`: the file's status when the caller has examined it already.
    static JobTaskFile* createJobTaskFile(const std::string& path, JobEngineContext* job, QvError* error,
                                          const struct stat* known = nullptr);

    explicit JobTaskFile(QvError* error);
    JobTaskFile(const std::string& path, JobEngineContext* job, QvError* error, const struct stat* known = nullptr);
    ~JobTaskFile() override = default;

    using JobTask::readForVerify;
    using JobTask::runVerifications;
    using JobTask::setupVerify;

    QvError setupCopy(QvCopyToolSetRecV2* record) override;
    bool readWriteForCopy(QvCopyToolSetRecV2* record, QvError* error) override;
    void cleanUpCopy(QvCopyToolSetRecV2* record) override;
    QvError setupVerify(QvVerifyToolSetRec* record, JobTaskPath* path, bool sizesOnly) override;
    bool readForVerify(QvVerifyToolSetRec* record, JobTaskPath* path, bool sizesOnly, unsigned long* bytesRead,
                       QvError* error) override;
    QvError runVerifications() override;
    QvError runSourceIntegrity() override;
    // A copy moved off its name lies under the next free hidden temporary name in its folder; its
    // folder is synced after the move (a failure logged and kept with the copy, see
    // JobTaskPath::noteSetAside). A copy that cannot be moved keeps its name, logged and kept alike.
    void setAsideWrongCopies() override;
    QvError nameVerifiedCopies(const std::function<int(const std::string& folder)>& folderOf, CopyFolderSyncs& folders,
                               CopyFolderTimes& folderTimes, bool* later = nullptr) override;

    // One chunk of one path for verification; true when no chunk of the path is left to read.
    bool readFromDestination(QvVerifyToolSetRec* record, JobTaskPath* path, unsigned long* bytesRead, QvError* error);

    // Every destination reached the source's size without a failure, the source did not change, and
    // every copy took its name, with its folder synced so the name is on the medium.
    bool copied() const { return fCopied.load(); }

    // Once the job's copies are done: the source still has the identity, size, modification and
    // status-change times its copy read it with (on a card mounted again meanwhile, the size and
    // modification time, see SourceChanges); else 2904, the source's failure, logged with what
    // changed (a clip rewritten or touched on the card after its copy). A source no longer there is
    // the second sweep's to report (0 here); one that cannot be examined gives 79 with the system's
    // reason. 0 for a task whose copy never opened its source or that failed already.
    QvError checkSourceAsRead();

    // ---- Copies synced in batches ----
    // The copies written whole that wait for their batch's sync (none when no copy waits).
    std::vector<JobTaskPath*> copiesAwaitingSync() const;
    // On a syncer's lane: `sync` puts each copy written whole on the medium through its descriptor
    // (0, or the negative errno); a synced copy leaves the page cache and is closed, then the copies
    // are named and given their times, and those times are synced (syncCopyTimes) unless
    // `timesCarried` says a sync of the copy's whole file system follows. A copy whose sync fails is
    // given up alone (281, logged) and keeps its temporary name. The copies' folders stay open for
    // their sync (countNamedCopies).
    void syncAndNameWrittenCopies(const std::function<int(const JobTaskPath* copy)>& sync, CopyFolderTimes* folderTimes,
                                  const std::function<bool(const JobTaskPath* copy)>& timesCarried);
    // The copies' batch was cut by a cancel: they are closed unsynced and keep their temporary
    // names (logged).
    void leaveWrittenCopiesUnsynced();

    // ---- Names on the medium ----
    // The copies standing, written whole and named (or keeping their temporary names until they are
    // verified), whose folders are still open.
    std::vector<JobTaskPath*> standingCopies() const;
    // Once the folders of the standing copies are synced (a failure given up with
    // failCopiesInFolders): the task counts as copied when every copy stands whole under its name
    // (or waits for it), and the copies' folders are closed.
    void countNamedCopies();

    // One destination's writer of one chunk.
    struct QvJobTaskFileWriteToolSetRec
    {
        int fStop = 0;           // non-zero: the writer does nothing
        bool fDeferSync = false; // the copy is synced later, with its batch
        QvCopyToolSetRecV2* fCopyRecord = nullptr;
        JobTaskPath* fDestination = nullptr;
        uint64_t fChunkLength = 0;
        int64_t fBytesWritten = 0;
        // Whether the writer ran at all, and the call that failed with its negative errno.
        bool fStarted = false;
        int fResult = 0;
        const char* fFailedCall = nullptr;
    };
    // Writes the record's chunk to its destination at the chunk's offset and syncs it; run on the
    // destination's own writer thread.
    void writeToDestination(QvJobTaskFileWriteToolSetRec* writer);

protected:
    bool measuresCopiesWhenOpened() const override { return true; }
    void giveUpWholeCopy(JobTaskPath& copy, QvError code, int systemError, QvWholeCopyGivenUp why) override;

private:
    // A temporary name (or a final one) taken meanwhile gives way to the next, a bounded number of times.
    static constexpr int kNameAttempts = 100;
    // The UUID the hidden names of the task's copies carry: the job's (the task's own without a job).
    std::string hiddenNameOwner() const { return jobUUID().empty() ? uuid() : jobUUID(); }
    // Moves one copy found wrong to a hidden name (setAsideWrongCopies).
    void setAsideWrongCopy(JobTaskPath& copy);
    // The read stage: the next chunk into the record's buffer; the error of the read.
    QvError readChunk(QvCopyToolSetRecV2* record, bool& allRead);
    // The write stage: the chunk to every destination that has not failed.
    QvError writeChunk(QvCopyToolSetRecV2* record);
    // Creates the destination's copy under its temporary name; on failure the system's reason in
    // `systemError`.
    QvError openDestination(JobTaskPath& destination, int& systemError);
    // Moves every whole copy to its final name (the next free automatic name when another file took
    // it meanwhile), or marks it to take that name once verified (namesOnceVerified); an incomplete
    // copy keeps its temporary name, with a log line.
    void nameWholeCopies();
    // The copies keep their temporary names until they are verified by reading them back.
    bool namesOnceVerified() const;
    // For copies synced as they were written: syncs the folders the copies were named in, then
    // counts them (countNamedCopies).
    void syncNamesAndCount();
    // Once the named copies took their modification times: each is synced through a descriptor
    // opened read-only on it, since the sync of its folder that lets it count does not carry the
    // file's own inode (Btrfs, ext4 without a journal). Not where `carried` says a sync of the whole
    // file system follows, nor where the file system keeps its files in memory. A copy that cannot
    // be synced is given up (281 with the system's reason, logged).
    void syncCopyTimes(const std::function<bool(const JobTaskPath* copy)>& carried);
    // Some drives (FAT through FUSE) stamp the present on a file they rename. Once the copy took
    // its final name in `folder`, its time is read there; where the name changed it, the copy is
    // given its time again, which is checked (checkTimeKept) and, where it changed, synced with the
    // copy before the copy counts. False when that sync fails: the copy is given up (281 with the
    // system's reason, logged).
    bool keepTimeThroughName(JobTaskPath& copy, int folder);
    // A copy that keeps its temporary name is measured there, so its reports show what it holds.
    void measureUnderTemporaryName(JobTaskPath& destination, const std::string& temporary);
    // The whole copy's final name, given in `folder` (a descriptor of its folder); 281 (the copy is
    // given up) when it cannot be given, with the system's reason in `systemError`, or 2906 when
    // another program held the folder (QvFolderNameLock) for the whole patience or until the job was
    // cancelled. With `later`, a folder held now is not waited for: 0 with `later` set, the copy
    // left as it was.
    QvError giveFinalName(JobTaskPath& destination, int folder, const std::string& temporary, int& systemError,
                          bool* later = nullptr);
    // After the last chunk: the source is still the file opened for the copy (2904 otherwise) and
    // has the size it was swept with (79 otherwise). Logged with the path; a status that cannot be
    // taken gives 79 with the system's reason in `systemError`.
    QvError checkSourceAfterCopy(QvFileIO& io, int descriptor, int& systemError);
    // Whether the source's path now lies on another mount than the file its copy read: the card was
    // unmounted and mounted again (or another one stands in its place).
    bool sourcePathRemounted(QvFileIO& io) const;
    enum OpenPurpose
    {
        kQvOpenSource,
        kQvOpenForVerify,
    };
    // Opens a file to read and takes its status; it must be a regular file. The descriptor, or
    // kQvNoDescriptor with 137 in `code` (logged with the path) and the system's reason in
    // `systemError` (0 for a file of another kind).
    int openRegularFile(const std::string& path, OpenPurpose purpose, struct stat& info, QvError& code,
                        int& systemError);
    // The integrity pass sees the source at the size that was copied; else 79, logged.
    QvError checkSourceUnchanged(const struct stat& info, const char* when);

    // Set in the read or checksum stage, read in the read stage of the next chunk.
    std::atomic<bool> fReadFailed{false};
    // The source as the copy opened it: its identity, size and times (set once, under the source's
    // opened flag, and then fSourceAtOpenTaken). The copies take its modification time.
    struct stat fSourceAtOpen = {};
    std::atomic<bool> fSourceAtOpenTaken{false};
    // The mount the source was read from: set once its last chunk was read, by the worker that
    // read it, and read once the copy run has ended.
    QvMountNumber fSourceMount;
    // Set in the read stage once the source was checked after its last chunk.
    std::atomic<bool> fSourceChecked{false};
    // Set in the write stage, read in the read stage: nothing left to copy to.
    std::atomic<bool> fDestinationsAllFailed{false};
    // Set in the write stage of a one-pass file whose copies wait for their batch's sync; cleared
    // once the batch synced them or a cancel cut it.
    std::atomic<bool> fAwaitingSync{false};
    std::atomic<bool> fCopied{false};
    // The last worker out names the copies and gives them their times, once.
    std::atomic<bool> fNamingDone{false};
};
