// Walks that list the paths of folders, leaving out what a copy never takes; sizes, totals and containment.

#include "foundation/DirectoryWalk.h"

#include "foundation/QvPathCodes.h"
#include "foundation/QvPathNames.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "foundation/TreeWalk.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using PathList = QvArray<char*>;
using PathListPointer = std::unique_ptr<PathList>;

// equalsIgnoredName compares against the whole name, so "x.DS_Store" is not matched.
constexpr std::array<std::string_view, 7> kIgnoredNames = {
    ".DS_Store",       "timemachine", ".Trashes", ".Spotlight-V100", ".DocumentRevisions-V100",
    ".TemporaryItems", ".fseventsd",
};

// Reported for out-of-memory, through QvErrorSet or as the return code.
constexpr QvError kAllocationFailed = -1;

bool equalsIgnoredName(std::string_view name)
{
    return std::find(kIgnoredNames.begin(), kIgnoredNames.end(), name) != kIgnoredNames.end();
}

PathListPointer newPathList()
{
    // The list frees its strings with BackEndUtilitiesCppFreeString (free) and orders them with
    // BackEndUtilitiesStringCompare, so every entry added must come from malloc, as addCopy's do.
    return PathListPointer(new PathList(BackEndUtilitiesCppFreeString, BackEndUtilitiesStringCompare));
}

