#pragma once
// Our stand-in for security-scoped bookmarks: a small serialised property-list dictionary that
// names a file or folder by its canonical path and its identity (device, inode, its birth time and
// the file system's UUID where these are known). A bookmark resolves only while that same object
// is at that path (a record without a birth time, as older ones are, compares device and inode):
// a card plugged in again under another device number still resolves (same UUID and inode);
// another card mounted at the same folder does not. Moved objects are not searched for.

#include "platform/QvPlistValue.h"

#include <string>

enum class QvBookmarkResolution
{
    kResolved,
    kStale,        // something else is at the path now
    kUnresolvable, // nothing is at the path, or the data is not a bookmark of ours
};

// The bookmark data of an existing path; false when the path does not exist (or memory runs
// out). `canonical` (may be null) receives the realpath form that is stored.
bool QvBookmarkRecordCreate(const std::string& path, QvPlistData& data, std::string* canonical);

// Resolves bookmark data; `path` (may be null) receives the stored canonical path whenever the
// data could be decoded. Data of any other form is unresolvable, never a crash.
QvBookmarkResolution QvBookmarkRecordResolve(const QvPlistData& data, std::string* path);

// True when the process may use the object as a destination: read, write and (for a folder)
// search access.
bool QvBookmarkAccessAllowed(const std::string& path);

// The UUID of the file system that holds the canonical path, from its block device (see
// platform/VolumeDescription.h); "" when it has none or the device cannot be probed.
std::string QvFileSystemUUIDForPath(const std::string& canonicalPath);
