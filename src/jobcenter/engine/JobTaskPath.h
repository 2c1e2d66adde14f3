#pragma once
// One file path taking part in a task: the source, each destination, or the source read a second
// time for source integrity. It carries what the copy and verify stages need per path while several
// workers and their writer or reader threads handle the same task: the descriptor, the position of
// the next chunk, the bytes moved, the once-only flags and the running checksum.

#include "foundation/QvAtomic.h"
#include "foundation/QvObject.h"
#include "foundation/QvSmallMutex.h"
#include "jobcenter/engine/QvChecksum.h"
#include "jobcenter/engine/WholeCopyGivenUp.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class VolumeItem;

class JobTaskPath : public QvObject
{
public:
    JobTaskPath() = default;
    // Releases the checksum; the descriptor is the task's to close.
    ~JobTaskPath() override;

    JobTaskPath(const JobTaskPath&) = delete;
    JobTaskPath& operator=(const JobTaskPath&) = delete;

    // Free call-back of destination lists (null accepted).
    static void Delete(JobTaskPath* path);

    // The path text; it may be renamed once while the copy is set up, while other threads read it.
    std::string path() const;
    void setPath(std::string path);
    // The path a copy is written under until it is whole ("" when none, or once it has its path).
    std::string temporaryPath() const;
    void setTemporaryPath(std::string path);
    // Where the file lies now: its temporary path while it has one, else its path.
    std::string currentPath() const;

    // The digest as lowercase hex, read under the checksum mutex so another thread may ask while a
    // worker finalises it; "" until the checksum is final.
    std::string checksumText() const;
    bool checksumFinal() const;

    // Under checksumMutex.
    QvChecksumRec fChecksum;
    mutable QvSmallMutex fChecksumMutex;
    // Serialises the reading of the path's verification chunks, in file order (fOffset is the next
    // one's start); handed over to fChecksumMutex so chunks enter the checksum in that order.
    QvSmallMutex fReadMutex;
    // Under fChecksumMutex: the code of a chunk that could not be read or summed (the checksum then
    // has a hole and every later chunk is refused with the same code).
    QvError fChecksumHole = kQvNoError;

    // The source's size, or the size measured for a destination at verification.
    std::atomic<uint64_t> fSize{0};
    // kQvNoDescriptor (-1) when not open.
    std::atomic<int> fDescriptor{-1};
    // A copy's folder, open from its creation until it is named and timed: the copy is made, named
    // and timed by its name in there, so its temporary name fits wherever its final path does.
    std::atomic<int> fFolderDescriptor{-1};

    QvAtomic<unsigned long long> fBytesTransferred{0};
    QvAtomic<unsigned long long> fBytesReadForVerify{0};
    // The file position of the next read or write.
    QvAtomic<unsigned long long> fOffset{0};
    QvAtomic<bool> fOpenedForCopy{false};
    QvAtomic<bool> fOpenedForVerify{false};

    // A destination whose write or sync failed: it gets no further writes.
    std::atomic<bool> fFailed{false};
    // A copy on a file system that keeps its files in memory only (tmpfs), told when it is created:
    // its sync has nothing to write out.
    std::atomic<bool> fInMemory{false};

    // ---- A destination's own outcome: one drive failing leaves the other copies their results ----
    // Records the copy's failure with the system's reason (the errno of the call that failed; 0
    // when no call failed: a file that ended early, a checksum that differs); the first one stands.
    // A copy then gets no further writes. The copy's error afterwards. The source path records its
    // own failures the same way (JobTask::failSource), so the window can say why.
    QvError failCopy(QvError code, int systemError = 0);
    // 0 while the copy has not failed.
    QvError copyError() const { return fCopyError.load(); }
    // The errno that came with the first failure, 0 when none did.
    int systemError() const { return fSystemError.load(); }
    // Every byte of the source reached the copy, synced.
    std::atomic<bool> fWrittenWhole{false};
    // Verification found the copy equal to the source.
    std::atomic<bool> fVerified{false};
    // Written whole and synced under its temporary name, which it keeps until its verification
    // (reading it back) finds it equal to the source: only then does it take its final name. Still
    // set on a whole copy that was never verified; cleared once it is named, found wrong or given up.
    std::atomic<bool> fAwaitingName{false};
    // The volume holding the path, looked up once at set-up (null when none is known).
    std::atomic<VolumeItem*> fVolume{nullptr};

    // ---- A copy written whole, given up before it counted ----
    // Records why, and whether its verification had found it equal to the source. A copy is given
    // up once (it has failed after that).
    void noteGivenUpWhole(QvWholeCopyGivenUp why, bool verified);
    QvWholeCopyGivenUp givenUpWhole() const { return fGivenUpWhole.load(); }
    bool verifiedWhenGivenUp() const { return fVerifiedWhenGivenUp.load(); }

    // ---- The file this job made for a copy ----
    // Recorded when the copy's file is created (from its descriptor). On a drive others write too,
    // a name may come to hold another program's file: only the file of this identity is ever moved
    // or removed by the job.
    void noteOwnFile(const struct stat& made);
    // Whether `found` is that file (false while none was recorded).
    bool isOwnFile(const struct stat& found) const;

    // ---- A copy its verification found wrong or unreadable, taken off its final name ----
    // Records the move: the hidden path the copy now lies under ("" when it could not be moved and
    // keeps its name), which becomes its temporary path, and the system's reason of the failed move
    // or, for a copy moved, of its folder's failed sync (0 when none failed).
    void noteSetAside(const std::string& hiddenPath, int systemError);
    // The move was tried (the copy lies under its temporary path when that is not "").
    bool setAside() const { return fSetAside.load(); }
    int setAsideError() const { return fSetAsideError.load(); }

private:
    std::atomic<QvError> fCopyError{kQvNoError};
    std::atomic<int> fSystemError{0};
    std::atomic<QvWholeCopyGivenUp> fGivenUpWhole{QvWholeCopyGivenUp::kNo};
    std::atomic<bool> fVerifiedWhenGivenUp{false};
    std::atomic<bool> fSetAside{false};
    std::atomic<int> fSetAsideError{0};
    std::atomic<bool> fOwnFileKnown{false};
    std::atomic<uint64_t> fOwnDevice{0};
    std::atomic<uint64_t> fOwnInode{0};
    mutable QvSmallMutex fPathMutex;
    std::string fPath;
    std::string fTemporaryPath;
};

class JobTaskPathSource : public JobTaskPath
{
};

class JobTaskPathDestination : public JobTaskPath
{
};
