#pragma once
// The program's bundle: on this system the installation prefix, the folder that holds bin/ and
// share/mavrel/. Its information list is <prefix>/share/mavrel/Info.plist (written by the build)
// and its executable <prefix>/bin/<CFBundleExecutable>.
//
// The builders write a NUL-terminated text of at most size - 1 bytes into `out`; when the result
// cannot be made or does not fit they clear `out` (when size > 0) and return false.

#include "foundation/NumVersion.h"
#include "platform/QvPlistValue.h"

#include <cstddef>

// The bundle's executable as an absolute, normalised path.
bool CreateExecutablePathnameFromBundlePathname(const char* bundlePath, char* out, size_t size);
// The bundle's identifier (ASCII only).
bool CreateBundleID_FromBundlePathname(const char* bundlePath, char* out, size_t size);
// The last component of the path, trailing "/" removed; false for a path without one.
bool CreateExecutableBundleNameFromPathname(const char* path, char* out, size_t size);

// The bundle's information dictionary; empty when the bundle path does not exist or the list
// cannot be read as a dictionary.
QvPlistValue CreateInfoPListDictionaryForBundle(const char* bundlePath);
// The bundle's "CFBundleVersion" (at most 15 characters) as a packed version; 0 when absent or
// unreadable.
NumVersion BundleVersion(const char* bundlePath);
