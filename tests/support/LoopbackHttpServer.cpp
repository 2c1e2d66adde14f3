// A scripted HTTP/1.1 responder on 127.0.0.1 for the update checker's tests.

#include "support/LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace mavrel::test {

// Holds the state that the connection lambdas share through a raw `impl` pointer. The object sits
// on the heap behind `fImpl`, so that pointer stays valid for the server's whole life.
struct LoopbackHttpServer::Impl
{
    QTcpServer server;
    std::map<std::string, LoopbackReply> replies;
    // Every request counts here, whether its path was scripted, answered 404 or stalled.
    std::map<std::string, int> counts;
    // Kept as QPointer because a stalled socket may be deleted on its own, and the destructor must
    // then skip it.
    std::vector<QPointer<QTcpSocket>> stalled;
    // Each socket's request head, gathered across readyRead calls. The entry is erased when the
    // socket is destroyed, so a later socket at the same address starts empty.
    std::map<QObject*, QByteArray> requests;

    // Picks the scripted reply or a 404 and writes the head. For status 200 and body "abc" the
    // head is "HTTP/1.1 200 Scripted\r\nContent-Length: 3\r\nConnection: close\r\n\r\n".
    void answer(QTcpSocket* socket, const std::string& path)
    {
        ++counts[path];
        const auto found = replies.find(path);
        LoopbackReply reply;
        if (found != replies.end()) {
            reply = found->second;
        } else {
            reply.status = 404;
            reply.body = "<html><body>Not Found</body></html>";
        }
        if (reply.stall) {
            stalled.emplace_back(socket);
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
        if (reply.announceLength)
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        for (const QByteArray& line : reply.headers)
            head += line + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        // Content-Length always gives the whole body's size, even when the body is cut. With a
        // 10-byte body and cutAfter 4, the head says 10, only 4 bytes go out, and then the
        // connection closes.
        QByteArray body = reply.cutAfter >= 0 ? reply.body.left(reply.cutAfter) : reply.body;
        if (reply.pieceSize <= 0) {
            socket->write(body);
            socket->disconnectFromHost();
            return;
        }
        sendPieces(QPointer<QTcpSocket>(socket), body, reply.pieceSize);
    }

    // Sends one piece, flushes it and schedules the rest. A 5-byte body with pieceSize 2 goes out
    // as 2, 2 and 1 bytes, then the socket disconnects.
    void sendPieces(QPointer<QTcpSocket> socket, QByteArray rest, int pieceSize)
    {
        if (!socket)
            return;
        socket->write(rest.left(pieceSize));
        socket->flush();
        rest.remove(0, pieceSize);
        if (rest.isEmpty()) {
            socket->disconnectFromHost();
            return;
        }
        // The timer's context is `server`, a member of Impl, so pending pieces are dropped once
        // Impl is destroyed. The QPointer stops the chain if the socket has gone.
        QTimer::singleShot(2, &server, [this, socket, rest, pieceSize] { sendPieces(socket, rest, pieceSize); });
    }
};

LoopbackHttpServer::LoopbackHttpServer() : fImpl(std::make_unique<Impl>())
{
    Impl* impl = fImpl.get();
    QObject::connect(&impl->server, &QTcpServer::newConnection, &impl->server, [impl] {
        // Drains every pending connection, since one signal may stand for several.
        while (QTcpSocket* socket = impl->server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QObject::destroyed, &impl->server,
                             [impl, socket] { impl->requests.erase(socket); });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [impl, socket] {
                QByteArray& request = impl->requests[socket];
                // Once a full head has been seen, any later bytes (such as a request body) are
                // ignored.
                if (request.contains("\r\n\r\n"))
                    return; // answered already
                request += socket->readAll();
                if (!request.contains("\r\n\r\n"))
                    return;
                // For the request line "GET /a HTTP/1.1", words[1] is "/a". A line with fewer than
                // two words asks for the empty path.
                const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
                impl->answer(socket, words.size() >= 2 ? words[1].toStdString() : std::string());
            });
        }
    });
    // Port 0 lets the system choose a free port, which url() reads back. If listen fails,
    // listening() returns false.
    impl->server.listen(QHostAddress::LocalHost, 0);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Sockets that got an answer close themselves. Stalled ones would stay open, so they are
    // aborted here.
    for (const QPointer<QTcpSocket>& socket : fImpl->stalled)
        if (socket)
            socket->abort();
}

bool LoopbackHttpServer::listening() const
{
    return fImpl->server.isListening();
}

void LoopbackHttpServer::setReply(const std::string& path, LoopbackReply reply)
{
    fImpl->replies[path] = std::move(reply);
}

void LoopbackHttpServer::setRedirect(const std::string& path, const std::string& target)
{
    LoopbackReply reply;
    reply.status = 302;
    reply.headers.push_back("Location: " + QByteArray::fromStdString(url(target)));
    setReply(path, std::move(reply));
}

std::string LoopbackHttpServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(fImpl->server.serverPort()) + path;
}

int LoopbackHttpServer::requestCount(const std::string& path) const
{
    const auto found = fImpl->counts.find(path);
    return found == fImpl->counts.end() ? 0 : found->second;
}

bool PumpUntil(const std::function<bool()>& condition, double seconds)
{
    // The condition is checked before any pumping, so one that already holds returns true at once.
    // Each turn processes events for up to 20 ms, then sleeps 1 ms.
    QDeadlineTimer deadline(qint64(seconds * 1000));
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

} // namespace mavrel::test
