#pragma once
// The name a copy is written under until it is whole: hidden, in the copy's own folder, carrying
// the job's UUID, so a leftover of a failed or killed copy never passes for a clip and tells which
// job made it: ".<name>.<job UUID>.partial" beside the final name.

#include <string>
#include <string_view>

// The temporary name for the copy's final name; `attempt` above 0 adds "-<attempt>" after the UUID
// (for a name already taken). A long name is cut at a character boundary so that the whole name
// stays within the 255 bytes a file name may have.
std::string QvTemporaryCopyName(std::string_view finalName, const std::string& jobUUID, int attempt = 0);

// True when `name` (a bare file name) has the form QvTemporaryCopyName gives for the job: "." and a
// name, ".<job UUID>", "-<attempt>" or nothing, ".partial". The UUID is compared exactly.
bool QvIsTemporaryCopyNameOf(std::string_view name, std::string_view jobUUID);
