// The activation socket's addresses, and the asking side of its exchange.

#include "app/ActivationSocket.h"

#include "platform/UserRuntimeFolder.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// The socket address of `address`; false when it does not fit.
bool SocketAddress(const QvActivationAddress& address, sockaddr_un& socket, socklen_t& length)
{
    // An abstract name starts with a zero byte, so its path is copied one byte in. A file path's
    // length counts its ending zero byte, which the cleared structure supplies, while an abstract
    // length counts none. For example, an abstract path of 5 bytes gives offsetof(sun_path) + 1 +
    // 5. The size check leaves that ending byte room.
    socket = {};
    socket.sun_family = AF_UNIX;
    const size_t offset = address.abstract ? 1 : 0;
    if (address.path.empty() || address.path.size() + offset >= sizeof socket.sun_path)
        return false;
    std::memcpy(socket.sun_path + offset, address.path.data(), address.path.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + address.path.size() +
                                    (address.abstract ? 0 : 1));
    return true;
}

int MillisecondsLeft(Clock::time_point deadline)
{
    // Time already past the deadline becomes 0, so poll returns at once instead of waiting forever
    // on a negative value.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until `socket` is ready for `events` or the deadline passes.
bool WaitFor(int socket, short events, Clock::time_point deadline)
{
    // A wait cut short by a signal is retried with the time left recomputed. A timeout or any
    // other error returns false.
    pollfd wanted = {socket, events, 0};
    for (;;) {
        const int ready = ::poll(&wanted, 1, MillisecondsLeft(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

int QvListenOn(const QvActivationAddress& address, std::string& reason)
{
    sockaddr_un socketAddress;
    socklen_t length = 0;
    if (!SocketAddress(address, socketAddress, length)) {
        reason = address.text() + ": the address is too long";
        return -1;
    }
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (server < 0) {
        reason = "no socket for " + address.text() + ": " + std::strerror(errno);
        return -1;
    }
    // A file left at the path would make bind fail with EADDRINUSE, so it is removed first. The
    // socket is non-blocking, so the accept loop ends on EAGAIN, and up to 16 launches can wait in
    // the queue.
    if (!address.abstract)
        ::unlink(address.path.c_str());
    if (::bind(server, reinterpret_cast<const sockaddr*>(&socketAddress), length) != 0 || ::listen(server, 16) != 0) {
        reason = "cannot listen on " + address.text() + ": " + std::strerror(errno);
        ::close(server);
        return -1;
    }
    return server;
}

// The outcome is kUnreached when no connection is made or the peer belongs to another user. It is
// kUnanswered once a peer of this user is connected, and kAnswered only when the bytes read equal
// the answer exactly. Reading stops at a newline, the deadline, end of stream or an error.
QvAskOutcome QvAskToComeForward(const QvActivationAddress& address, Clock::time_point deadline)
{
    sockaddr_un socketAddress;
    socklen_t length = 0;
    if (!SocketAddress(address, socketAddress, length))
        return QvAskOutcome::kUnreached;
    const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (connection < 0)
        return QvAskOutcome::kUnreached;
    QvAskOutcome outcome = QvAskOutcome::kUnreached;
    // A full backlog answers EAGAIN at once: that holder cannot take the launch now.
    if (::connect(connection, reinterpret_cast<const sockaddr*>(&socketAddress), length) == 0 &&
        QvPeerUid(connection) == static_cast<long>(::geteuid())) {
        outcome = QvAskOutcome::kUnanswered;
        const size_t requestLength = std::strlen(kQvReopenRequest);
        if (::send(connection, kQvReopenRequest, requestLength, MSG_NOSIGNAL) == static_cast<ssize_t>(requestLength)) {
            std::string answer;
            char buffer[16];
            while (answer.find('\n') == std::string::npos && WaitFor(connection, POLLIN, deadline)) {
                // An EAGAIN after poll reported data, or an EINTR, only goes round to wait again.
                const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
                if (count > 0)
                    answer.append(buffer, static_cast<size_t>(count));
                else if (count == 0 || (errno != EINTR && errno != EAGAIN))
                    break;
            }
            if (answer == kQvReopenAnswer)
                outcome = QvAskOutcome::kAnswered;
        }
    }
    ::close(connection);
    return outcome;
}
