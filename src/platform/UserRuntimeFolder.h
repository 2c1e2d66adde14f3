#pragma once
// The places where a user's programs meet while they run: the socket by which a later launch finds
// the running program, and lock files where the data folder's file system cannot lock. They are
// found from the user's id alone, never from the environment or the login session, so every launch
// of the user meets there whatever sessions exist, appear or end: one from a desktop, a login
// shell, ssh, cron or a service alike. ("/run/user/<uid>" is never used: it comes with the user's
// first session and goes with the last.)
//
// In order: the program's own private folder "/tmp/mavrel-<uid>", and, where it cannot be used
// (another user's, a link, not a folder, a mode that cannot be mended), Linux's abstract socket
// namespace, where the user's name is checked by the peer's credentials (QvPeerUid). Lock files have
// a second private folder, "/dev/shm/mavrel-<uid>": abstract names belong to one network namespace,
// and where the first folder cannot be used the second still keeps a launch in another namespace
// (a sandbox's) from the lock; the shared-memory file system is on every Linux machine and locks.
//
// Tests give places of their own: where a loaded library defines the C function
// `const char* mavrel_test_runtime_root()` (only the tests' do) and it answers an absolute path, that
// path stands for "/" in the folder's path and keys the abstract names, so each test run has places
// of its own and none reaches the machine's. The shipped program defines none.

#include <sys/types.h>

#include <cstddef>
#include <string>

// "/tmp/mavrel-<uid>", made with mode 0700 and used only while it is a folder (not a link) of this
// user that nobody else may enter; a mode left open on the user's own folder is mended to 0700 (said
// in `mended`). "" when it cannot be used or "<folder>/<name of nameLength bytes>" would exceed
// `pathLimit` bytes, with the reason.
std::string QvUserRuntimeFolder(size_t nameLength, size_t pathLimit, std::string* reason,
                                std::string* mended = nullptr);

// "/dev/shm/mavrel-<uid>", made, checked and mended as QvUserRuntimeFolder.
std::string QvUserSharedMemoryFolder(size_t nameLength, size_t pathLimit, std::string* reason,
                                     std::string* mended = nullptr);

// A name of this user in the abstract socket namespace: "mavrel-<uid>-<what>", keyed by the test
// root when one is given.
std::string QvUserAbstractName(const std::string& what);

// The user id of the process at the other end of a connected local socket; -1 when unknown.
long QvPeerUid(int descriptor);
