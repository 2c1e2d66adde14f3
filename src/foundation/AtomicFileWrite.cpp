#include "foundation/AtomicFileWrite.h"

#include "platform/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <new>
#include <vector>

namespace {

constexpr size_t kPieceSize = size_t(16) << 20;
// "." + name + "." + 8 hex digits + ".tmp": the length of everything but the name.
constexpr size_t kTemporaryNameExtra = 14;

uint32_t RandomWord()
{
    uint32_t word = 0;
    if (getrandom(&word, sizeof word, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof word)) {
        // Entropy pool not ready: the name only has to be unlikely, O_EXCL makes it safe.
        struct timespec now = {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        word = static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(getpid() << 16);
    }
    return word;
}

void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    // Built by position, not by assigning literals: g++ 12 warns falsely (-Wrestrict) on those here.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder.assign(1, '.');
        name = path;
        return;
    }
    folder = path.substr(0, slash == 0 ? 1 : slash);
    name = path.substr(slash + 1);
}

void SyncFolder(const std::string& folder)
{
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        fsync(descriptor); // the rename has happened; this only hurries it to the disk
        close(descriptor);
    }
}

void RemoveLeftovers(const std::string& folder, const std::string& name)
{
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr)
        return;
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(directory)) {
        if (QvIsAtomicWriteTemporaryName(entry->d_name, name))
            stale.emplace_back(entry->d_name);
    }
    closedir(directory);
    for (const std::string& entry : stale)
        unlink((folder + "/" + entry).c_str());
}

} // namespace

bool QvIsAtomicWriteTemporaryName(const std::string& entry)
{
    if (entry.size() <= kTemporaryNameExtra || entry[0] != '.' || entry.compare(entry.size() - 4, 4, ".tmp") != 0 ||
        entry[entry.size() - 13] != '.')
        return false;
    for (size_t index = entry.size() - 12; index < entry.size() - 4; ++index) {
        const char digit = entry[index];
        if (!((digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f')))
            return false;
    }
    return true;
}

bool QvIsAtomicWriteTemporaryName(const std::string& entry, const std::string& fileName)
{
    return entry.size() == fileName.size() + kTemporaryNameExtra && QvIsAtomicWriteTemporaryName(entry) &&
           entry.compare(1, fileName.size(), fileName) == 0;
}

QvError QvAtomicWriteFile(const std::string& path, const void* bytes, size_t length)
{
    if (bytes == nullptr && length > 0)
        return kQvAtomicWriteNotCreated;
    return QvAtomicWriteFileFrom(
        path, [&](const QvAtomicWriteSink& sink) { return sink(bytes, length) ? kQvNoError : kQvAtomicWriteFailed; });
}

QvError QvAtomicFileReplacement::begin(const std::string& path)
{
    abandon();
    if (path.empty() || path.back() == '/')
        return kQvAtomicWriteNotCreated;
    try {
        // A folder standing at the path is someone's data: never replaced here.
        struct stat status = {};
        if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            return kQvAtomicWriteNotCreated;

        std::string folder, name;
        SplitPath(path, folder, name);
        for (int attempt = 0; attempt < 16 && fDescriptor < 0; ++attempt) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "%08x", RandomWord());
            fTemporary.clear();
            fTemporary.append(folder).append("/.").append(name).append(".").append(suffix).append(".tmp");
            fDescriptor = open(fTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
            if (fDescriptor < 0 && errno != EEXIST)
                break;
        }
        if (fDescriptor < 0) {
            fTemporary.clear();
            return kQvAtomicWriteNotCreated;
        }
        fPath = path;
        return kQvNoError;
    } catch (const std::bad_alloc&) {
        abandon();
        return kQvAtomicWriteNoMemory;
    }
}

QvError QvAtomicFileReplacement::commit()
{
    if (fDescriptor < 0)
        return kQvAtomicWriteFailed;
    bool good = fsync(fDescriptor) == 0;
    good = close(fDescriptor) == 0 && good;
    fDescriptor = -1;
    good = good && rename(fTemporary.c_str(), fPath.c_str()) == 0;
    if (!good) {
        abandon();
        return kQvAtomicWriteFailed;
    }
    fTemporary.clear();
    try {
        std::string folder, name;
        SplitPath(fPath, folder, name);
        SyncFolder(folder);
        RemoveLeftovers(folder, name);
    } catch (const std::bad_alloc&) {
        // The file is in place; only the tidying was skipped.
    }
    return kQvNoError;
}

void QvAtomicFileReplacement::abandon()
{
    if (fDescriptor >= 0)
        close(fDescriptor);
    fDescriptor = -1;
    if (!fTemporary.empty())
        unlink(fTemporary.c_str());
    fTemporary.clear();
}

QvError QvAtomicWriteFileFrom(const std::string& path, const std::function<QvError(const QvAtomicWriteSink&)>& produce)
{
    QvAtomicFileReplacement replacement;
    const QvError begun = replacement.begin(path);
    if (begun != kQvNoError)
        return begun;
    QvError produced = kQvNoError;
    try {
        const int descriptor = replacement.descriptor();
        produced = produce([descriptor](const void* bytes, size_t length) {
            return QvFileIOWriteFully(descriptor, bytes, length, kPieceSize) >= 0;
        });
    } catch (const std::bad_alloc&) {
        produced = kQvAtomicWriteNoMemory;
    }
    if (produced != kQvNoError) {
        replacement.abandon();
        return produced;
    }
    return replacement.commit();
}
