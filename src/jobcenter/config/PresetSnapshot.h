#pragma once
// A frozen copy of a destination preset, taken when a job is made: editing, switching off or
// deleting the preset afterwards never changes a job that exists.

#include <ctime>
#include <string>

struct PresetSnapshot
{
    std::string uuid;
    std::string name;
    std::string offloadFolderPattern; // e.g. "<JOB ID>_<YEAR>-<MONTH>-<DAY>"
    bool activated = false;

    // The pattern with the first "<JOB ID>" replaced by the job ID (when one is given) and the
    // first "<MONTH>", "<DAY>" and "<YEAR>" by the local date of `now` ("%02d", "%02d", "%d"). Only
    // tokens of the pattern are replaced, never text that a replacement brought in. The result is
    // returned as it is; making it a safe path component is the caller's business.
    std::string offloadFolderName(const char* jobID, time_t now) const;
};
