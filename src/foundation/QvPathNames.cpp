// Path texts: normal forms, name parts, kinds by extension, free names and relative paths.

#include "foundation/QvPathNames.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Compared byte for byte by hasExtensionIn, so "PNG" is not an image; upper-case video extensions
// count only because they are listed alongside their lower-case forms.
constexpr std::array<std::string_view, 4> kImageExtensions = {"png", "jpeg", "tiff", "gif"};
constexpr std::array<std::string_view, 4> kAudioExtensions = {"wav", "mp3", "aac", "aiff"};
constexpr std::array<std::string_view, 12> kVideoExtensions = {
    "mov", "MOV", "mp4", "MP4", "braw", "R3D", "r3d", "ari", "arx", "mxf", "CRM", "RMF",
};

// Names up to 9999 are tried; "_9999" is the last suffix.
constexpr int kLastFreeNameNumber = 9999;

// A malloc'ed copy, or null with `code` when memory runs out.
char* copyText(std::string_view text, QvError* error, QvError code)
{
    // One extra byte holds the terminating NUL; the block belongs to the caller, who frees it with
    // free().
    char* copy = static_cast<char*>(malloc(text.size() + 1));
    if (copy == nullptr) {
        QvErrorSet(error, code);
        return nullptr;
    }
    // An empty view may carry a null data pointer, so nothing is copied and only the terminator is
    // written.
    if (!text.empty())
        memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    // Success writes 0 into the caller's code, so a caller that tests only the code sees no stale
    // failure.
    QvErrorSet(error, kQvNoError);
    return copy;
}

// Something is at the path, of any kind (a dangling link counts).
bool entryExists(const std::string& path)
{
    // lstat does not follow links, so a symlink whose target is gone still occupies its name and
    // is never offered as free.
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// Returns false in three cases that callers tell apart by the code: 72 for a null path, -2 for an
// empty last component, and 0 when the component has no "."; "/a/b.tar.gz" gives "gz",
// "/a/.profile" gives "profile".
bool extensionOf(const char* path, std::string_view& extension, QvError* error)
{
    if (path == nullptr) {
        QvErrorSet(error, kQvPathNullOrEmpty);
        return false;
    }
    const std::string_view component = QvPathLastComponent(path);
    if (component.empty()) {
        QvErrorSet(error, kQvPathNotExaminable);
        return false;
    }
    const size_t dot = component.rfind('.');
    if (dot == std::string_view::npos) {
        QvErrorSet(error, kQvNoError);
        return false;
    }
    // The view points into the caller's text and stays valid only while that text lives.
    extension = component.substr(dot + 1);
    QvErrorSet(error, kQvNoError);
    return true;
}

// Count is deduced from the array, so one template serves both the four-entry and the twelve-entry
// tables.
template <size_t Count>
bool hasExtensionIn(const char* path, const std::array<std::string_view, Count>& extensions, QvError* error)
{
    std::string_view extension;
    // A missing extension returns false with code 0; a null path or an empty component returns
    // false with that failure's code.
    if (!extensionOf(path, extension, error))
        return false;
    for (const std::string_view candidate : extensions) {
        if (candidate == extension)
            return true;
    }
    // A non-matching extension is no failure: the 0 that extensionOf set stays in place.
    return false;
}

// The n-th free-name candidate of a path: "<folder>/<stem>_<n><.ext>" or "<path>_<n>".
std::string candidateFor(const std::string& path, bool fileForm, int number)
{
    // The directory form numbers the whole path: "/x/dir" with 2 gives "/x/dir_2".
    if (!fileForm)
        return path + "_" + std::to_string(number);
    // A "." counts only inside the last component: "/a.b/c" gives "/a.b/c_1", "/a/f.txt" gives
    // "/a/f_1.txt", and "/a/.profile" (dot equal to componentStart) gives "/a/_1.profile".
    const size_t slash = path.rfind('/');
    const size_t componentStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < componentStart)
        dot = path.size();
    return path.substr(0, dot) + "_" + std::to_string(number) + path.substr(dot);
}

