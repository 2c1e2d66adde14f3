// A socket at a bus address that takes connections and never answers as a bus.

#include "support/SilentBus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace mavrel::test {

SilentBus::SilentBus(Behaviour behaviour) : fBehaviour(behaviour)
{
    // The socket sits in the object's own temporary folder, so each bus gets a fresh path.
    const std::string path = fFolder / "bus";
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path plus its terminating NUL. A path that is too long leaves the bus
    // not listening and its address empty.
    if (path.size() >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return;
    // On any failure the listener is closed and fListener stays -1, so listening() reports false.
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 || ::pipe2(fStop, O_CLOEXEC) != 0) {
        ::close(listener);
        return;
    }
    fListener = listener;
    fAddress = "unix:path=" + path;
    // kNeverAccepts starts no thread. Connections then wait in the listen queue of 64 and
    // connections() stays 0.
    if (fBehaviour != Behaviour::kNeverAccepts)
        fThread = std::thread([this] { serve(); });
}

SilentBus::~SilentBus()
{
    if (fThread.joinable()) {
        // One byte on the stop pipe wakes poll, and serve breaks out of its loop, so join returns.
        [[maybe_unused]] const ssize_t written = ::write(fStop[1], "x", 1);
        fThread.join();
    }
    for (const int descriptor : {fListener, fStop[0], fStop[1]})
        if (descriptor >= 0)
            ::close(descriptor);
}

void SilentBus::serve()
{
    // Every connection stays open (and unanswered past its authentication) until the end.
    std::vector<int> clients;
    std::vector<std::string> received;
    for (;;) {
        // The poll entries are rebuilt every round: [0] is the stop pipe, [1] is the listener, and
        // client i sits at [i + 2].
        std::vector<pollfd> entries = {{fStop[0], POLLIN, 0}, {fListener, POLLIN, 0}};
        for (const int client : clients)
            entries.push_back({client, POLLIN, 0});
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (::poll(entries.data(), entries.size(), -1) < 0)
            continue;
        if (entries[0].revents != 0)
            break;
        // This count is taken before accepting, so a client accepted in this round has no poll
        // entry yet and is not read until the next round.
        const size_t polled = clients.size();
        if (entries[1].revents & POLLIN) {
            const int client = ::accept4(fListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                ++fConnections;
                clients.push_back(client);
                received.emplace_back();
            }
        }
        for (size_t index = 0; index < polled; ++index) {
            if ((entries[index + 2].revents & (POLLIN | POLLHUP)) == 0)
                continue;
            char chunk[512];
            const ssize_t count = ::read(clients[index], chunk, sizeof chunk);
            // End of file or a read error closes the client and marks it -1. Removal waits until
            // after the loop so that indexes stay aligned with the entries.
            if (count <= 0) {
                ::close(clients[index]);
                clients[index] = -1;
                continue;
            }
            std::string& text = received[index];
            // The bus answers once, on the chunk that first completes a "\r\n". For example,
            // "AUTH" arriving then "\r\n" arriving gets the answer after the second chunk. Later
            // data, such as Hello, is read and ignored.
            const bool hadLine = text.find("\r\n") != std::string::npos;
            text.append(chunk, static_cast<size_t>(count));
            if (hadLine || text.find("\r\n") == std::string::npos)
                continue;
            const char* answer = fBehaviour == Behaviour::kAuthenticatesOnly ? "OK 0123456789abcdef0123456789abcdef\r\n"
                                                                             : "REJECTED EXTERNAL\r\n";
            [[maybe_unused]] const ssize_t written = ::write(clients[index], answer, std::strlen(answer));
        }
        // Erasing runs backwards so that lower indexes stay valid, and received is erased in step
        // with clients.
        for (size_t index = clients.size(); index-- > 0;)
            if (clients[index] < 0) {
                clients.erase(clients.begin() + static_cast<long>(index));
                received.erase(received.begin() + static_cast<long>(index));
            }
    }
    // Clients still open when the stop byte arrives are closed here.
    for (const int client : clients)
        ::close(client);
}

} // namespace mavrel::test
