#pragma once
// The destination folders of one copy run that take their source folders' modification times once
// the run has made every copy in them. Every copy named in a folder changes the folder's time, so a
// time given after each copy lasts only until the next one: given once at the end, it is given for
// good, and a folder of a thousand copies is not given its time a thousand times over.
// Safe from any thread.

#include <mutex>
#include <string>
#include <unordered_map>

class CopyFolderSyncs;
class JobTask;

class CopyFolderTimes
{
public:
    // The destination folder is to take the source folder's times; the first task to note a folder
    // gives them (and logs what fails).
    void add(JobTask* task, const std::string& source, const std::string& destination);
    // Gives every folder noted so far its times, once, notes it in `synced` (its changed times are
    // to reach the medium too), and forgets them. Called when no copy is being made any more.
    void apply(CopyFolderSyncs& synced);

private:
    struct Folder
    {
        JobTask* task = nullptr;
        std::string source;
    };
    std::mutex fMutex;
    std::unordered_map<std::string, Folder> fFolders; // by destination folder
};