// The first numbered candidate of the path in the form asked for where nothing exists and that
// `taken` (when given) does not name; "" with 51 when there is none.
std::string firstFreeCandidate(const std::string& path, bool fileForm, QvError* error,
                               const std::function<bool(const std::string&)>* taken = nullptr)
{
    // "<path>/_1" would lie inside the folder: number the folder's own name.
    std::string base = path;
    // Keeps at least one character, so "/x/dir//" becomes "/x/dir" and then "/x/dir_1", while "/"
    // stays "/" and yields "/_1".
    while (!fileForm && base.size() > 1 && base.back() == '/')
        base.pop_back();

    // Candidates are tried in increasing order, one lstat each, so a lower number freed later is
    // handed out again before any higher one.
    for (int number = 1; number <= kLastFreeNameNumber; ++number) {
        std::string candidate = candidateFor(base, fileForm, number);
        // `taken` is asked only about candidates the file system already shows as free.
        if (!entryExists(candidate) && (taken == nullptr || !(*taken)(candidate))) {
            QvErrorSet(error, kQvNoError);
            return candidate;
        }
    }
    // All 9999 candidates were occupied or taken: an empty string with 51.
    QvErrorSet(error, kQvPathNoFreeName);
    return {};
}

// `taken`, when given, names candidates that count as taken although nothing exists there yet.
std::string evaluatePath(const std::string& path, bool force, QvFileSystemType kind, QvError* error,
                         const std::function<bool(const std::string&)>* taken = nullptr)
{
    if (path.empty()) {
        QvErrorSet(error, kQvPathNullOrEmpty);
        return {};
    }
    // Without force, existence is the only check, and a free path comes back unchanged without any
    // stat.
    if (!force && !entryExists(path)) {
        QvErrorSet(error, kQvNoError);
        return path;
    }

    struct stat status;
    // stat follows links, so a link to a regular file takes the file form; a dangling link fails
    // here and, without force, ends in the -1 branch.
    const bool examined = stat(path.c_str(), &status) == 0;
    bool fileForm;
    // A path examined as a regular file or a directory decides the form even under force; `kind`
    // is consulted only for paths that cannot be examined or are of another kind.
    if (examined && S_ISREG(status.st_mode))
        fileForm = true;
    else if (examined && S_ISDIR(status.st_mode))
        fileForm = false;
    else if (force && kind == kQvFileSystemTypeUnknown)
        fileForm = true;
    else if (force && kind == kQvFileSystemTypeDirectory)
        fileForm = false;
    else {
        // For example a FIFO without force, or a missing path with force and kind 0 or 2.
        QvErrorSet(error, kQvPathUnknownKind);
        return {};
    }

    return firstFreeCandidate(path, fileForm, error, taken);
}

