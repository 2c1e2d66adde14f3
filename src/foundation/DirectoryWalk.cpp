#include "foundation/DirectoryWalk.h"

#include "foundation/QvPathCodes.h"
#include "foundation/QvPathNames.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>

namespace {

struct DirectoryCloser
{
    void operator()(DIR* directory) const { closedir(directory); }
};

using PathList = QvArray<char*>;
using PathListPointer = std::unique_ptr<PathList>;

constexpr std::array<std::string_view, 7> kIgnoredNames = {
    ".DS_Store",       "timemachine", ".Trashes", ".Spotlight-V100", ".DocumentRevisions-V100",
    ".TemporaryItems", ".fseventsd",
};

constexpr QvError kAllocationFailed = -1;

bool equalsIgnoredName(std::string_view name)
{
    return std::find(kIgnoredNames.begin(), kIgnoredNames.end(), name) != kIgnoredNames.end();
}

PathListPointer newPathList()
{
    return PathListPointer(new PathList(BackEndUtilitiesCppFreeString, BackEndUtilitiesStringCompare));
}

// Appends a malloc'ed copy; -1 when memory runs out.
QvError addCopy(PathList& list, std::string_view text)
{
    char* copy = static_cast<char*>(malloc(text.size() + 1));
    if (copy == nullptr)
        return kAllocationFailed;
    if (!text.empty())
        memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    if (list.add(copy) != kQvNoError) {
        free(copy);
        return kAllocationFailed;
    }
    return kQvNoError;
}

std::string joinPath(std::string_view folder, std::string_view name)
{
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

// The folder's names in listing order. `missingCode` for a folder that is not there (61 for the
// walk's own folder, 7 for one that vanished during the walk), 61 for any other failure, including
// a listing that breaks off: a partial listing would silently leave files behind.
QvError listNames(const char* folder, std::vector<std::string>& names, QvError missingCode)
{
    const std::unique_ptr<DIR, DirectoryCloser> directory(opendir(folder));
    if (!directory)
        return errno == ENOENT || errno == ENOTDIR ? missingCode : kQvWalkFolderCannotBeOpened;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(directory.get());
        if (entry == nullptr)
            return errno == 0 ? kQvNoError : kQvWalkFolderCannotBeOpened;
        const char* name = entry->d_name;
        if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
            names.emplace_back(name);
    }
}

// lstat with the walk's codes: 7 when nothing is there any more, 61 when it cannot be examined.
QvError examineEntry(const std::string& path, struct stat& status)
{
    if (lstat(path.c_str(), &status) == 0)
        return kQvNoError;
    return errno == ENOENT || errno == ENOTDIR ? kQvWalkPathVanished : kQvWalkFolderCannotBeOpened;
}

void logSkippedLink(const std::string& path)
{
    QvLog("Path '%s' is a symbolic link and will be skipped in this operation", path.c_str());
}

struct WalkOptions
{
    bool fSkipHidden = false;
    bool fLogLinks = false;
    bool fNeedSizes = false;
};

struct ListedEntry
{
    std::string fName;
    mode_t fType = 0;   // S_IFREG, S_IFDIR, S_IFLNK, ...
    uint64_t fSize = 0; // only with WalkOptions::fNeedSizes
};

mode_t typeFromDirectoryEntry(unsigned char type)
{
    switch (type) {
    case DT_REG:
        return S_IFREG;
    case DT_DIR:
        return S_IFDIR;
    case DT_LNK:
        return S_IFLNK;
    case DT_FIFO:
        return S_IFIFO;
    case DT_SOCK:
        return S_IFSOCK;
    case DT_CHR:
        return S_IFCHR;
    case DT_BLK:
        return S_IFBLK;
    default:
        return 0;
    }
}

// The folder's entries that the walk keeps by name. The kind comes from the listing where the file
// system gives it; otherwise, and whenever sizes are needed, the entry is examined (never following
// a link) relative to the open folder, which spares the kernel a walk down the whole path. The
// listing is read whole before anyone descends, so a deep tree never holds a folder open per level.
QvError listEntries(const char* folder, QvError missingCode, const WalkOptions& options,
                    std::vector<ListedEntry>& entries)
{
    const std::unique_ptr<DIR, DirectoryCloser> directory(opendir(folder));
    if (!directory)
        return errno == ENOENT || errno == ENOTDIR ? missingCode : kQvWalkFolderCannotBeOpened;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(directory.get());
        if (entry == nullptr)
            return errno == 0 ? kQvNoError : kQvWalkFolderCannotBeOpened;
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || IsIgnoredItemName(name) || (options.fSkipHidden && name.front() == '.'))
            continue;
        ListedEntry& listed = entries.emplace_back();
        listed.fName = name;
        listed.fType = typeFromDirectoryEntry(entry->d_type);
        if (listed.fType == 0 || (options.fNeedSizes && (listed.fType == S_IFREG || listed.fType == S_IFDIR))) {
            struct stat status;
            if (fstatat(dirfd(directory.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                return errno == ENOENT ? kQvWalkPathVanished : kQvWalkFolderCannotBeOpened;
            listed.fType = status.st_mode & S_IFMT;
            listed.fSize = static_cast<uint64_t>(status.st_size);
        }
    }
}

// Calls `visit(path, entry)` for every item below the folder in `path` (regular files, and folders
// that yield nothing), depth first in listing order. `path` is the walk's one buffer: each level
// appends its entry's name and takes it off again. `items` counts the items visited so far.
template <typename Visitor>
QvError walkFolder(std::string& path, QvError missingCode, const WalkOptions& options, Visitor& visit, uint64_t& items)
{
    std::vector<ListedEntry> entries;
    QvError code = listEntries(path.c_str(), missingCode, options, entries);
    if (code != kQvNoError)
        return code;

    const size_t folderLength = path.size();
    for (const ListedEntry& entry : entries) {
        path.resize(folderLength);
        if (path.empty() || path.back() != '/')
            path += '/';
        path += entry.fName;
        // A path the kernel cannot take is refused, never shortened.
        if (path.size() >= PATH_MAX)
            return kQvWalkFolderCannotBeOpened;

        if (entry.fType == S_IFLNK) {
            if (options.fLogLinks)
                logSkippedLink(path);
        } else if (entry.fType == S_IFDIR) {
            const uint64_t before = items;
            code = walkFolder(path, kQvWalkPathVanished, options, visit, items);
            if (code != kQvNoError)
                return code;
            if (items == before) {
                code = visit(path, entry);
                if (code != kQvNoError)
                    return code;
                ++items;
            }
        } else if (entry.fType == S_IFREG) {
            code = visit(path, entry);
            if (code != kQvNoError)
                return code;
            ++items;
        } else {
            QvLog("Path '%s' is not a regular file or folder and will be skipped in this operation", path.c_str());
        }
    }
    path.resize(folderLength);
    return kQvNoError;
}

template <typename Visitor>
QvError walkTree(const char* folder, const WalkOptions& options, Visitor visit)
{
    std::string path = folder;
    uint64_t items = 0;
    return walkFolder(path, kQvWalkFolderCannotBeOpened, options, visit, items);
}

// Size of one path as the totals count it (see CalculateFileSizeForPath).
QvError sizeOfPath(const char* path, bool skipHidden, uint64_t& size)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? kQvPathMissing : kQvPathSizeUnknown;
    if (!S_ISDIR(status.st_mode)) {
        size = static_cast<uint64_t>(status.st_size);
        return kQvNoError;
    }
    // Items are regular files and folders, never links, so lstat's size is theirs.
    uint64_t total = 0;
    const QvError code =
        walkTree(path, WalkOptions{skipHidden, false, true}, [&](const std::string&, const ListedEntry& item) {
            total += item.fSize;
            return kQvNoError;
        });
    if (code == kQvNoError)
        size = total;
    return code;
}

bool isWithin(const std::string& outer, const std::string& inner, QvError* error)
{
    QvError code = kQvNoError;
    const std::string outerPath = QvPathAbsoluteNormalised(outer, &code);
    const std::string innerPath = code == kQvNoError ? QvPathAbsoluteNormalised(inner, &code) : std::string();
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return false;
    }
    QvErrorSet(error, kQvNoError);
    // Normalised forms: whole components match when the outer path ends at a "/" of the inner one.
    if (outerPath == "/")
        return true;
    return innerPath.size() >= outerPath.size() && innerPath.compare(0, outerPath.size(), outerPath) == 0 &&
           (innerPath.size() == outerPath.size() || innerPath[outerPath.size()] == '/');
}

} // namespace

