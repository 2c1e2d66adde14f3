#pragma once
// The jobs that stopped before they ended (the program killed or crashed, the computer stopped),
// found when the archive list loads by the record each left in its archive folder (JobRunRecord).
// Their copies not yet verified lie whole under hidden names carrying their UUID, and nothing else
// names them: each is told to the user, with the folders, counts and sizes, and the user may remove
// them. A record stays until the user has answered: declined, it is told again at the next start.
// Safe from any thread; the list's lock is never held while the user is asked.

#include "foundation/ShellServices.h"
#include "jobcenter/archive/JobRunRecord.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// The question that tells a stopped job's hidden copies; "yes" removes them.
constexpr QvAlertType kQvQuestionRemoveStoppedJobCopies = 210;

class StoppedJobs
{
public:
    // The archive folder holds a record and no running job holds the folder: the job stopped, and is
    // kept to be told. False, with a log line, when the record cannot be read.
    bool add(const std::string& archiveFolder);
    size_t count() const;

    // Tells each stopped job, on the calling thread, which may wait for the user's answers. Where
    // its destinations hold hidden copies of it: a log line per folder, then the question; "yes"
    // removes those copies (and nothing else), then the record and a half-made archive folder; "no"
    // keeps all of it, to be told at the next start. A job whose destinations hold none of its
    // copies is logged; its record goes once every folder it copied into is there to be searched
    // (a drive not connected may still hold them).
    void tell();

    // For a destination refused for room: a sentence per folder on the same file system as `path`
    // that holds hidden copies of a stopped job, counted now ("16.07 MB of whole copies of the
    // earlier stopped job "Day 1" lie hidden in '/media/X/CARD' (files: 5)."), each after a blank;
    // "" when there are none.
    std::string copiesOnFileSystemOf(const std::string& path) const;

private:
    struct Stopped
    {
        QvJobRunRecord record;
        std::string archiveFolder;
    };
    std::vector<Stopped> snapshot() const;
    void forget(const std::string& uuid);
    // Removes the job's hidden copies, then its record (and its archive folder when it is half-made);
    // false when a copy stays, and the record with it.
    static bool removeWhatItLeft(const Stopped& job);

    mutable std::mutex fMutex;
    std::vector<Stopped> fJobs;
};
