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
    std::string failure;
};

// The holder of `name` (without its leading NUL).
QvNameHolder QvAbstractNameHolder(const std::string& name);

// "uid 1001 (ana)", or "uid 1001" where the user has no name here.
std::string QvUserWords(uid_t uid);