void BackEndUtilitiesCppFreeString(char* text)
{
    free(text);
}

int BackEndUtilitiesStringCompare(char* first, char* second)
{
    if (first == nullptr || second == nullptr)
        return (first != nullptr) - (second != nullptr);
    return strcmp(first, second);
}

bool IsIgnoredItemName(std::string_view name)
{
    return name.starts_with("._") || equalsIgnoredName(name);
}

QvArray<char*>* ListContentFromDirectory(const char* path, QvError* error)
{
    if (path == nullptr) {
        QvErrorSet(error, kQvDirectoryCannotBeCreated);
        return nullptr;
    }
    try {
        std::vector<std::string> names;
        QvError code = listNames(path, names, kQvWalkFolderCannotBeOpened);
        PathListPointer list = newPathList();
        for (size_t index = 0; code == kQvNoError && index < names.size(); ++index)
            code = addCopy(*list, names[index]);
        QvErrorSet(error, code);
        return code == kQvNoError ? list.release() : nullptr;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kAllocationFailed);
        return nullptr;
    }
}

QvArray<char*>* RemoveIgnoredItemsFromPaths(QvArray<char*>* list, const char* parent, bool skipLinks, bool logLinks,
                                            QvError* error)
{
    if (list == nullptr) {
        QvErrorSet(error, kQvWalkNullArray);
        return nullptr;
    }
    try {
        PathListPointer kept = newPathList();
        for (char* entry : *list) {
            if (entry == nullptr) {
                QvErrorSet(error, kQvPathNullOrEmpty);
                return nullptr;
            }
            // Names first: an ignored entry that vanishes meanwhile is no reason to stop.
            if (equalsIgnoredName(entry) || QvPathLastComponent(entry).starts_with("._"))
                continue;
            const std::string path = parent != nullptr ? joinPath(parent, entry) : std::string(entry);
            struct stat status;
            QvError code = examineEntry(path, status);
            if (code == kQvNoError && S_ISLNK(status.st_mode) && skipLinks) {
                if (logLinks)
                    logSkippedLink(path);
                continue;
            }
            if (code == kQvNoError)
                code = addCopy(*kept, entry);
            if (code != kQvNoError) {
                QvErrorSet(error, code);
                return nullptr;
            }
        }
        QvErrorSet(error, kQvNoError);
        return kept.release();
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kAllocationFailed);
        return nullptr;
    }
}

