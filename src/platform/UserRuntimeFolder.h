#pragma once
// A folder that only this user may enter, for what the program keeps beside its data folder while
// it runs: the socket by which a later launch finds it, and lock files where the data folder's file
// system cannot lock. It is found from the user's id alone, never from the environment, so every
// launch of the user meets there: one from a desktop, a login shell, ssh or cron alike.

#include <cstddef>
#include <string>

// "/run/user/<uid>" when it is a folder of this user that nobody else may enter and
// "<folder>/<name of nameLength bytes>" stays within `pathLimit` bytes; else "/tmp/mavrel-<uid>",
// made with mode 0700 and used only while it is such a folder. "" when neither will do, with the
// reasons for both. MAVREL_TEST_RUNTIME_ROOT, when set, stands for "/" in both paths: the tests give
// each run its own.
std::string QvUserRuntimeFolder(size_t nameLength, size_t pathLimit, std::string* reason);
