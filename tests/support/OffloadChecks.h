#pragma once
// Checks of a finished offload against independent tools: the archive's property lists read
// through plistutil, copies compared with cmp, checksums with the reference tools, and the rule
// that matters most on a set: nothing claims verified that was not. Every check gives a problem
// text ("" when all is well), so a mount test's helper process can report it.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mavrel::test {

// One task as Task.plist stores it.
struct ArchivedTask
{
    std::string source;
    std::vector<std::string> destinations;
    std::vector<std::string> destinationChecksums; // "" where none was computed
    std::string sourceChecksum;                    // "" when none was computed
    int32_t subTaskState = 0;
    int32_t error = 0;
    int32_t checksumType = 0;
    bool verifyEnded = false; // "kVerifyEndTimeKey" present
    // Each copy's own stage and error; empty when the record has none.
    std::vector<int64_t> copyStates;
    std::vector<int64_t> copyErrors;
};

// The shell-quoted text.
std::string ShellQuoted(const std::string& text);
// The name of the drive a folder lies on, as findmnt gives it: the file system's label, else the
// last component of its mount point; "" for a folder on the system disk.
std::string DriveName(const std::string& folder);
// How the window's words name the drive of a folder: by that name, or by the folder's path where the
// drive has none.
std::string DriveWords(const std::string& folder);
// "<name> (<folder>)", or the folder's path alone where its drive has no name.
std::string DriveAndFolderWords(const std::string& folder);

// Reads Task.plist: plistutil must convert it (binary form), and the converted file must read back
// as task frames. Problems go to `problem`.
std::vector<ArchivedTask> ReadArchivedTasks(const std::string& taskPlist, std::string* problem);

// plistutil converts the file, and the converted form reads back as a packet.
std::string CheckPlistReadsBackAsPacket(const std::string& path);

// The reference tool's digest of the file for the checksum type (0 xxHash-64, 1 MD5, 2 SHA-1,
// 3 SHA-256, 4 SHA-512); "" when the tool fails.
std::string ReferenceChecksum(int32_t type, const std::string& path);

// The copies a checksum list names, each with its checksum, in the list's order: lines of
// "<checksum> TAB <path>" or, in xxHash-64 lists, "<checksum>  <path>"; an escaped line (a leading
// backslash) gives the name as md5sum -c reads it.
std::vector<std::pair<std::string, std::string>> ChecksumListEntries(const std::string& text);

// Every report under the folders (TXT "Status: Verified" after a "Destination:", checksum-list
// lines, MHL hash blocks, "Verified" labels in PDFs) is matched against the tasks: each claimed copy
// must belong to a task whose verification ran for that copy and stored the source's checksum (and
// whose record, where it keeps each copy's outcome, shows that copy verified without error), and
// must be cmp-equal to its source (or to `savedSources[source]` when the source is gone); a claimed
// folder must exist. MHLs inside an archive name files relative to a destination and are skipped.
struct ClaimCheck
{
    size_t claims = 0;    // copies claimed verified
    std::string problems; // "" when every claim holds
};
ClaimCheck CheckNothingClaimsVerified(const std::vector<ArchivedTask>& tasks, const std::vector<std::string>& folders,
                                      const std::map<std::string, std::string>& savedSources = {});

// Regular files below the folder (by `find`), as relative paths with their sizes.
std::map<std::string, uint64_t> FilesBelow(const std::string& folder);

} // namespace mavrel::test