QvArray<char*>* RecursivelyGetAllItemsFromDirectory(const char* path, bool skipHidden, bool logLinks, QvError* error)
{
    if (path == nullptr) {
        QvErrorSet(error, kQvDirectoryCannotBeCreated);
        return nullptr;
    }
    try {
        PathListPointer list = newPathList();
        const QvError code =
            walkTree(path, WalkOptions{skipHidden, logLinks, false},
                     [&](const std::string& item, const ListedEntry&) { return addCopy(*list, item); });
        QvErrorSet(error, code);
        return code == kQvNoError ? list.release() : nullptr;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kAllocationFailed);
        return nullptr;
    }
}

QvError RecursivelyGetAllItemsWithSizes(const char* path, bool skipHidden, bool logLinks,
                                        std::vector<WalkedItem>& items)
{
    items.clear();
    if (path == nullptr)
        return kQvDirectoryCannotBeCreated;
    try {
        const QvError code = walkTree(path, WalkOptions{skipHidden, logLinks, true},
                                      [&](const std::string& item, const ListedEntry& entry) {
                                          items.push_back({item, entry.fType == S_IFDIR, entry.fSize});
                                          return kQvNoError;
                                      });
        if (code != kQvNoError)
            items.clear();
        return code;
    } catch (const std::bad_alloc&) {
        items.clear();
        return kAllocationFailed;
    }
}

uint64_t CalculateFileSizeForPath(const char* path, bool skipHidden, QvError* error)
{
    if (path == nullptr) {
        QvErrorSet(error, kQvPathNullOrEmpty);
        return 0;
    }
    try {
        uint64_t size = 0;
        const QvError code = sizeOfPath(path, skipHidden, size);
        QvErrorSet(error, code);
        return code == kQvNoError ? size : 0;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kAllocationFailed);
        return 0;
    }
}

