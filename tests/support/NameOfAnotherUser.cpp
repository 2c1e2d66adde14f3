// A child of another user, or this process, holding an abstract socket name.

#include "support/NameOfAnotherUser.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace mavrel::test {

NameOfAnotherUser::NameOfAnotherUser(const std::string& name, uid_t uid)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The name needs a leading NUL in sun_path as well as its own bytes. An empty or overlong name
    // leaves fChild -1 and held() false.
    if (name.empty() || name.size() + 1 > sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // The address length covers only the family, the NUL and the name, because an abstract name is
    // delimited by its length and not by a terminator. For the name "x" it is offsetof(sun_path) +
    // 2.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    int ready[2];
    int keepAlive[2];
    // `ready` carries the child's one-byte result, and `keepAlive` keeps the child waiting while
    // the parent holds its write end.
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return;
    if (::pipe2(keepAlive, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    fChild = ::fork();
    if (fChild == 0) {
        // Only calls that are safe after a fork of a process with threads.
        ::close(ready[0]);
        ::close(keepAlive[1]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        char told = 0;
        // Groups are dropped and the gid is set before the uid, because once the uid is no longer
        // root those calls are refused. Without root any step fails and `told` stays 0.
        if (::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0) {
            const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (socket >= 0 && ::bind(socket, reinterpret_cast<const sockaddr*>(&address), length) == 0)
                told = 1;
        }
        (void)!::write(ready[1], &told, 1);
        char ignored;
        // The bound socket stays open while the child waits here, which keeps the name taken. The
        // read ends at EOF when the parent closes fKeepAlive, or the child is killed when the
        // parent dies.
        while (::read(keepAlive[0], &ignored, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(keepAlive[0]);
    fKeepAlive = keepAlive[1];
    char told = 0;
    ssize_t count;
    // If the fork failed or the child ended without writing, the write end is closed everywhere,
    // so the read returns 0 and fHeld stays false.
    while ((count = ::read(ready[0], &told, 1)) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    fHeld = fChild > 0 && count == 1 && told == 1;
}

NameOfAnotherUser::~NameOfAnotherUser()
{
    // Closing the write end gives the child EOF, so it exits and waitpid reaps it.
    if (fKeepAlive >= 0)
        ::close(fKeepAlive);
    if (fChild > 0) {
        int status = 0;
        while (::waitpid(fChild, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// Unlike the constructor, an empty name is not refused here. On success the caller owns the
// returned descriptor. When socket() fails, its -1 is returned as is.
int BindAbstractName(const std::string& name)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (socket >= 0 && ::bind(socket, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

uid_t NobodyUid()
{
    const passwd* nobody = ::getpwnam("nobody");
    return nobody != nullptr ? nobody->pw_uid : 65534;
}

} // namespace mavrel::test
