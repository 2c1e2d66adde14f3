#pragma once
// Where the program keeps its data, one rule for the program and the headless object:
// "$XDG_DATA_HOME/Mavrel", or "$HOME/.local/share/Mavrel" when XDG_DATA_HOME is unset, empty or
// relative. A file-system path, never a URL text.

#include "foundation/QvError.h"

#include <string>

constexpr QvError kQvArchiveFolderNoDataFolder = 28;
constexpr QvError kQvArchiveFolderNotMade = 170;

// The data folder's path by the rule above, read anew from the environment; "" when neither
// variable holds an absolute path. Nothing is made.
std::string QvDataFolderPath();

// Makes the folder and any missing parent with the mode (existing ones are left as they are);
// true when it is a directory afterwards.
bool QvMakeFolders(const std::string& path, unsigned mode);

// "<data folder>/Archives", made (mode 0755) when missing: "" with 28 for an empty data folder,
// "" with 170 when it cannot be made.
std::string QvMakeArchiveFolder(const std::string& dataFolder, QvError* error);
