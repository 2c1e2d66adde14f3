#pragma once
// An HTTP/1.1 responder on 127.0.0.1 for the update checker's tests: each path has a scripted reply
// (a whole body, an error status, a stall, a body cut off, a body in slow pieces, a redirect).
// Lives on the thread that made it; replies go out while that thread's event loop runs.

#include <QByteArray>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mavrel::test {

struct LoopbackReply
{
    int status = 200;
    QByteArray body;
    // Extra header lines, "Name: value".
    std::vector<QByteArray> headers;
    // Content-Length as announced: the body's size by default; none when false.
    bool announceLength = true;
    // Only this many body bytes are sent before the connection closes (negative: all).
    qint64 cutAfter = -1;
    // The request is read and never answered.
    bool stall = false;
    // The body goes out in pieces of this size, one per event-loop turn (0: at once).
    int pieceSize = 0;

    static LoopbackReply Body(int status, QByteArray body)
    {
        LoopbackReply reply;
        reply.status = status;
        reply.body = std::move(body);
        return reply;
    }
};

class LoopbackHttpServer
{
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    bool listening() const;
    // A path without a reply is answered 404.
    void setReply(const std::string& path, LoopbackReply reply);
    // A 302 to another path of this server.
    void setRedirect(const std::string& path, const std::string& target);
    std::string url(const std::string& path) const;
    int requestCount(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> fImpl;
};

// Pumps the current thread's event loop until the condition holds; false after `seconds`.
bool PumpUntil(const std::function<bool()>& condition, double seconds = 20);

} // namespace mavrel::test
