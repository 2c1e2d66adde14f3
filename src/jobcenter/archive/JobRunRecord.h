#pragma once
// The record a job writes of itself into its archive folder before its first copy, "Run.plist": its
// UUID and job ID, its sources and destinations, the folder it copies into on each destination and
// the card folders it made there. Its copies lie under hidden names carrying its UUID until they
// are verified, and until the job archives itself this record is the only place that names them.
// A run that reaches its end removes the record (the job told what it left then, and its archive
// keeps the rest); one found at a start is a job that was stopped (killed, crashed, the power cut)
// and whose hidden copies must be told (StoppedJobs).

#include "foundation/QvError.h"

#include <optional>
#include <string>
#include <vector>

constexpr const char* kQvJobRunRecordName = "Run.plist";

struct QvJobRunRecord
{
    std::string uuid;
    std::string jobID;
    std::vector<std::string> sources;
    std::vector<std::string> destinations;   // as the user gave them
    std::vector<std::string> offloadFolders; // where the copies go, one per destination
    std::vector<std::string> cardFolders;    // each a folder the job gave a source's top folder, in an offload folder
    bool copiesWhole = false;                // the copy phase ended with every copy written whole
};

// Writes the record into the job's archive folder: a temporary file synced and renamed, the folder
// synced, and its parents (the jobs folder, the archive folder) so the folder's own name is on the
// medium too. 0, or the write's code (the folder's sync failing counts as failing).
QvError QvWriteJobRunRecord(const std::string& archiveFolder, const QvJobRunRecord& record);

// Whether the folder holds a record.
bool QvHasJobRunRecord(const std::string& archiveFolder);

// The folder's record; none, with the reason, when it is missing, cannot be read, or is not one a
// job wrote: its UUID must be a UUID and the folder's name, and each card folder must lie directly
// in one of its offload folders, so a damaged or edited record never sends a removal elsewhere.
std::optional<QvJobRunRecord> QvReadJobRunRecord(const std::string& archiveFolder, std::string* problem);

// Removes the record and syncs the folder; 0 when it is gone (or was never there), else the errno.
int QvRemoveJobRunRecord(const std::string& archiveFolder);
