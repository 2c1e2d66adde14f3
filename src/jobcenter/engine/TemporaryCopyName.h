#pragma once
// The name a copy is written under until it is whole: hidden, in the copy's own folder, carrying
// the job's UUID, so a leftover of a failed or killed copy never passes for a clip and tells which
// job made it: "<folder>/.<name>.<job UUID>.partial".

#include <string>

// The temporary path for the copy's final path; `attempt` above 0 adds "-<attempt>" after the UUID
// (for a name already taken). A long name is cut at a character boundary so that the whole name
// stays within the 255 bytes a file name may have.
std::string QvTemporaryCopyPath(const std::string& finalPath, const std::string& jobUUID, int attempt = 0);
