#pragma once
// Where a job copies on a destination taken from a preset: the preset's offload folder name
// (already one safe file-name component) directly inside the destination, or the destination
// itself when the name is empty.
//
// When something already exists there, a name holding "_" loses its last "_" and what follows
// ("A001_2024" gives "A001") and the first free "<name>_N" (N from 1) is taken; a name without "_"
// takes the first free "<name>_N" whole. Only the name is ever cut, never the destination, so the
// folder always lies directly inside the destination.

#include "foundation/QvError.h"

#include <string>

// The folder's path; "" with the code of the free-name search (51 when every number is taken).
std::string QvOffloadFolderPath(const std::string& destination, const std::string& name, QvError* error);
