#pragma once
// A name in the abstract socket namespace held by a process of another user: a child that drops to
// that user (root only) and binds the name, as any local user may bind any name there; or by this
// process.

#include <sys/types.h>

#include <string>

namespace mavrel::test {

class NameOfAnotherUser
{
public:
    // Binds `name` (without its leading NUL) in a child of user `uid`; held() tells whether it did.
    NameOfAnotherUser(const std::string& name, uid_t uid);
    // Ends the child: the kernel lets the name go.
    ~NameOfAnotherUser();
    NameOfAnotherUser(const NameOfAnotherUser&) = delete;
    NameOfAnotherUser& operator=(const NameOfAnotherUser&) = delete;

    bool held() const { return fHeld; }

private:
    pid_t fChild = -1;
    int fKeepAlive = -1; // the child ends when this pipe's end is closed
    bool fHeld = false;
};

// A socket of this process bound to `name` (without its leading NUL) in the abstract socket
// namespace; -1 when it cannot be.
int BindAbstractName(const std::string& name);

// The user id of "nobody", the other user of these tests (65534 where it has no entry).
uid_t NobodyUid();

} // namespace mavrel::test
