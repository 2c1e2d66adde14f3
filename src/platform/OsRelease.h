#pragma once
// The operating system's identification from os-release(5): KEY=value lines with shell-style
// quoting, read from /etc/os-release or, when that is missing, /usr/lib/os-release.

#include <map>
#include <string>

// The fields of an os-release file (key to unquoted value); empty when the file cannot be read.
// Comments, blank lines and lines that are no assignment are skipped; a later key wins.
std::map<std::string, std::string> QvPlatformReadOsReleaseFile(const std::string& path);

// The running system's fields.
std::map<std::string, std::string> QvPlatformReadOsRelease();