// Appends a malloc'ed copy; -1 when memory runs out.
QvError addCopy(PathList& list, std::string_view text)
{
    char* copy = static_cast<char*>(malloc(text.size() + 1));
    if (copy == nullptr)
        return kAllocationFailed;
    // memcpy is skipped for an empty view, whose data pointer may be null.
    if (!text.empty())
        memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    // A string the list refuses is not owned by it, so it is freed here.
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
    // One slash is added unless the folder already ends with one: "/tmp" and "a" give "/tmp/a",
    // "/" and "a" give "/a", and an empty folder gives "/a".
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

// The folder's names in listing order; 61 when it cannot be opened or its listing breaks off: a
// partial listing would silently leave files behind.
QvError listNames(const char* folder, std::vector<std::string>& names)
{
    // O_DIRECTORY makes a non-folder fail here with the same code 61; O_CLOEXEC keeps the
    // descriptor out of child processes.
    const int descriptor = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return kQvWalkFolderCannotBeOpened;
    std::vector<QvTreeListing> entries;
    const int error = QvTreeListFolder(descriptor, entries);
    // Closed before the listing's result is checked, so neither outcome leaks the descriptor.
    close(descriptor);
    if (error != 0)
        return kQvWalkFolderCannotBeOpened;
    for (QvTreeListing& entry : entries)
        names.push_back(std::move(entry.name));
    return kQvNoError;
}

// lstat with the walk's codes: 7 when nothing is there any more, 61 when it cannot be examined.
QvError examineEntry(const std::string& path, struct stat& status)
{
    if (lstat(path.c_str(), &status) == 0)
        return kQvNoError;
    // Any other errno, such as a permission refusal, counts as cannot be examined.
    return errno == ENOENT || errno == ENOTDIR ? kQvWalkPathVanished : kQvWalkFolderCannotBeOpened;
}

void logSkippedLink(const std::string& path)
{
    // Used by RemoveIgnoredItemsFromPaths, which logs rather than calling a handler.
    QvLog("%s", QvSkippedItemLine(path, QvSkippedItemReason::kSymbolicLink).c_str());
}

// Callers build this by position, so the field order is the order of their braces: hidden, links,
// sizes, handler, failure.
struct WalkOptions
{
    bool fSkipHidden = false;
    bool fLogLinks = false;
    // Set only by the size walks, whose callbacks read entry.status; walkTree passes it on as the
    // tree walk's examine flag.
    bool fNeedSizes = false;
    const QvSkippedItemHandler* fSkipped = nullptr; // told of every item left out, instead of the log
    QvWalkFailure* fFailure = nullptr;              // told where the walk stopped and why
};

// The items below a folder: regular files, and folders that yield nothing, each handed to
// `item(path, entry)` where it stands in the walk. Ignored names, and with fSkipHidden names
// beginning with ".", are left out before anything is examined; links are skipped (logged with
// fLogLinks), anything else that is not a file or folder is skipped and always logged. With
// fSkipped, that handler hears of every item left out and nothing is logged here.
template <typename Item>
class ItemWalk final : public QvTreeVisitor
{
public:
    // Both references are held, not copied; walkTree keeps the options and the callback alive in
    // its own frame for the whole walk.
    ItemWalk(const WalkOptions& options, Item& item) : fOptions(options), fItem(item) {}

    bool wants(std::string_view name, const std::string& path) override
    {
        // Decided from the name alone, before the entry is examined, so an ignored or hidden item
        // that cannot be examined never stops the walk.
        if (IsIgnoredItemName(name))
            return skip(path, QvSkippedItemReason::kIgnoredName);
        if (fOptions.fSkipHidden && name.front() == '.')
            return skip(path, QvSkippedItemReason::kHiddenName);
        return true;
    }

    QvError visit(const QvTreeEntry& entry, bool& descend) override
    {
        // A path the kernel cannot take is refused, never shortened.
        if (entry.path.size() >= PATH_MAX)
            return stopped(entry.path, ENAMETOOLONG, kQvWalkFolderCannotBeOpened);
        // A link is skipped here and never handed to `item`, so totals and lists hold only regular
        // files and folders.
        switch (entry.type) {
        case S_IFLNK:
            skip(entry.path, QvSkippedItemReason::kSymbolicLink);
            return kQvNoError;
        case S_IFDIR:
            // The count before descending is pushed so leave can tell whether the folder added
            // anything; leave pops it again.
            fItemsBefore.push_back(fItems);
            descend = true;
            return kQvNoError;
        case S_IFREG:
            return add(entry);
        default:
            skip(entry.path, QvSkippedItemReason::kNotFileOrFolder);
            return kQvNoError;
        }
    }

    // A folder that yielded nothing stands for itself.
    QvError leave(const QvTreeEntry& folder) override
    {
        // For a folder entered with 3 items counted: leaving with 3 still counted means it yielded
        // nothing and is added itself; leaving with 4 means it held at least one item and is not.
        const uint64_t before = fItemsBefore.back();
        fItemsBefore.pop_back();
        return fItems == before ? add(folder) : kQvNoError;
    }

    // The walk's own folder: 61 whatever happened; below it, 7 for what vanished meanwhile.
    QvError failed(const std::string& path, int error, size_t depth) override
    {
        // Depth 0 is the folder the walk was given; ELOOP below it counts as vanished too.
        if (depth > 0 && (error == ENOENT || error == ENOTDIR || error == ELOOP))
            return stopped(path, error, kQvWalkPathVanished);
        return stopped(path, error, kQvWalkFolderCannotBeOpened);
    }

private:
    QvError stopped(const std::string& path, int error, QvError code) const
    {
        if (fOptions.fFailure != nullptr)
            *fOptions.fFailure = {path, error};
        return code;
    }

    // Always false: the item is left out.
    bool skip(const std::string& path, QvSkippedItemReason reason) const
    {
        // A given handler that tests true takes every reason and no logging happens here; without
        // one, non-file items are always logged and links only with fLogLinks, while ignored and
        // hidden names pass silently.
        if (fOptions.fSkipped != nullptr && *fOptions.fSkipped)
            (*fOptions.fSkipped)(path, reason);
        else if (reason == QvSkippedItemReason::kNotFileOrFolder ||
                 (reason == QvSkippedItemReason::kSymbolicLink && fOptions.fLogLinks))
            QvLog("%s", QvSkippedItemLine(path, reason).c_str());
        return false;
    }

    QvError add(const QvTreeEntry& entry)
    {
        const QvError code = fItem(entry.path, entry);
        // The count rises only for items the callback accepted, so a failing item does not count
        // towards its folder.
        if (code == kQvNoError)
            ++fItems;
        return code;
    }

    const WalkOptions& fOptions;
    Item& fItem;
    // Items accepted so far across the whole walk; leave compares it with fItemsBefore.
    uint64_t fItems = 0;
    std::vector<uint64_t> fItemsBefore; // per folder walked into
};

template <typename Item>
QvError walkTree(const char* folder, const WalkOptions& options, Item item)
{
    // `item` is taken by value and ItemWalk keeps a reference to this copy, which lives until
    // QvWalkTree returns.
    ItemWalk<Item> walk(options, item);
    QvTreeWalkOptions treeOptions;
    treeOptions.followTopLink = true; // the walk's own folder may be given through a link
    treeOptions.examine = options.fNeedSizes;
    return QvWalkTree(folder, treeOptions, walk);
}

// Size of one path as the totals count it (see CalculateFileSizeForPath).
QvError sizeOfPath(const char* path, bool skipHidden, uint64_t& size)
{
    struct stat status;
    // stat follows links, so a link given directly is sized by its target; ENOENT or ENOTDIR gives
    // kQvPathMissing, any other failure kQvPathSizeUnknown.
    if (stat(path, &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? kQvPathMissing : kQvPathSizeUnknown;
    if (!S_ISDIR(status.st_mode)) {
        // Anything that is not a folder reports its own st_size.
        size = static_cast<uint64_t>(status.st_size);
        return kQvNoError;
    }
    // Items are regular files and folders, never links, so lstat's size is theirs.
    uint64_t total = 0;
    const QvError code =
        walkTree(path, WalkOptions{skipHidden, false, true}, [&](const std::string&, const QvTreeEntry& item) {
            total += QvItemContentBytes(item.type == S_IFDIR, static_cast<uint64_t>(item.status->st_size));
            return kQvNoError;
        });
    // `size` is written only on success, so a failed walk leaves the caller's value as it was.
    if (code == kQvNoError)
        size = total;
    return code;
}

bool isWithin(const std::string& outer, const std::string& inner, QvError* error)
{
    QvError code = kQvNoError;
    const std::string outerPath = QvPathAbsoluteNormalised(outer, &code);
    // The inner path is normalised only when the outer one succeeded, so the first failure's code
    // is the one reported.
    const std::string innerPath = code == kQvNoError ? QvPathAbsoluteNormalised(inner, &code) : std::string();
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return false;
    }
    QvErrorSet(error, kQvNoError);
    // Normalised forms: whole components match when the outer path ends at a "/" of the inner one.
    if (outerPath == "/")
        return true;
    // With outer "/a/b", inner "/a/b/c" and "/a/b" are within, while "/a/bc" is not because the
    // character after the prefix is "c", not "/".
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
    // A "._" name is matched by prefix, the listed names only when whole.
    return name.starts_with("._") || equalsIgnoredName(name);
}

std::string QvSkippedItemLine(const std::string& path, QvSkippedItemReason reason)
{
    const char* why = "";
    switch (reason) {
    case QvSkippedItemReason::kIgnoredName:
        why = "is one of the desktop's own items, not media, and";
        break;
    case QvSkippedItemReason::kHiddenName:
        why = "is hidden (the settings ignore hidden items) and";
        break;
    case QvSkippedItemReason::kSymbolicLink:
        why = "is a symbolic link and";
        break;
    case QvSkippedItemReason::kNotFileOrFolder:
        why = "is not a regular file or folder and";
        break;
    }
    // For "/m/.DS_Store" and kIgnoredName this yields "Path '/m/.DS_Store' is one of the desktop's
    // own items, not media, and will be skipped in this operation".
    return "Path '" + path + "' " + why + " will be skipped in this operation";
}

QvArray<char*>* ListContentFromDirectory(const char* path, QvError* error)
{
    // A null path reports kQvDirectoryCannotBeCreated, as RecursivelyGetAllItemsFromDirectory and
    // CreateFilePathListForDirectory do.
    if (path == nullptr) {
        QvErrorSet(error, kQvDirectoryCannotBeCreated);
        return nullptr;
    }
    try {
        std::vector<std::string> names;
        QvError code = listNames(path, names);
        PathListPointer list = newPathList();
        // Copies stop at the first failure; the names are bare, not joined to the folder, in
        // listing order and unfiltered.
        for (size_t index = 0; code == kQvNoError && index < names.size(); ++index)
            code = addCopy(*list, names[index]);
        QvErrorSet(error, code);
        // On failure the unique_ptr frees the partial list with its strings; on success release
        // hands list and strings to the caller.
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
        // The input list is only read; the result holds fresh copies of the kept entries, so the
        // caller frees both lists.
        for (char* entry : *list) {
            if (entry == nullptr) {
                QvErrorSet(error, kQvPathNullOrEmpty);
                return nullptr;
            }
            // Names first: an ignored entry that vanishes meanwhile is no reason to stop.
            if (equalsIgnoredName(entry) || QvPathLastComponent(entry).starts_with("._"))
                continue;
            // `parent` is joined only for examining; the kept copy is the entry as given. The
            // ignored-name check above compares the whole entry, while the "._" check looks at its
            // last component only.
            const std::string path = parent != nullptr ? joinPath(parent, entry) : std::string(entry);
            struct stat status;
            QvError code = examineEntry(path, status);
            // Links are dropped only with skipLinks; otherwise they are kept like any entry, and
            // lstat never follows them.
            if (code == kQvNoError && S_ISLNK(status.st_mode) && skipLinks) {
                if (logLinks)
                    logSkippedLink(path);
                continue;
            }
            if (code == kQvNoError)
                code = addCopy(*kept, entry);
            // An entry that vanished or cannot be examined ends the whole call with 7 or 61 and no
            // list.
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
        // Each item is the full path from the walk: regular files and folders that yielded
        // nothing, never links.
        const QvError code =
            walkTree(path, WalkOptions{skipHidden, logLinks, false},
                     [&](const std::string& item, const QvTreeEntry&) { return addCopy(*list, item); });
        QvErrorSet(error, code);
        return code == kQvNoError ? list.release() : nullptr;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kAllocationFailed);
        return nullptr;
    }
}

QvError RecursivelyGetAllItemsWithSizes(const char* path, bool skipHidden, bool logLinks,
                                        std::vector<WalkedItem>& items, const QvSkippedItemHandler& skipped,
                                        QvWalkFailure* failure)
{
    // Cleared on entry and on every failure, so the caller never sees a partial list.
    items.clear();
    if (path == nullptr)
        return kQvDirectoryCannotBeCreated;
    try {
        const QvError code =
            walkTree(path, WalkOptions{skipHidden, logLinks, true, &skipped, failure},
                     [&](const std::string& item, const QvTreeEntry& entry) {
                         // entry.status is there because this walk passes fNeedSizes; a folder's
                         // own st_size is recorded raw here, unlike the totals, which pass it
                         // through QvItemContentBytes.
                         items.push_back({item, entry.type == S_IFDIR, static_cast<uint64_t>(entry.status->st_size)});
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
        // 0 is returned both for failure and for a genuinely empty item, so callers must read the
        // error to tell them apart.
        return code == kQvNoError ? size : 0;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kAllocationFailed);
        return 0;
    }
}

uint64_t CalculateFileSizeFromPaths(QvArray<char*>* list, bool skipHidden, QvError* error)
{
    QvError code = kQvNoError;
    // The filter runs with no parent, dropping links without logging, so each path must be usable
    // as given; the unique_ptr frees the filtered copy.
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
            // The first path that fails makes the whole total 0 with its code.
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
            // Hidden is judged by the last component of each given path; ignored names are not
            // checked at this level.
            if (skipHidden && QvPathLastComponent(path).starts_with('.'))
                continue;
            struct stat status;
            // stat follows links, so a link given here counts as its target.
            if (stat(path, &status) != 0) {
                QvErrorSet(error, kQvPathMissing);
                return 0;
            }
            // A non-folder counts as one; for ["/a.txt", "/d"] where /d holds two files and one
            // empty subfolder, the total is 1 + 3 = 4.
            if (!S_ISDIR(status.st_mode)) {
                ++total;
                continue;
            }
            uint64_t items = 0;
            const QvError code =
                walkTree(path, WalkOptions{skipHidden, false, false}, [&](const std::string&, const QvTreeEntry&) {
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
        QvError code = listNames(folder, names);
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return nullptr;
        }
        // Only the value 1 sorts, in byte order by strcmp; any other value keeps listing order.
        if (sorted == 1)
            std::sort(names.begin(), names.end(), [](const std::string& first, const std::string& second) {
                return strcmp(first.c_str(), second.c_str()) < 0;
            });
        PathListPointer list = newPathList();
        // Names are not screened for ignored or hidden items here; filtering is by extension
        // through DoesExtensionMatch and by substring through QvStringContainsString, and each
        // kept name is joined to the folder.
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
            // A text with an embedded NUL would be cut short as a C string, so it stops the copy
            // with kQvPathNullOrEmpty; an empty text is copied as "".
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
        // For "/usr//local/./bin/" this yields "usr", "local", "bin": empty pieces and "." are
        // dropped, ".." is kept, and the last pass, with start equal to the size, sees an empty
        // piece before start passes the end.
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
        // Only out-of-memory is caught here; isWithin sets the error code on every other path.
        return isWithin(outer, inner, error);
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kAllocationFailed);
        return false;
    }
}
