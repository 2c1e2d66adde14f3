#pragma once
// One chosen file or folder kept reachable across launches: its bookmark record
// (platform/QvBookmarkRecord.h) stored in <folder>/Bookmarks/<name>.<extension> under the key
// "kBookmarkPathKey". Not locked: each owner (the template handler, a preset) guards its own.

#include "jobcenter/config/PlistHandler.h"
#include "platform/QvPlistValue.h"

#include <string>

constexpr QvError kQvBookmarkNoMemory = -1;
constexpr QvError kQvBookmarkFolderNotMade = 20;
constexpr QvError kQvBookmarkMissing = 51;
constexpr QvError kQvBookmarkEmptyPath = 72;
constexpr QvError kQvBookmarkNoDictionary = 101;
constexpr QvError kQvBookmarkStale = 144;
constexpr QvError kQvBookmarkFilePathSet = 191;
constexpr QvError kQvBookmarkNoFolderOrKey = 224;
constexpr QvError kQvBookmarkBadName = 225;
constexpr QvError kQvBookmarkAccess = 226;
constexpr QvError kQvBookmarkOtherPath = 242;
constexpr QvError kQvBookmarkNotMade = 269;

constexpr const char* kQvBookmarkPathKey = "kBookmarkPathKey";
constexpr const char* kQvBookmarkExtension = "qvbookmark";

// A name that can be a file name of its own: not empty, not "." or "..", no "/" and no NUL.
bool QvBookmarkNameIsPlain(const std::string& name);

class BookmarkPath : public PlistHandler
{
public:
    // `name` null: a new 32-character unique ID. A name that is not plain fails with 225.
    explicit BookmarkPath(const char* name);
    BookmarkPath(const char* name, const char* folder);
    ~BookmarkPath() override = default;

    // <folder>/Bookmarks/<name>.<extension>, the Bookmarks folder made when missing: 225 no name,
    // 191 already set, 72 empty folder, 224 not a folder, else the creation code (20 without one).
    QvError createBookmarkFilePath(const char* folder);
    void setBookmarkFileExtension(const char* extension);

    // Makes the bookmark of `path` and writes its file: 226 while accessing, 224 without a file
    // path, 269 the path does not exist, 144 the new bookmark does not resolve (nothing written).
    QvError set(const char* path);
    // Reads the file and resolves it: 0 with the resolved flag off when the object is gone or
    // replaced; 242 when it resolves to another path than `path`; 224 the key is missing.
    QvError load(const char* path);
    QvError generateBookmark(const char* path);
    QvError loadBookmark(const char* path);

    // The bytes stored under the key; 224 when the key is missing, else the file's code.
    QvPlistData copyBookmarkData(QvError* error);
    // True when the held bookmark resolves now; false with 144 (stale or gone) or 51 (none held).
    bool audit(QvError* error = nullptr);
    QvError checkBookmarkRequirements();
    // 51 without a resolved path, 226 when access is refused (read, write, search).
    QvError startBookmarkAccess();
    QvError endBookmarkAccess();

    const std::string& name() const { return fName; }
    const std::string& extension() const { return fExtension; }
    const std::string& path() const { return fPath; }
    const std::string& resolvedPath() const { return fResolvedPath; }
    bool isResolved() const { return fResolved; }
    bool isAccessing() const { return fAccessing; }
    bool hasPath() const { return !fPath.empty(); }

private:
    QvError resolveHeld(const std::string& givenPath);

    QvPlistData fBookmark;
    std::string fPath;
    bool fAccessing = false;
    std::string fResolvedPath;
    std::string fName;
    std::string fKey = kQvBookmarkPathKey;
    std::string fExtension = kQvBookmarkExtension;
    bool fResolved = false;
};
