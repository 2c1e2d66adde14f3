// Preloaded into the program by its tests (LD_PRELOAD): flock(2) fails with ENOLCK for every file
// and folder under the path in MAVREL_TEST_FLOCK_FAILS_UNDER, as it does on a network file system
// without its lock service; every other descriptor is locked as usual. With
// MAVREL_TEST_ABSTRACT_NAMES_FAIL set, binding a name in the abstract socket namespace fails with
// EACCES, as a sandbox may have it; with MAVREL_TEST_SOCK_DIAG_FAILS set, the kernel's socket
// diagnostics (a netlink socket of NETLINK_SOCK_DIAG) are refused with EPERM, as a sandbox or a
// kernel without them has it, so nobody can be told who holds an abstract name.

#include <dlfcn.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int flock(int descriptor, int operation)
{
    using Flock = int (*)(int, int);
    static const Flock real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    const char* under = std::getenv("MAVREL_TEST_FLOCK_FAILS_UNDER");
    if (under != nullptr && under[0] == '/') {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
        char path[PATH_MAX];
        const ssize_t length = ::readlink(link, path, sizeof path - 1);
        const size_t prefix = std::strlen(under);
        if (length > 0) {
            path[length] = '\0';
            if (std::strncmp(path, under, prefix) == 0 && (path[prefix] == '\0' || path[prefix] == '/')) {
                errno = ENOLCK;
                return -1;
            }
        }
    }
    return real(descriptor, operation);
}

extern "C" int bind(int descriptor, const struct sockaddr* address, socklen_t length)
{
    using Bind = int (*)(int, const struct sockaddr*, socklen_t);
    static const Bind real = reinterpret_cast<Bind>(dlsym(RTLD_NEXT, "bind"));
    const auto* local = reinterpret_cast<const sockaddr_un*>(address);
    if (std::getenv("MAVREL_TEST_ABSTRACT_NAMES_FAIL") != nullptr && address != nullptr &&
        address->sa_family == AF_UNIX && length > sizeof(sa_family_t) && local->sun_path[0] == '\0') {
        errno = EACCES;
        return -1;
    }
    return real(descriptor, address, length);
}

extern "C" int socket(int domain, int type, int protocol)
{
    using Socket = int (*)(int, int, int);
    static const Socket real = reinterpret_cast<Socket>(dlsym(RTLD_NEXT, "socket"));
    if (std::getenv("MAVREL_TEST_SOCK_DIAG_FAILS") != nullptr && domain == AF_NETLINK &&
        protocol == NETLINK_SOCK_DIAG) {
        errno = EPERM;
        return -1;
    }
    return real(domain, type, protocol);
}