uint64_t CalculateFileSizeFromPaths(QvArray<char*>* list, bool skipHidden, QvError* error)
{
    QvError code = kQvNoError;
    const std::unique_ptr<PathList> kept(RemoveIgnoredItemsFromPaths(list, nullptr, true, false, &code));
    if (!kept) {
        QvErrorSet(error, code);
        return 0;
    }
    try {
        uint64_t total = 0;
        for (char* path : *kept) {
            uint64_t size = 0;
            code = sizeOfPath(path, skipHidden, size);
            if (code != kQvNoError) {
                QvErrorSet(error, code);
                return 0;
            }
            total += size;
        }
        QvErrorSet(error, kQvNoError);
        return total;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kAllocationFailed);
        return 0;
    }
}

uint64_t CalculateTotalFileCountIn(QvArray<char*>* list, bool skipHidden, QvError* error)
{
    if (list == nullptr) {
        QvErrorSet(error, kQvWalkNullArray);
        return 0;
    }
    try {
        uint64_t total = 0;
        for (char* path : *list) {
            if (path == nullptr) {
                QvErrorSet(error, kQvPathNoLastComponent);
                return 0;
            }
            if (skipHidden && QvPathLastComponent(path).starts_with('.'))
                continue;
            struct stat status;
            if (stat(path, &status) != 0) {
                QvErrorSet(error, kQvPathMissing);
                return 0;
            }
            if (!S_ISDIR(status.st_mode)) {
                ++total;
                continue;
            }
            uint64_t items = 0;
            const QvError code =
                walkTree(path, WalkOptions{skipHidden, false, false}, [&](const std::string&, const ListedEntry&) {
                    ++items;
                    return kQvNoError;
                });
            if (code != kQvNoError) {
                QvErrorSet(error, code);
                return 0;
            }
            total += items;
        }
        QvErrorSet(error, kQvNoError);
        return total;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kAllocationFailed);
        return 0;
    }
}

QvArray<char*>* CreateFilePathListForDirectory(const char* folder, const char* part, const char* extension, int sorted,
                                               QvError* error)
{
    if (folder == nullptr) {
        QvErrorSet(error, kQvDirectoryCannotBeCreated);
        return nullptr;
    }
    try {
        std::vector<std::string> names;
        QvError code = listNames(folder, names, kQvWalkFolderCannotBeOpened);
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return nullptr;
        }
        if (sorted == 1)
            std::sort(names.begin(), names.end(), [](const std::string& first, const std::string& second) {
                return strcmp(first.c_str(), second.c_str()) < 0;
            });
        PathListPointer list = newPathList();
        for (const std::string& name : names) {
            if (extension != nullptr && !DoesExtensionMatch(name.c_str(), extension, nullptr))
                continue;
            if (part != nullptr && !QvStringContainsString(name.c_str(), part, nullptr))
                continue;
            code = addCopy(*list, joinPath(folder, name));
            if (code != kQvNoError) {
                QvErrorSet(error, code);
                return nullptr;
            }
        }
        QvErrorSet(error, kQvNoError);
        return list.release();
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kAllocationFailed);
        return nullptr;
    }
}

QvArray<char*>* QvArrayCreateStringArrayFromStringArrayRef(const std::vector<std::string>& array, QvError* error)
{
    try {
        PathListPointer list = newPathList();
        for (const std::string& text : array) {
            const QvError code = text.find('\0') != std::string::npos ? kQvPathNullOrEmpty : addCopy(*list, text);
            if (code != kQvNoError) {
                QvErrorSet(error, code);
                return nullptr;
            }
        }
        QvErrorSet(error, kQvNoError);
        return list.release();
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kAllocationFailed);
        return nullptr;
    }
}

QvArray<char*>* QvArrayCreatePathComponentsFromPath(const std::string& path, QvError* error)
{
    if (path.find('\0') != std::string::npos) {
        QvErrorSet(error, kQvPathNullOrEmpty);
        return nullptr;
    }
    try {
        PathListPointer list = newPathList();
        size_t start = 0;
        while (start <= path.size()) {
            size_t end = path.find('/', start);
            if (end == std::string::npos)
                end = path.size();
            const std::string_view component = std::string_view(path).substr(start, end - start);
            if (!component.empty() && component != ".") {
                const QvError code = addCopy(*list, component);
                if (code != kQvNoError) {
                    QvErrorSet(error, code);
                    return nullptr;
                }
            }
            start = end + 1;
        }
        QvErrorSet(error, kQvNoError);
        return list.release();
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kAllocationFailed);
        return nullptr;
    }
}

bool CFURLIsWithinURL(const std::string& outer, const std::string& inner, QvError* error)
{
    try {
        return isWithin(outer, inner, error);
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kAllocationFailed);
        return false;
    }
}
