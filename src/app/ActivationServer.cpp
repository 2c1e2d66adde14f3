// One activation socket of the running program: accepting, answering, and mending itself.

#include "app/ActivationServer.h"

#include "foundation/ShellServices.h"
#include "platform/UserRuntimeFolder.h"

#include <QLocalSocket>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// This is the period of the timer that runs check().
constexpr int kCheckMilliseconds = 1000;

} // namespace

// The constructor only sets up the timer. Nothing listens and no checks run until start().
QvActivationServer::QvActivationServer(std::string place, Locate locate, QObject* parent)
    : QObject(parent), fPlace(std::move(place)), fLocate(std::move(locate))
{
    fChecks.setInterval(kCheckMilliseconds);
    connect(&fChecks, &QTimer::timeout, this, &QvActivationServer::check);
}

QvActivationServer::~QvActivationServer()
{
    stopListening();
}

// The checks start whether or not listening works, so check() keeps trying later. On failure, the
// failure is copied into fLost without logging, so lose() stays quiet and the first later success
// logs the recovery through regain().
bool QvActivationServer::start()
{
    std::string reason;
    const QvActivationAddress where = fLocate(reason);
    fChecks.start();
    if (where.path.empty())
        fFailure = reason;
    else if (listenAt(where))
        return true;
    // Said by the start's own log line; the checks say when launches reach it.
    fLost = fFailure;
    return false;
}

// A file-system address records the device and inode of the socket file just made.
// socketFileIsOurs() compares them later to tell whether the file was removed or replaced. For an
// abstract address they stay zero. The notifier is a child of this object.
bool QvActivationServer::listenAt(const QvActivationAddress& address)
{
    std::string reason;
    const int socket = QvListenOn(address, reason);
    if (socket < 0) {
        fFailure = reason;
        return false;
    }
    struct stat file = {};
    if (!address.abstract && ::lstat(address.path.c_str(), &file) != 0) {
        fFailure = address.path + " is gone as soon as it was made: " + std::strerror(errno);
        ::close(socket);
        return false;
    }
    fSocket = socket;
    fAddress = address;
    fFileDevice = file.st_dev;
    fFileInode = file.st_ino;
    fFailure.clear();
    fNotifier = new QSocketNotifier(fSocket, QSocketNotifier::Read, this);
    connect(fNotifier, &QSocketNotifier::activated, this, &QvActivationServer::acceptLaunches);
    return true;
}

// Nothing happens when not listening. The socket file is unlinked only while it is still ours, so
// a file another process made at that path is left in place.
void QvActivationServer::stopListening()
{
    if (fSocket < 0)
        return;
    delete fNotifier;
    fNotifier = nullptr;
    if (socketFileIsOurs())
        ::unlink(fAddress.path.c_str());
    ::close(fSocket);
    fSocket = -1;
}

bool QvActivationServer::socketFileIsOurs() const
{
    // An abstract address has no file that could be removed or replaced.
    if (fAddress.abstract)
        return true;
    struct stat file = {};
    return ::lstat(fAddress.path.c_str(), &file) == 0 && S_ISSOCK(file.st_mode) && file.st_dev == fFileDevice &&
           file.st_ino == fFileInode;
}

void QvActivationServer::acceptLaunches()
{
    // Accepting repeats until the queue is empty (EAGAIN), since one notification can stand for
    // several waiting launches. Each accepted connection shows that accepting works again.
    for (;;) {
        const int connection = ::accept4(fSocket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors or memory: the launch waits in the queue until the next check.
                fNotifier->setEnabled(false);
                lose(std::string("a launch could not be accepted (") + std::strerror(errno) + ")");
            }
            return;
        }
        regain();
        // Launches of other users are not answered.
        if (QvPeerUid(connection) != static_cast<long>(::geteuid())) {
            ::close(connection);
            continue;
        }
        // The socket is a child of this object and deletes itself once disconnected.
        auto* socket = new QLocalSocket(this);
        socket->setSocketDescriptor(connection, QLocalSocket::ConnectedState, QIODevice::ReadWrite);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Nothing is read until a whole line is there. Any line other than the request only closes
        // the connection.
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            // Answered once the window has been asked forward, so the launch ends after it.
            if (socket->readLine() == QByteArray(kQvReopenRequest)) {
                emit reopenRequested();
                socket->write(kQvReopenAnswer);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

// When it still listens at the address locate gives now and the file is still ours, it only
// re-enables the notifier that acceptLaunches may have turned off. Otherwise the old socket is
// dropped with a reason and it listens anew where a place exists.
void QvActivationServer::check()
{
    std::string reason;
    const QvActivationAddress where = fLocate(reason);
    if (fSocket >= 0 && where.path == fAddress.path && socketFileIsOurs()) {
        // Listening: launches that could not be accepted are tried again.
        fNotifier->setEnabled(true);
        return;
    }
    if (fSocket >= 0) {
        lose(where.path.empty() ? reason : "its socket file " + fAddress.path + " is gone or replaced");
        stopListening();
    }
    if (where.path.empty()) {
        lose(reason);
        return;
    }
    if (listenAt(where))
        regain();
    else
        lose(fFailure);
}

// Only the first loss is logged. Later calls stay silent until regain(), so the once-a-second
// check does not repeat the line.
void QvActivationServer::lose(const std::string& why)
{
    if (!fLost.empty())
        return;
    fLost = why;
    const std::string line =
        "Later launches cannot reach this program " + fPlace + ": " + why + "; it tries again every second";
    QvLog("%s", line.c_str());
    // Also where no file needs opening: out of descriptors, the log cannot be written.
    std::fprintf(stderr, "Mavrel: %s.\n", line.c_str());
    std::fflush(stderr);
}

// Recovery is logged once, with the reason launches could not reach it, and fLost is cleared so
// the next loss is logged again.
void QvActivationServer::regain()
{
    if (fLost.empty())
        return;
    QvLog("The activation socket %s (%s) listens again and answers launches (they could not reach it: %s)",
          fPlace.c_str(), fAddress.text().c_str(), fLost.c_str());
    fLost.clear();
}