// An absolute path with no empty, "." or ".." component and no trailing "/": already in normal form.
bool isNormalAbsolute(std::string_view path)
{
    // "/" is the only normal form that may end in "/".
    if (path == "/")
        return true;
    // The path must not be empty, since front() and back() are read unchecked; the only caller
    // rejects empty paths first.
    if (path.front() != '/' || path.back() == '/')
        return false;
    size_t start = 1;
    // Using <= makes the text after the last "/" a component too; "/a//b" fails on its empty
    // component and "/a/./b" on ".".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

std::string_view QvPathLastComponent(std::string_view path)
{
    const size_t slash = path.rfind('/');
    // "/a/b/" gives "" and "name" gives "name".
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view QvPathExtension(std::string_view path)
{
    const std::string_view component = QvPathLastComponent(path);
    const size_t dot = component.rfind('.');
    // Only a dot in the last component counts: "/a.b/c" gives "" and ".profile" gives "profile".
    return dot == std::string_view::npos ? std::string_view() : component.substr(dot + 1);
}

std::string QvPathParentFolder(std::string_view path)
{
    // Strips trailing slashes but keeps a lone "/": "/a/b/" gives "/a", "/a" gives "/" (slash at
    // 0), and "b" or "" gives ".".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    return std::string(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

std::string QvPathAbsoluteNormalised(std::string_view path, QvError* error)
{
    try {
        // A NUL inside the view could not pass through a C string to the system calls.
        if (path.empty() || path.find('\0') != std::string_view::npos) {
            QvErrorSet(error, kQvPathNoURL);
            return {};
        }
        // Most paths are normal already (a job's items come from a walk of a normal source).
        if (isNormalAbsolute(path)) {
            QvErrorSet(error, kQvNoError);
            return std::string(path);
        }
        std::string absolute;
        if (path.front() != '/') {
            // getcwd with a null buffer and size 0 asks the C library to allocate the text; the
            // unique_ptr frees it on every exit, including a thrown bad_alloc.
            const std::unique_ptr<char, decltype(&free)> folder(getcwd(nullptr, 0), &free);
            if (!folder || folder.get()[0] != '/') {
                QvErrorSet(error, kQvPathNoURL);
                return {};
            }
            absolute = folder.get();
            absolute += '/';
        }
        // "a/b" under working folder "/home/u" becomes "/home/u/a/b".
        absolute += path;

        std::vector<std::string_view> components;
        const std::string_view text = absolute;
        size_t start = 0;
        // The components are views into `absolute`, which must outlive the vector.
        while (start <= text.size()) {
            size_t end = text.find('/', start);
            if (end == std::string_view::npos)
                end = text.size();
            const std::string_view component = text.substr(start, end - start);
            // Purely lexical: ".." at the top is dropped ("/../a" gives "/a"), and "/l/.." gives
            // "/" whatever the link l points to.
            if (component == "..") {
                if (!components.empty())
                    components.pop_back();
            } else if (!component.empty() && component != ".") {
                components.push_back(component);
            }
            start = end + 1;
        }

        std::string normalised;
        // The result is never longer than `absolute`, so this one reservation avoids regrowth.
        normalised.reserve(absolute.size());
        for (const std::string_view component : components) {
            normalised += '/';
            normalised += component;
        }
        // Every component cancelled, as in "/a/..", leaves the root.
        if (normalised.empty())
            normalised = "/";
        QvErrorSet(error, kQvNoError);
        return normalised;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvPathUnknownKind);
        return {};
    }
}

char* CreateFileSystemRepresentationPath(const char* path, QvError* error)
{
    if (path == nullptr) {
        QvErrorSet(error, kQvPathNoURL);
        return nullptr;
    }
    QvError code = kQvNoError;
    // Codes from normalising, such as -22 for an empty path, are passed on unchanged; a failed
    // copy gives -1.
    const std::string absolute = QvPathAbsoluteNormalised(path, &code);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return nullptr;
    }
    return copyText(absolute, error, kQvPathUnknownKind);
}

std::string CreateURL(const char* path, bool isDirectory, QvError* error)
{
    if (path == nullptr) {
        QvErrorSet(error, kQvPathNoURL);
        return {};
    }
    return CreateURL(std::string(path), isDirectory, error);
}

std::string CreateURL(const std::string& path, bool /*isDirectory*/, QvError* error)
{
    // isDirectory is ignored, so a directory's form gets no trailing "/".
    return QvPathAbsoluteNormalised(path, error);
}

char* CopyFileExtension(const char* path, QvError* error)
{
    std::string_view extension;
    if (!extensionOf(path, extension, error)) {
        // A null path or empty component keeps its code (72 or -2) and returns null; a component
        // without "." falls through and gets a malloc'ed "" with code 0.
        if (path == nullptr || QvPathLastComponent(path).empty())
            return nullptr;
        extension = {};
    }
    return copyText(extension, error, kQvPathUnknownKind);
}

char* CopyBasename(const char* path, QvError* error)
{
    if (path == nullptr) {
        QvErrorSet(error, kQvPathNullOrEmpty);
        return nullptr;
    }
    const std::string_view component = QvPathLastComponent(path);
    if (component.empty()) {
        QvErrorSet(error, kQvPathNotExaminable);
        return nullptr;
    }
    // With no "." rfind gives npos and the whole component is kept: "README" stays, ".profile"
    // gives "", "a.tar.gz" gives "a.tar".
    return copyText(component.substr(0, component.rfind('.')), error, kQvPathUnknownKind);
}

std::string BasenameWithoutExtension(const char* path, QvError* error)
{
    if (path == nullptr) {
        QvErrorSet(error, kQvPathNullOrEmpty);
        return {};
    }
    const std::string_view component = QvPathLastComponent(path);
    if (component.empty()) {
        QvErrorSet(error, kQvPathUnknownKind);
        return {};
    }
    try {
        const size_t dot = component.rfind('.');
        QvErrorSet(error, kQvNoError);
        // A leading dot is kept: ".profile" stays ".profile", while "a.tar.gz" gives "a.tar".
        return std::string(dot == 0 ? component : component.substr(0, dot));
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvPathUnknownKind);
        return {};
    }
}

