#pragma once
// Where programs keep their data, after the XDG base directories, and the system version installed
// on a volume.
//
// The builders write a NUL-terminated path into `out` (`size` bytes in all) and return 0, or clear
// `out` and return -50 when the path cannot be made or does not fit (a null name or buffer too).

#include <cstddef>
#include <cstdint>

constexpr int16_t kQvFolderNoError = 0;
constexpr int16_t kQvFolderNotFound = -43;
constexpr int16_t kQvFolderDoesNotFit = -50;

// The system-wide data folder: the first folder of XDG_DATA_DIRS (/usr/local/share by default),
// "/" and the name.
int16_t CreateApplicationSupportFolderPathname(const char* name, char* out, size_t size);
// The real user's home folder from the user database, followed by "/.local"; -50 also when the
// user is unknown.
int16_t CreateUserLibraryPathname(char* out, size_t size);
// XDG_DATA_HOME (by default the real user's ".local/share"), "/" and the name.
int16_t CreateUserApplicationSupportFolderPathname(const char* name, char* out, size_t size);
// The volume path (a trailing "/" removed; null is ""), "/.local/share/" and the name.
int16_t CreateApplicationSupportFolderPathnameForVolume(const char* volume, const char* name, char* out, size_t size);
// There are no such folders here: *path becomes null and the result is -43.
int16_t CreateThirdPartyExtensionsPathnameForVolume(const char* volume, char** path, bool temporary);

// The version and build texts of the system installed on the volume (null: the running system's
// root), from its os-release file (etc/os-release, else usr/lib/os-release): VERSION_ID, with ".0"
// appended when it has no ".", and BUILD_ID (empty when absent). A text that does not fit its
// buffer, an empty volume text or no file leave the output empty.
void SystemVersionAndBuildNumber(const char* volume, char* version, size_t versionSize, char* build, size_t buildSize);
