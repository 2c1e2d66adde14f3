#pragma once
// Another program holding a folder: a child process that opens the folder and holds a shared flock
// on it (as a program reading the folder may) until it is released. The child is forked when the
// holder is made and is told the folder later, so a test can have a folder held at any moment (from
// a file layer's hook, say); the child only reads, opens, locks and writes in between.

#include <sys/types.h>

#include <string>

namespace mavrel::test {

class FolderLockHolder
{
public:
    FolderLockHolder();
    // Releases the folder and reaps the child.
    ~FolderLockHolder();
    FolderLockHolder(const FolderLockHolder&) = delete;
    FolderLockHolder& operator=(const FolderLockHolder&) = delete;

    // Has the child open the folder and take its shared lock; returns once it holds it: 0, or the
    // errno of the child's open or lock (-1 when the child cannot be reached). Once per holder.
    int hold(const std::string& folder);
    // The child lets go of the folder and ends; safe to call more than once.
    void release();

private:
    pid_t fChild = -1;
    int fRequest = -1; // the parent's end: the folder's path; closing it releases the folder
    int fAnswer = -1;  // the parent's end: one byte, the errno of the hold (0 held)
};

} // namespace mavrel::test
