// One chosen file or folder kept reachable across launches through its bookmark file.

#include "jobcenter/config/BookmarkPath.h"

#include "foundation/QvFileSystem.h"
#include "foundation/QvString.h"
#include "platform/QvBookmarkRecord.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

std::string CanonicalOrEmpty(const std::string& path)
{
    // realpath fails for a path that does not exist, giving an empty string that differs from any
    // non-empty resolved path.
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    return resolved ? std::string(resolved.get()) : std::string();
}

} // namespace

bool QvBookmarkNameIsPlain(const std::string& name)
{
    // "a.b" and "..x" pass; "", ".." and "a/b" do not.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

BookmarkPath::BookmarkPath(const char* name)
{
    // On any failure fName stays empty, which createBookmarkFilePath later rejects with
    // kQvBookmarkBadName.
    try {
        if (name == nullptr) {
            QvError code = kQvNoError;
            std::unique_ptr<char, decltype(&free)> unique(QvStringCreateUniqueID(&code), &free);
            if (!unique) {
                *fErrorRef = code != kQvNoError ? code : kQvBookmarkNoMemory;
                return;
            }
            fName = unique.get();
        } else if (QvBookmarkNameIsPlain(name))
            fName = name;
        else
            *fErrorRef = kQvBookmarkBadName;
    } catch (const std::bad_alloc&) {
        *fErrorRef = kQvBookmarkNoMemory;
    }
}

BookmarkPath::BookmarkPath(const char* name, const char* folder) : BookmarkPath(name)
{
    // The file path is attempted only for an accepted name, and its code becomes the object's
    // error.
    if (error() == kQvNoError)
        *fErrorRef = createBookmarkFilePath(folder);
}

void BookmarkPath::setBookmarkFileExtension(const char* extension)
{
    fExtension = extension != nullptr ? extension : "";
}

QvError BookmarkPath::createBookmarkFilePath(const char* folder)
{
    try {
        // The extension must be set before this call: once the path is set a second call returns
        // kQvBookmarkFilePathSet. With folder "/data", name "abc" and the default extension the
        // file is "/data/Bookmarks/abc.qvbookmark".
        if (fName.empty())
            return kQvBookmarkBadName;
        if (!plistPath().empty())
            return kQvBookmarkFilePathSet;
        if (folder == nullptr || *folder == '\0')
            return kQvBookmarkEmptyPath;
        if (!IsDirectory(folder))
            return kQvBookmarkNoFolderOrKey;
        const std::string bookmarks = std::string(folder) + "/Bookmarks";
        QvError code = kQvNoError;
        if (!IsDirectory(bookmarks) && !CreateDirectory(bookmarks.c_str(), true, &code))
            return code != kQvNoError ? code : kQvBookmarkFolderNotMade;
        setPListPath((bookmarks + "/" + fName + "." + fExtension).c_str());
        return kQvNoError;
    } catch (const std::bad_alloc&) {
        return kQvBookmarkNoMemory;
    }
}

QvError BookmarkPath::checkBookmarkRequirements()
{
    // The gate shared by set and load: an error from construction, an access in progress, or no
    // file path stops either before anything is read or written.
    if (error() != kQvNoError)
        return error();
    if (fAccessing)
        return kQvBookmarkAccess;
    if (plistPath().empty())
        return kQvBookmarkNoFolderOrKey;
    return kQvNoError;
}

QvError BookmarkPath::set(const char* path)
{
    const QvError code = checkBookmarkRequirements();
    return code != kQvNoError ? code : generateBookmark(path);
}

QvError BookmarkPath::load(const char* path)
{
    const QvError code = checkBookmarkRequirements();
    return code != kQvNoError ? code : loadBookmark(path);
}

QvError BookmarkPath::resolveHeld(const std::string& givenPath)
{
    std::string stored;
    // fResolvedPath is filled whenever the record resolves, even when 242 follows; an unresolved
    // record returns no error with the flag off.
    fResolved = QvBookmarkRecordResolve(fBookmark, &stored) == QvBookmarkResolution::kResolved;
    fResolvedPath = fResolved ? stored : std::string();
    // Compared in canonical form, so a trailing "/" or a linked parent is the same place.
    if (fResolved && CanonicalOrEmpty(givenPath) != stored)
        return kQvBookmarkOtherPath;
    return kQvNoError;
}

QvError BookmarkPath::generateBookmark(const char* path)
{
    try {
        if (path == nullptr || *path == '\0')
            return kQvBookmarkNotMade;
        // fPath takes the new path before any check below, so it holds it even when making the
        // bookmark fails.
        fPath = path;
        QvPlistData data;
        if (!QvBookmarkRecordCreate(fPath, data, nullptr))
            return kQvBookmarkNotMade;
        fBookmark = std::move(data);
        const QvError code = resolveHeld(fPath);
        if (code != kQvNoError)
            return code;
        // A bookmark that does not resolve at once is a failure, never a silent success.
        if (!fResolved)
            return kQvBookmarkStale;
        // The file is written only after the record resolved and matched, and holds a dictionary
        // with this one key.
        QvPlistValue dictionary = QvPlistValue::MakeDictionary();
        dictionary.dictionary()->set(fKey, QvPlistValue::MakeData(fBookmark));
        return setInfo(dictionary);
    } catch (const std::bad_alloc&) {
        return kQvBookmarkNoMemory;
    }
}

QvPlistData BookmarkPath::copyBookmarkData(QvError* error)
{
    QvError code = kQvNoError;
    const QvPlistValue dictionary = getInfo(&code);
    // Every return sets *error, the empty data standing for failure.
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return {};
    }
    const QvPlistValue data = dictionary.dictionary()->get(fKey);
    if (data.data() == nullptr) {
        QvErrorSet(error, kQvBookmarkNoFolderOrKey);
        return {};
    }
    QvErrorSet(error, kQvNoError);
    return *data.data();
}

QvError BookmarkPath::loadBookmark(const char* path)
{
    try {
        // The earlier resolution is cleared first, so a failed read leaves none behind, though
        // fBookmark keeps whatever it held before.
        fPath = path != nullptr ? path : "";
        fResolved = false;
        fResolvedPath.clear();
        QvError code = kQvNoError;
        QvPlistData data = copyBookmarkData(&code);
        if (code != kQvNoError)
            return code;
        fBookmark = std::move(data);
        return resolveHeld(fPath);
    } catch (const std::bad_alloc&) {
        return kQvBookmarkNoMemory;
    }
}

bool BookmarkPath::audit(QvError* error)
{
    // Checks the held bytes only; fResolved and fResolvedPath are left as the last set or load
    // made them.
    if (fBookmark.empty()) {
        QvErrorSet(error, kQvBookmarkMissing);
        return false;
    }
    const bool resolved = QvBookmarkRecordResolve(fBookmark, nullptr) == QvBookmarkResolution::kResolved;
    QvErrorSet(error, resolved ? kQvNoError : kQvBookmarkStale);
    return resolved;
}

QvError BookmarkPath::startBookmarkAccess()
{
    if (fResolvedPath.empty())
        return kQvBookmarkMissing;
    // While fAccessing is on, set and load refuse with kQvBookmarkAccess until endBookmarkAccess
    // clears it.
    if (!QvBookmarkAccessAllowed(fResolvedPath))
        return kQvBookmarkAccess;
    fAccessing = true;
    return kQvNoError;
}

QvError BookmarkPath::endBookmarkAccess()
{
    // Clears the flag whether or not an access was started; only a missing resolved path fails.
    if (fResolvedPath.empty())
        return kQvBookmarkMissing;
    fAccessing = false;
    return kQvNoError;
}