bool DoesExtensionMatch(const char* path, const char* extension, QvError* error)
{
    if (extension == nullptr) {
        QvErrorSet(error, kQvPathNullOrEmpty);
        return false;
    }
    std::string_view found;
    // A null path fails inside extensionOf with 72; otherwise the match is exact, so "TXT" never
    // matches "txt".
    return extensionOf(path, found, error) && found == extension;
}

bool DoesExtensionMatch(const std::string& path, const std::string& extension, QvError* error)
{
    // A NUL byte would cut the text: such a path has no extension that could match.
    if (path.find('\0') != std::string::npos || extension.find('\0') != std::string::npos) {
        QvErrorSet(error, kQvNoError);
        return false;
    }
    // c_str now holds the whole text, as the check above rules out an embedded NUL.
    return DoesExtensionMatch(path.c_str(), extension.c_str(), error);
}

bool DoesExtensionMatch(const char* path, const char* const* extensions, size_t count, QvError* error)
{
    constexpr size_t kMaximumExtensions = 255;
    constexpr QvError kNullEntry = -6;
    // Both a null list with a non-zero count and a count over 255 are reported with the same -6; a
    // null list with count 0 is accepted and matches nothing.
    if ((extensions == nullptr && count > 0) || count > kMaximumExtensions) {
        QvErrorSet(error, kNullEntry);
        return false;
    }
    // Every entry is checked before the path, so a null entry is reported even when the path has
    // no extension.
    for (size_t index = 0; index < count; ++index) {
        if (extensions[index] == nullptr) {
            QvErrorSet(error, kNullEntry);
            return false;
        }
    }
    std::string_view found;
    if (!extensionOf(path, found, error))
        return false;
    for (size_t index = 0; index < count; ++index) {
        if (found == extensions[index])
            return true;
    }
    return false;
}

bool IsImageFile(const char* path, QvError* error)
{
    return hasExtensionIn(path, kImageExtensions, error);
}

bool IsAudioFile(const char* path, QvError* error)
{
    return hasExtensionIn(path, kAudioExtensions, error);
}

bool IsVideoFile(const char* path, QvError* error)
{
    return hasExtensionIn(path, kVideoExtensions, error);
}

char* EvaluatePath(const char* path, QvError* error, bool force, QvFileSystemType kind)
{
    // A null path gives 51 here, not the 72 that the string forms use.
    if (path == nullptr) {
        QvErrorSet(error, kQvPathNoFreeName);
        return nullptr;
    }
    try {
        QvError code = kQvNoError;
        const std::string found = evaluatePath(path, force, kind, &code);
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return nullptr;
        }
        // A failed copy is also reported as 51.
        return copyText(found, error, kQvPathNoFreeName);
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvPathNoFreeName);
        return nullptr;
    }
}

char* EvaluatePath(const char* path, QvError* error)
{
    // Without force, an existing path is renamed in the form of its own kind.
    return EvaluatePath(path, error, false, kQvFileSystemTypeUnknown);
}

std::string EvaluatePath(const std::string& path, QvError* error)
{
    // A NUL would cut the text for the system calls, so it is reported as 72.
    if (path.find('\0') != std::string::npos) {
        QvErrorSet(error, kQvPathNullOrEmpty);
        return {};
    }
    try {
        QvError code = kQvNoError;
        std::string found = evaluatePath(path, false, kQvFileSystemTypeUnknown, &code);
        // Only 0 and 72 pass through; -1 for a path of another kind and 51 both reach the caller
        // as 51.
        QvErrorSet(error, code == kQvNoError || code == kQvPathNullOrEmpty ? code : kQvPathNoFreeName);
        return code == kQvNoError ? found : std::string();
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvPathNoFreeName);
        return {};
    }
}

