#pragma once
// The paths a job's own items are to take at their destinations, each as its task was given it when
// the task was made. An automatic name, found for a copy whose own name is taken, passes over every
// one of them: where another program takes "K5.DAT", the card's "K5.DAT" never goes to "K5_1.DAT",
// the name the card's own "K5_1.DAT" is to take, whichever of the two is named first. Safe from any
// thread; a look-up is one probe of a hash set, so cards of tens of thousands of files cost nothing.

#include <mutex>
#include <string>
#include <unordered_set>

class PlannedCopyNames
{
public:
    void add(const std::string& path);
    // The path is one that an item of the job is to take.
    bool planned(const std::string& path) const;

private:
    mutable std::mutex fMutex;
    std::unordered_set<std::string> fPaths;
};
