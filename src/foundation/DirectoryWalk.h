#pragma once
// Walks over folders that make lists of paths, leaving out what a copy never takes along; size and
// file totals; containment of one path in another.
//
// Lists are QvArray<char*> of malloc'ed strings that the list frees (BackEndUtilitiesCppFreeString);
// the caller deletes the list. Paths are built to any length and never cut. Only regular files and
// folders are listed: symbolic links are skipped (logged when asked), FIFOs, sockets and device
// nodes are skipped and always logged, since opening one would block a copy or read a whole disk.
// Codes: foundation/QvPathCodes.h.

#include "foundation/QvArray.h"
#include "foundation/QvError.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Frees a string of a path list; null is allowed.
void BackEndUtilitiesCppFreeString(char* text);
// Byte comparison (negative, 0, positive); a null string comes first.
int BackEndUtilitiesStringCompare(char* first, char* second);

// A name a copy never takes along: ".DS_Store", "timemachine", ".Trashes", ".Spotlight-V100",
// ".DocumentRevisions-V100", ".TemporaryItems", ".fseventsd", or any name beginning with "._".
bool IsIgnoredItemName(std::string_view name);

// Why a walk left an item out.
enum class QvSkippedItemReason
{
    kIgnoredName, // one of the desktop's own items (IsIgnoredItemName)
    kHiddenName,  // a name beginning with "." while hidden items are skipped
    kSymbolicLink,
    kNotFileOrFolder, // a FIFO, a socket or a device node
};
// Told of each item a walk leaves out, with its full path, where the walk meets it.
using QvSkippedItemHandler = std::function<void(const std::string& path, QvSkippedItemReason reason)>;
// The log line that names a skipped item and why: "Path '<path>' is ... and will be skipped in
// this operation".
std::string QvSkippedItemLine(const std::string& path, QvSkippedItemReason reason);

// The names of a folder's entries other than "." and "..", in the order the system lists them.
// 170 for a null path, 61 when the folder cannot be opened or its listing breaks off.
QvArray<char*>* ListContentFromDirectory(const char* path, QvError* error);

// A new list of copies of the entries that survive, in order. Each entry's path is
// "<parent>/<entry>" (or the entry itself without a parent). Dropped: entries whose last component
// begins with "._" or that equal an ignored name; with `skipLinks`, symbolic links (with
// `logLinks` the line "Path '%s' is a symbolic link and will be skipped in this operation" is
// logged). An entry where nothing exists stops with 7 (a dangling link counts as existing).
// 174 for a null list, 72 for a null entry, 61 for an entry that cannot be examined.
QvArray<char*>* RemoveIgnoredItemsFromPaths(QvArray<char*>* list, const char* parent, bool skipLinks, bool logLinks,
                                            QvError* error);

// Every regular file below the folder, and every folder below it that yields nothing, as full
// paths, in listing order (a folder's items where the folder stands). Ignored names and links are
// left out as above; with `skipHidden` names beginning with "." too. 7 when a listed folder (or an
// entry being examined) vanishes, 61 when the folder, a folder below it or an entry cannot be
// opened or examined, or a path would exceed the kernel's limit; null on failure.
QvArray<char*>* RecursivelyGetAllItemsFromDirectory(const char* path, bool skipHidden, bool logLinks, QvError* error);

// One item of such a walk with its kind and size as the walk examined it.
struct WalkedItem
{
    std::string path;
    bool folder = false; // a folder that yields nothing
    uint64_t size = 0;   // a folder's own size
};
// Where a walk stopped: the folder or entry it could not open, list or examine, and the system's
// reason (the errno; ENAMETOOLONG for a path beyond the kernel's limit).
struct QvWalkFailure
{
    std::string path;
    int systemError = 0;
};

// The items RecursivelyGetAllItemsFromDirectory lists, in the same order and with the same codes,
// each with its kind and size: one examination per entry, relative to its open folder, so a job
// needs no second walk for its sizes and no look-up of each full path. `items` is left empty on
// failure. With `skipped`, every item left out (ignored, hidden, link, special file) is handed to it
// instead of being logged here. `failure`, when given, receives where the walk stopped and why
// (left as it is when the walk did not stop on a failure of the system).
QvError RecursivelyGetAllItemsWithSizes(const char* path, bool skipHidden, bool logLinks,
                                        std::vector<WalkedItem>& items, const QvSkippedItemHandler& skipped = {},
                                        QvWalkFailure* failure = nullptr);

// The bytes of a walked item that a copy reads: a file's size. A folder's own size is its entry
// table on the card, no content the user copies (an empty folder counts 0, as its copy moves none).
inline uint64_t QvItemContentBytes(bool folder, uint64_t size)
{
    return folder ? 0 : size;
}

// A directory: the sum of the content bytes of its recursive items (QvItemContentBytes); anything
// else: its size. 135 when the path does not exist, 202 when it cannot be examined, 72 for a null
// path, and the walk's codes.
uint64_t CalculateFileSizeForPath(const char* path, bool skipHidden, QvError* error);
// The list filtered as RemoveIgnoredItemsFromPaths does (links skipped, not logged), then the sizes
// of the remaining paths summed. The first failure stops it; 174 for a null list, 72 for a null entry.
uint64_t CalculateFileSizeFromPaths(QvArray<char*>* list, bool skipHidden, QvError* error);
// For each path (hidden ones skipped with `skipHidden`): 1 for a non-directory, the length of the
// recursive item list for a directory. 135 for a missing path, 191 for a null entry, 174 for a null list.
uint64_t CalculateTotalFileCountIn(QvArray<char*>* list, bool skipHidden, QvError* error);

// "<folder>/<name>" for each name of the folder that has the extension (when given) and contains
// the part (when given); sorted by bytes when `sorted` is 1. 170 for a null folder, 61 when it
// cannot be listed.
QvArray<char*>* CreateFilePathListForDirectory(const char* folder, const char* part, const char* extension, int sorted,
                                               QvError* error);

// Copies of the strings; 72 for one that holds a NUL byte (it cannot be a C string).
QvArray<char*>* QvArrayCreateStringArrayFromStringArrayRef(const std::vector<std::string>& array, QvError* error);

// The components of the path, root first, without "/" (empty and "." components left out).
QvArray<char*>* QvArrayCreatePathComponentsFromPath(const std::string& path, QvError* error);

// True when `inner` is `outer` or lies inside it, compared on whole components of their absolute
// normalised forms ("/Volumes/A" holds "/Volumes/A/B", not "/Volumes/AB"); -22 when a path has no
// absolute form.
bool CFURLIsWithinURL(const std::string& outer, const std::string& inner, QvError* error);