std::string EvaluatePath(const std::string& path, QvFileSystemType kind,
                         const std::function<bool(const std::string&)>& taken, QvError* error)
{
    if (path.find('\0') != std::string::npos) {
        QvErrorSet(error, kQvPathNullOrEmpty);
        return {};
    }
    try {
        QvError code = kQvNoError;
        // With force, even a missing path is numbered: "/x/f.txt" with kind -1 gives "/x/f_1.txt"
        // when that is free.
        std::string found = evaluatePath(path, true, kind, &code, &taken);
        // Unlike the two-argument form, the code is passed on unchanged, so -1 can reach the
        // caller.
        QvErrorSet(error, code);
        return code == kQvNoError ? found : std::string();
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvPathNoFreeName);
        return {};
    }
}

std::string QvFreePathOfKind(const std::string& path, QvFileSystemType kind, QvError* error)
{
    if (path.empty() || path.find('\0') != std::string::npos) {
        QvErrorSet(error, kQvPathNullOrEmpty);
        return {};
    }
    try {
        // Unlike evaluatePath, the current occupant is never examined: `kind` alone chooses the
        // form.
        if (!entryExists(path)) {
            QvErrorSet(error, kQvNoError);
            return path;
        }
        // Every kind but 1, including -1 and 2, takes the file form, so a folder named "f.txt"
        // gives "f_1.txt".
        return firstFreeCandidate(path, kind != kQvFileSystemTypeDirectory, error);
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvPathNoFreeName);
        return {};
    }
}

char* FindRelativePath(const char* target, const char* base, QvError* error)
{
    struct stat targetStatus;
    struct stat baseStatus;
    // stat follows links; a missing target or base, or a null argument, gives 135.
    if (target == nullptr || base == nullptr || stat(target, &targetStatus) != 0 || stat(base, &baseStatus) != 0) {
        QvErrorSet(error, kQvPathMissing);
        return nullptr;
    }
    try {
        QvError code = kQvNoError;
        std::string targetPath = QvPathAbsoluteNormalised(target, &code);
        // The base is normalised only when the target succeeded, so the first failure's code is
        // the one reported.
        std::string basePath = code == kQvNoError ? QvPathAbsoluteNormalised(base, &code) : std::string();
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return nullptr;
        }

        // A file base stands for its folder: "/a/b/x.txt" becomes "/a/b/"; a directory base gets a
        // trailing "/" unless it is the root.
        if (!S_ISDIR(baseStatus.st_mode))
            basePath.erase(basePath.rfind('/') + 1);
        else if (basePath != "/")
            basePath += '/';
        if (S_ISDIR(targetStatus.st_mode) && targetPath != "/")
            targetPath += '/';

        // The common beginning, up to and including the last "/" both share.
        size_t same = 0;
        // Example: target "/a/c/f.txt" and base "/a/b/" share "/a/" (same = 3); the last shared
        // "/" is at 2.
        while (same < targetPath.size() && same < basePath.size() && targetPath[same] == basePath[same])
            ++same;
        const size_t lastSlash = targetPath.rfind('/', same == 0 ? 0 : same - 1);
        if (same == 0 || lastSlash == std::string::npos) {
            QvErrorSet(error, kQvPathNoCommonFolder);
            return nullptr;
        }
        // Continuing the example, targetRest is "c/f.txt" and baseRest is "b/".
        const std::string_view targetRest = std::string_view(targetPath).substr(lastSlash + 1);
        const std::string_view baseRest = std::string_view(basePath).substr(lastSlash + 1);

        std::string relative;
        // An empty baseRest means the target lies inside the base folder, giving "./c/f.txt".
        if (baseRest.empty()) {
            relative = "./";
        } else {
            // Each "/" left in the base is one level up: "b/" adds one "../", giving "../c/f.txt".
            for (const char character : baseRest) {
                if (character == '/')
                    relative += "../";
            }
        }
        relative += targetRest;
        if (relative.empty()) {
            QvErrorSet(error, kQvPathEmptyRelativePath);
            return nullptr;
        }
        // A failed copy gives -1.
        return copyText(relative, error, kQvPathUnknownKind);
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvPathUnknownKind);
        return nullptr;
    }
}
