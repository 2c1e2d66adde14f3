// Where a job's copies lie after a folder they were in was removed or renamed.

#include "jobcenter/jobs/VanishedCopyFolders.h"

#include "foundation/QvPathNames.h"

#include <dirent.h>

#include <cerrno>
#include <memory>

namespace {

// A folder with more entries than this beside the vanished one is not searched to its end: the
// account of a failed job must not take minutes on a drive's crowded top folder.
constexpr size_t kMostEntriesSearched = 10000;

// The path names nothing any more: it, or a folder above it, is gone.
bool Missing(const std::string& path)
{
    struct stat info = {};
    return ::lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

} // namespace

std::string QvVanishedCopyFolders::whereNow(const std::string& path,
                                            const std::function<bool(const struct stat&)>& isCopy)
{
    if (!Missing(path))
        return path;
    // The topmost folder above the copy that is gone; none when the copy alone is.
    std::string vanished;
    for (std::string folder = QvPathParentFolder(path); folder.size() > 1 && Missing(folder);
         folder = QvPathParentFolder(folder))
        vanished = folder;
    if (vanished.empty())
        return {};
    const std::string rest = path.substr(vanished.size());
    auto found = fFolders.find(vanished);
    if (found == fFolders.end())
        found = fFolders.emplace(vanished, Folder{vanished, renamedTo(vanished, rest, isCopy), 0}).first;
    Folder& folder = found->second;
    ++folder.copies;
    if (folder.now.empty())
        return {};
    struct stat info = {};
    const std::string moved = folder.now + rest;
    return ::lstat(moved.c_str(), &info) == 0 && isCopy(info) ? moved : std::string();
}

std::vector<QvVanishedCopyFolders::Folder> QvVanishedCopyFolders::folders() const
{
    std::vector<Folder> folders;
    for (const auto& [path, folder] : fFolders)
        folders.push_back(folder);
    return folders;
}

std::string QvVanishedCopyFolders::renamedTo(const std::string& vanished, const std::string& rest,
                                             const std::function<bool(const struct stat&)>& isCopy)
{
    const std::string above = QvPathParentFolder(vanished);
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(above.c_str()), &::closedir);
    if (!listing)
        return {};
    const std::string_view name = QvPathLastComponent(vanished);
    size_t searched = 0;
    for (const dirent* entry = ::readdir(listing.get()); entry != nullptr && searched < kMostEntriesSearched;
         entry = ::readdir(listing.get()), ++searched) {
        const std::string_view candidate = entry->d_name;
        if (candidate == "." || candidate == ".." || candidate == name ||
            (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN))
            continue;
        const std::string folder = (above == "/" ? std::string() : above) + "/" + std::string(candidate);
        struct stat info = {};
        if (::lstat((folder + rest).c_str(), &info) == 0 && isCopy(info))
            return folder;
    }
    return {};
}
