// One path of a task: its path, temporary path, failure and checksum text.

#include "jobcenter/engine/JobTaskPath.h"

#include <cstdlib>
#include <memory>

JobTaskPath::~JobTaskPath()
{
    // Only the checksum record is released here; the descriptor fields are left untouched.
    CleanUpChecksumRec(&fChecksum);
}

void JobTaskPath::Delete(JobTaskPath* path)
{
    delete path;
}

std::string JobTaskPath::path() const
{
    std::lock_guard<QvSmallMutex> guard(fPathMutex);
    return fPath;
}

void JobTaskPath::setPath(std::string path)
{
    std::lock_guard<QvSmallMutex> guard(fPathMutex);
    fPath = std::move(path);
}

QvError JobTaskPath::failCopy(QvError code, int systemError)
{
    // A no-error code records nothing, so the call only reads the copy's current error.
    if (code == kQvNoError)
        return fCopyError.load();
    QvError none = kQvNoError;
    // The code is swapped in only while none stands, so the first failure and its errno are kept
    // and later ones from other threads are dropped.
    if (fCopyError.compare_exchange_strong(none, code))
        fSystemError.store(systemError);
    // Set on every failing call, including later ones, so writers stop whichever failure they see.
    fFailed.store(true);
    // This can differ from `code`: after a size mismatch, failCopy(kQvChecksumMismatch) still
    // returns the size mismatch.
    return fCopyError.load();
}

std::string JobTaskPath::temporaryPath() const
{
    std::lock_guard<QvSmallMutex> guard(fPathMutex);
    return fTemporaryPath;
}

void JobTaskPath::setTemporaryPath(std::string path)
{
    std::lock_guard<QvSmallMutex> guard(fPathMutex);
    fTemporaryPath = std::move(path);
}

std::string JobTaskPath::currentPath() const
{
    std::lock_guard<QvSmallMutex> guard(fPathMutex);
    return fTemporaryPath.empty() ? fPath : fTemporaryPath;
}

void JobTaskPath::noteSetAside(const std::string& hiddenPath, int systemError)
{
    // An empty hidden path leaves any existing temporary path as it was.
    if (!hiddenPath.empty())
        setTemporaryPath(hiddenPath);
    fSetAsideError.store(systemError);
    // Stored last, so a thread that reads setAside() as true also sees the error stored above.
    fSetAside.store(true);
}

void JobTaskPath::noteGivenUpWhole(QvWholeCopyGivenUp why, bool verified)
{
    // Told before the reason, which is what readers look at first.
    fVerifiedWhenGivenUp.store(verified);
    fGivenUpWhole.store(why);
}

void JobTaskPath::noteOwnFile(const struct stat& made)
{
    fOwnDevice.store(static_cast<uint64_t>(made.st_dev));
    fOwnInode.store(static_cast<uint64_t>(made.st_ino));
    // Stored after the device and inode, so isOwnFile never matches against a half-recorded
    // identity.
    fOwnFileKnown.store(true);
}

bool JobTaskPath::isOwnFile(const struct stat& found) const
{
    // Both the device and the inode must match, because inode numbers repeat across devices.
    return fOwnFileKnown.load() && static_cast<uint64_t>(found.st_dev) == fOwnDevice.load() &&
           static_cast<uint64_t>(found.st_ino) == fOwnInode.load();
}

std::string JobTaskPath::checksumText() const
{
    std::lock_guard<QvSmallMutex> guard(fChecksumMutex);
    if (!fChecksum.fFinal)
        return std::string();
    QvError error = kQvNoError;
    // ChecksumString takes a non-const record and returns heap text, which the unique_ptr frees
    // with free.
    std::unique_ptr<char, decltype(&free)> text(ChecksumString(const_cast<QvChecksumRec*>(&fChecksum), &error), &free);
    // Null text or a reported error both give "".
    return text != nullptr && error == kQvNoError ? std::string(text.get()) : std::string();
}

bool JobTaskPath::checksumFinal() const
{
    std::lock_guard<QvSmallMutex> guard(fChecksumMutex);
    return fChecksum.fFinal;
}
