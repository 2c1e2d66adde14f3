// A copy that verification found wrong or unreadable is moved off its final name to a hidden one, so
// the card's name on a drive never holds what is not the card's file. Nothing is deleted, and only
// the file this job made is moved: on a drive others write too, the name may hold theirs by now.

#include "jobcenter/engine/JobTaskFile.h"

#include "foundation/QvPathNames.h"
#include "foundation/QvRenameNoReplace.h"
#include "foundation/ShellServices.h"
#include "jobcenter/engine/JobTaskPathRules.h"
#include "jobcenter/engine/TemporaryCopyName.h"
#include "platform/FileIO.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

using jobtask::IOOf;

void JobTaskFile::setAsideWrongCopies()
{
    for (JobTaskPath* copy : fDestinations) {
        // Only a copy that stood under its final name when it was found wrong: an incomplete copy or
        // one that never took its name lies under its hidden name already.
        if (copy == nullptr || copy->setAside() || !QvCopyFoundWrong(copy->copyError()) ||
            !copy->temporaryPath().empty())
            continue;
        setAsideWrongCopy(*copy);
    }
}

void JobTaskFile::setAsideWrongCopy(JobTaskPath& copy)
{
    QvFileIO& io = IOOf(jobRef());
    const std::string path = copy.path();
    const std::string folderPath = QvPathParentFolder(path);
    const std::string name(QvPathLastComponent(path));
    const QvError failure = copy.copyError();
    const int folder = io.openFolder(folderPath);
    if (folder < 0) {
        log("The copy '%s' failed its verification (error %d) and cannot be moved off its name: its folder cannot "
            "be opened (%s); it stays under its name",
            QvLogPath(path).c_str(), failure, strerror(-folder));
        copy.noteSetAside({}, -folder);
        return;
    }
    // Told by its device and inode, recorded when the copy was made.
    struct stat atName = {};
    const int found = io.statNameAt(folder, name, &atName);
    if (found != 0 || !S_ISREG(atName.st_mode) || !copy.isOwnFile(atName)) {
        log("The copy '%s' failed its verification (error %d); the file under its name is not the one this job "
            "wrote (%s), so nothing is moved",
            QvLogPath(path).c_str(), failure, found != 0 ? strerror(-found) : "another file");
        io.closeFile(folder);
        copy.noteSetAside({}, found != 0 ? -found : EEXIST);
        return;
    }
    std::string hidden;
    int result = -EEXIST;
    for (int attempt = 0; attempt < kNameAttempts && result == -EEXIST; ++attempt) {
        hidden = QvTemporaryCopyName(name, hiddenNameOwner(), attempt);
        result = QvRenameNoReplace(io, folder, name, hidden);
    }
    struct stat moved = {};
    if (result == 0 && (io.statNameAt(folder, hidden, &moved) != 0 || !copy.isOwnFile(moved))) {
        // Another program put its file under the name between the look and the move: it goes back.
        const std::string where = QvRenameNoReplace(io, folder, hidden, name) == 0
                                      ? std::string("was put back")
                                      : "stays as '" + QvLogPath(folderPath + "/" + hidden) + "'";
        log("The copy '%s' failed its verification (error %d); another program's file took its name meanwhile "
            "and %s, so nothing is moved",
            QvLogPath(path).c_str(), failure, where.c_str());
        io.closeFile(folder);
        copy.noteSetAside({}, EEXIST);
        return;
    }
    if (result == 0) {
        // Where the move went through a second name (a link), the final name must not stay behind
        // with the copy: it is only a second name of the same file, so nothing is lost with it.
        struct stat left = {};
        if (io.statNameAt(folder, name, &left) == 0 && copy.isOwnFile(left))
            result = io.removeFile(folder, name);
    }
    if (result != 0) {
        const int systemError = result == -EEXIST ? EEXIST : -result;
        log("The copy '%s' failed its verification (error %d) and cannot be moved off its name: %s; it stays "
            "under its name",
            QvLogPath(path).c_str(), failure, strerror(systemError));
        io.closeFile(folder);
        copy.noteSetAside({}, systemError);
        return;
    }
    // The move counts once it is on the medium, as a name given to a copy does.
    const int synced = QvFileIOSyncFully(io, folder);
    io.closeFile(folder);
    const std::string hiddenPath = folderPath + "/" + hidden;
    if (synced != 0)
        log("The copy '%s' failed its verification (error %d) and was moved to the hidden name '%s', but its folder "
            "cannot be synced: %s",
            QvLogPath(path).c_str(), failure, QvLogPath(hiddenPath).c_str(), strerror(-synced));
    else
        log("The copy '%s' failed its verification (error %d); nothing was deleted: it now lies under the hidden "
            "name '%s'",
            QvLogPath(path).c_str(), failure, QvLogPath(hiddenPath).c_str());
    copy.noteSetAside(hiddenPath, synced != 0 ? -synced : 0);
}
