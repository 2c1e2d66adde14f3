// The checks that the source a copy was read from is still the file read: after its last chunk,
// once the job's copies are done, and around its integrity pass.

#include "jobcenter/engine/JobTaskFile.h"

#include "foundation/QvPathNames.h"
#include "foundation/ShellServices.h"
#include "jobcenter/engine/JobTaskPathRules.h"
#include "platform/FileIO.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

using jobtask::CallInItsFolder;
using jobtask::IOOf;
using jobtask::StatInItsFolder;

QvError JobTaskFile::checkSourceUnchanged(const struct stat& info, const char* when)
{
    const uint64_t copied = fSource.fSize.load();
    if (static_cast<uint64_t>(info.st_size) == copied)
        return kQvNoError;
    log("The source '%s' changed size after the copy (%llu bytes copied, %lld %s)", QvLogPath(fSource.path()).c_str(),
        static_cast<unsigned long long>(copied), static_cast<long long>(info.st_size), when);
    return kQvTaskShortRead;
}

namespace {

// The differences between the source as it was opened and as it is now, through its descriptor and
// its path ("" when there are none). On a card unmounted and mounted again (`remounted`: its path now
// lies on another mount than the file opened) FAT, exFAT and FUSE may give the same file another
// inode number, and FAT and exFAT keep no status-change time of their own: the name must then lead to
// a file of the size and modification time read, and the status-change time counts only where the
// file kept its number. On a card that stayed mounted, another number is another file.
std::string SourceChanges(const struct stat& opened, const struct stat& now, int pathResult, const struct stat& atPath,
                          bool remounted)
{
    const auto same = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    const auto sameNumber = [&opened](const struct stat& info) {
        return info.st_dev == opened.st_dev && info.st_ino == opened.st_ino;
    };
    std::string changes;
    const auto add = [&changes](const std::string& change) { changes += (changes.empty() ? "" : ", ") + change; };
    // A name that cannot be looked up (a card pulled) leaves the file read as it was.
    // (Where the name's status is the one compared below, its size and time are told there.)
    if (pathResult == 0 && !sameNumber(atPath)) {
        if (!remounted)
            add("another file now has its name");
        else if (&atPath != &now && (atPath.st_size != opened.st_size || !same(atPath.st_mtim, opened.st_mtim)))
            add("another file has its name on the card mounted again");
    }
    if (opened.st_size != now.st_size)
        add("size " + std::to_string(opened.st_size) + " -> " + std::to_string(now.st_size) + " bytes");
    if (!same(opened.st_mtim, now.st_mtim))
        add("modified " + QvFileTimeText(opened.st_mtim) + " -> " + QvFileTimeText(now.st_mtim));
    if (!same(opened.st_ctim, now.st_ctim) && (!remounted || sameNumber(now)))
        add("status changed " + QvFileTimeText(opened.st_ctim) + " -> " + QvFileTimeText(now.st_ctim));
    return changes;
}

} // namespace

bool JobTaskFile::sourcePathRemounted(QvFileIO& io) const
{
    QvMountNumber atPath;
    const int result = CallInItsFolder(
        io, fSource.path(), [&](int folder, const std::string& name) { return io.mountOf(folder, name, &atPath); });
    return result == 0 && atPath.differsFrom(fSourceMount);
}

QvError JobTaskFile::checkSourceAfterCopy(QvFileIO& io, int descriptor, int& systemError)
{
    systemError = 0;
    const uint64_t size = fSource.fSize.load();
    // The mount the file was read from, for the check after the job's copies (unknown when the
    // kernel cannot tell: every change of number then counts).
    if (io.mountOf(descriptor, "", &fSourceMount) != 0)
        fSourceMount = QvMountNumber();
    // Bytes rewritten in place keep the size: only the times tell. A file put in its place leaves
    // the one read unchanged: only the name tells. While the name still leads to the file read, its
    // status is that file's, and the descriptor need not be asked again.
    struct stat atPath = {};
    const int pathResult = StatInItsFolder(io, fSource.path(), &atPath);
    struct stat now = atPath;
    bool remounted = false;
    if (pathResult != 0 || atPath.st_dev != fSourceAtOpen.st_dev || atPath.st_ino != fSourceAtOpen.st_ino) {
        const int result = io.statDescriptor(descriptor, &now);
        if (result != 0) {
            log("Cannot examine the source '%s' after its copy: %s", QvLogPath(fSource.path()).c_str(),
                strerror(-result));
            systemError = -result;
            return kQvTaskShortRead;
        }
        remounted = pathResult == 0 && sourcePathRemounted(io);
    }
    const std::string changes = SourceChanges(fSourceAtOpen, now, pathResult, atPath, remounted);
    if (!changes.empty()) {
        log("The source '%s' changed while it was being copied (%s)", QvLogPath(fSource.path()).c_str(),
            changes.c_str());
        return kQvTaskSourceChanged;
    }
    if (static_cast<uint64_t>(now.st_size) != size) {
        log("The source '%s' changed size before its copy (%llu bytes when the sources were read, %lld when "
            "copied)",
            QvLogPath(fSource.path()).c_str(), static_cast<unsigned long long>(size),
            static_cast<long long>(now.st_size));
        return kQvTaskShortRead;
    }
    return kQvNoError;
}

QvError JobTaskFile::checkSourceAsRead()
{
    if (!fSourceAtOpenTaken.load() || fTaskError.get() != kQvNoError)
        return kQvNoError;
    QvFileIO& io = IOOf(jobRef());
    struct stat now = {};
    const int result = StatInItsFolder(io, fSource.path(), &now);
    if (result == -ENOENT || result == -ENOTDIR)
        return kQvNoError;
    if (result != 0) {
        log("Cannot examine the source '%s' after its copy: %s", QvLogPath(fSource.path()).c_str(), strerror(-result));
        return failSource(kQvTaskShortRead, -result);
    }
    const bool remounted =
        (now.st_dev != fSourceAtOpen.st_dev || now.st_ino != fSourceAtOpen.st_ino) && sourcePathRemounted(io);
    const std::string changes = SourceChanges(fSourceAtOpen, now, 0, now, remounted);
    if (changes.empty())
        return kQvNoError;
    log("The source '%s' changed after it was copied (%s%s)", QvLogPath(fSource.path()).c_str(), changes.c_str(),
        remounted ? "; the card was mounted again meanwhile" : "");
    return failSource(kQvTaskSourceChanged);
}
