#pragma once
// Path texts: absolute normalised forms, name parts, file kinds by extension, free names for
// naming conflicts and relative paths. Paths are byte strings (not necessarily UTF-8) and are
// never cut: there is no length limit but the kernel's.
//
// A char* result is a malloc'ed block the caller frees with free(). Codes: foundation/QvPathCodes.h.

#include "foundation/QvPathCodes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The kind of a path (QvFileSystemGetType): -1 unknown, 0 regular file, 1 directory, 2 a directory
// on a mounted volume other than the start-up volume.
typedef int32_t QvFileSystemType;
constexpr QvFileSystemType kQvFileSystemTypeUnknown = -1;
constexpr QvFileSystemType kQvFileSystemTypeFile = 0;
constexpr QvFileSystemType kQvFileSystemTypeDirectory = 1;
constexpr QvFileSystemType kQvFileSystemTypeVolume = 2;

// ---- Absolute forms ----

// The path made absolute (joined to the working folder) and lexically normalised: no ".", ".." or
// doubled "/", no trailing "/" but for "/" itself; links are not resolved. "" with -22 for an
// empty path, one holding a NUL byte, or an unknown working folder; -1 when memory runs out.
std::string QvPathAbsoluteNormalised(std::string_view path, QvError* error);

// The absolute file-system form of the path (as above), malloc'ed.
char* CreateFileSystemRepresentationPath(const char* path, QvError* error);

// The file URL of a path, which here is its absolute form; "" with -22 when none results.
// Directories and files have the same form.
std::string CreateURL(const char* path, bool isDirectory, QvError* error);
std::string CreateURL(const std::string& path, bool isDirectory, QvError* error);

// ---- Name parts (of the last component: the text after the last "/") ----

// The text after the last "/" (all of it without one); "" for a path ending in "/".
std::string_view QvPathLastComponent(std::string_view path);
// The text after the last "." of the last component; "" when it has none.
std::string_view QvPathExtension(std::string_view path);
// The folder the path is in: "/" for an item at the top, "." for a plain name (and for ""); "/" at
// the end is ignored, so "/a/b/" is in "/a".
std::string QvPathParentFolder(std::string_view path);

// The text after the last "." of the last component ("" when there is none); -2 for an empty
// component, 72 for a null path.
char* CopyFileExtension(const char* path, QvError* error);
// The last component cut at its last "." (".profile" gives ""); -2 for an empty component.
char* CopyBasename(const char* path, QvError* error);
// The last component cut at its last "." unless that is its first character (".profile" stays);
// -1 for an empty component, 72 for a null path.
std::string BasenameWithoutExtension(const char* path, QvError* error);

// The extension equals the text exactly (case included); false when the component has no ".".
bool DoesExtensionMatch(const char* path, const char* extension, QvError* error);
bool DoesExtensionMatch(const std::string& path, const std::string& extension, QvError* error);
// The extension equals one of `count` (at most 255) texts; -6 for a null entry or list.
bool DoesExtensionMatch(const char* path, const char* const* extensions, size_t count, QvError* error);

// File kinds by extension, compared exactly: "png", "jpeg", "tiff", "gif"; "wav", "mp3", "aac",
// "aiff"; "mov", "MOV", "mp4", "MP4", "braw", "R3D", "r3d", "ari", "arx", "mxf", "CRM", "RMF".
bool IsImageFile(const char* path, QvError* error);
bool IsAudioFile(const char* path, QvError* error);
bool IsVideoFile(const char* path, QvError* error);

// ---- Free names ----

// A path where nothing exists yet. Without `force`, a path where nothing exists is returned as
// it is. Otherwise n = 1 ... 9999 is tried: for a regular file (or with `force` and `kind` -1)
// "<folder>/<stem>_<n><.extension>", for a directory (or with `force` and `kind` 1) "<path>_<n>";
// the first candidate where nothing exists (not even a dangling link) is returned with 0. Null
// with 51 when every candidate is taken, for a null path or when memory runs out; 72 for an empty
// path; -1 for another kind of path (a FIFO, a device node, a dangling link).
char* EvaluatePath(const char* path, QvError* error, bool force, QvFileSystemType kind);
char* EvaluatePath(const char* path, QvError* error);
// The same as a string ("" on failure: 51 when no path results, 72 for a path holding a NUL byte).
std::string EvaluatePath(const std::string& path, QvError* error);
// With `force` and `kind`, passing over the candidates for which `taken` answers true as well as
// those where something exists (names given out but not made yet). "" with the code on failure.
std::string EvaluatePath(const std::string& path, QvFileSystemType kind,
                         const std::function<bool(const std::string&)>& taken, QvError* error);

// The path itself where nothing exists; otherwise the first free numbered name in the form of
// `kind`, whatever holds the name now: for a directory "<path>_<n>", for anything else
// "<folder>/<stem>_<n><.extension>", so a file whose name a folder took keeps its extension. "" with
// 51 when every candidate is taken or memory runs out, 72 for an empty path or one holding a NUL byte.
std::string QvFreePathOfKind(const std::string& path, QvFileSystemType kind, QvError* error);

// ---- Relative paths ----

// The path of `target` relative to the folder of `base` ("./c/f.txt", "../c/f.txt"). Both must
// exist (135); a base that is not a directory stands for its parent folder; a directory target
// keeps a trailing "/". Both are compared in their absolute normalised forms. 58 without a common
// folder, 192 for an empty result, -1 when memory runs out.
char* FindRelativePath(const char* target, const char* base, QvError* error);
