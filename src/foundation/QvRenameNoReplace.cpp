// Renaming a finished file without replacing what is at its name, with fallbacks for file systems that refuse.

#include "foundation/QvRenameNoReplace.h"

#include "platform/FileIO.h"

#include <sys/stat.h>

#include <cerrno>

namespace {

bool FlagRefused(int result)
{
    return result == -EINVAL || result == -ENOSYS || result == -EOPNOTSUPP;
}

bool LinksRefused(int result)
{
    return result == -EPERM || result == -EOPNOTSUPP || result == -ENOSYS;
}

void SetMethod(QvRenameMethod* method, QvRenameMethod value)
{
    if (method != nullptr)
        *method = value;
}

} // namespace

int QvRenameNoReplace(QvFileIO& io, int folder, const std::string& from, const std::string& to, QvRenameMethod* method)
{
    int result = io.renameNoReplace(folder, from, to);
    if (!FlagRefused(result)) {
        SetMethod(method, QvRenameMethod::kNoReplaceFlag);
        return result;
    }
    // A link refuses a taken name just as the flag does.
    result = io.linkFile(folder, from, to);
    if (result == 0) {
        // Should the old name stay, it is a second name of the whole file, never a partial one.
        io.removeFile(folder, from);
        SetMethod(method, QvRenameMethod::kHardLink);
        return 0;
    }
    if (!LinksRefused(result))
        return result;

    // The exclusive creation takes the name for this file only; the rename then replaces nothing
    // but that empty reservation.
    const int reservation = io.createDestination(folder, to, 0600);
    if (reservation < 0)
        return reservation;
    struct stat reserved = {};
    const bool examined = io.statDescriptor(reservation, &reserved) == 0;
    io.closeFile(reservation);
    result = io.renameReplacing(folder, from, to);
    if (result == 0) {
        SetMethod(method, QvRenameMethod::kReservation);
        return 0;
    }
    // The reservation goes again, only while it is still the empty file made here.
    struct stat now = {};
    if (examined && io.statAt(folder, to, &now) == 0 && now.st_dev == reserved.st_dev &&
        now.st_ino == reserved.st_ino && now.st_size == 0)
        io.removeFile(folder, to);
    return result;
}

int QvRenameNoReplace(QvFileIO& io, const std::string& from, const std::string& to, QvRenameMethod* method)
{
    return QvRenameNoReplace(io, AT_FDCWD, from, to, method);
}
