#pragma once
// A folder that only this user may enter, for what the program keeps beside its data folder while
// it runs: the socket by which a later launch finds it, and lock files where the data folder's file
// system cannot lock.

#include <cstddef>
#include <string>

// $XDG_RUNTIME_DIR when it is such a folder and "<folder>/<name of nameLength bytes>" stays within
// `pathLimit` bytes; else "mavrel-<uid>" in the temporary folder ($TMPDIR, else /tmp; /tmp itself
// when that path would be too long), made with mode 0700 and used only while this user owns it and
// nobody else may enter it. "" when neither will do, with the reasons for both.
std::string QvUserRuntimeFolder(size_t nameLength, size_t pathLimit, std::string* reason);
