#pragma once
// Who holds a name in Linux's abstract socket namespace. Anyone may bind any name there, so a name
// of this user's found bound may be another user's: the kernel's socket diagnostics (netlink
// sock_diag) tell the bound socket's owner.

#include <sys/types.h>

#include <string>

struct QvNameHolder
{
    enum class Kind
    {
        kNobody,  // the name is not bound (any more)
        kUser,    // bound by a socket of `uid`
        kUnknown, // bound, or perhaps bound, and the kernel cannot tell by whom (why: `failure`)
    };
    Kind kind = Kind::kUnknown;
    uid_t uid = 0;
    ino_t inode = 0; // the bound socket's, where the kernel tells it
    std::string failure;
};

// The holder of `name` (without its leading NUL).
QvNameHolder QvAbstractNameHolder(const std::string& name);

// "@<name> is held by …" in words: another user ("another user, uid 1001 (ana)"), the processes of
// this user that hold the socket ("process 4242 (python3) of this user"), or that the kernel cannot
// tell by whom, and why.
std::string QvNameHeldWords(const std::string& name, const QvNameHolder& holder);

// "uid 1001 (ana)", or "uid 1001" where the user has no name here.
std::string QvUserWords(uid_t uid);
