#pragma once
// Where the program finds its read-only resources: "../share/mavrel" next to the folder of the
// running executable (the build tree and an installed tree share this layout).

#include <string>

// Absolute path of the folder holding the running executable ("" when it cannot be read).
std::string QvPlatformExecutableFolder();

// Absolute path of the resources folder ("" when the executable's folder cannot be read).
std::string QvPlatformResourcesFolder();
