// One running program per data folder: the lock file and the local socket that wakes the running one.

#include "app/SingleInstance.h"

#include "foundation/DataFolder.h"
#include "platform/FileLock.h"
#include "platform/UserRuntimeFolder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The bytes of a socket address's path, without its terminating NUL.
constexpr size_t kSocketPathLimit = 107;
constexpr auto kConnectRetryPause = std::chrono::milliseconds(100);
const QByteArray kReopenRequest = QByteArrayLiteral("reopen\n");
const QByteArray kReopenAnswer = QByteArrayLiteral("ok\n");

std::string SocketName(const std::string& dataFolder)
{
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(dataFolder), QCryptographicHash::Sha1);
    return "mavrel-" + hash.toHex().left(16).toStdString();
}

int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

QString LocalPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace

QvSingleInstance::QvSingleInstance(QObject* parent) : QObject(parent) {}

QvSingleInstance::~QvSingleInstance()
{
    // The socket file goes while the lock is still held, so no later holder finds it.
    if (fServer != nullptr)
        fServer->close();
    QvUnlockFile(fLock);
}

std::string QvSingleInstance::lockPath(const std::string& dataFolder)
{
    return dataFolder + "/Mavrel.lock";
}

std::string QvSingleInstance::socketPath(const std::string& dataFolder, std::string* reason)
{
    const std::string name = SocketName(dataFolder);
    const std::string folder = QvUserRuntimeFolder(name.size(), kSocketPathLimit, reason);
    return folder.empty() ? std::string() : folder + "/" + name;
}

QvSingleInstance::Claim QvSingleInstance::claim(const std::string& dataFolder, std::chrono::milliseconds answerWait)
{
    fFailure.clear();
    fLockElsewhere.clear();
    if (!QvMakeFolders(dataFolder, 0700))
        return Claim::kNoDataFolder;
    const std::string lock = lockPath(dataFolder);
    const int descriptor = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        fFailure = lock + " cannot be opened: " + std::strerror(errno);
        return Claim::kLockFailed;
    }
    // Where the file system cannot lock, the lock is taken in the user's runtime folder instead,
    // keyed by the data folder itself (the lock file could be replaced).
    struct stat folder = {};
    if (::stat(dataFolder.c_str(), &folder) != 0) {
        fFailure = dataFolder + " cannot be examined: " + std::strerror(errno);
        ::close(descriptor);
        return Claim::kLockFailed;
    }
    const QvFileLock held = QvLockFile(descriptor, LOCK_EX | LOCK_NB, &folder);
    if (held.descriptor != descriptor)
        ::close(descriptor);
    if (held.descriptor < 0) {
        if (held.error != EWOULDBLOCK) {
            fFailure = lock + " cannot be locked: " + held.failure;
            return Claim::kLockFailed;
        }
        // Another program holds the folder: it is asked, never replaced.
        const std::string socket = socketPath(dataFolder, &fFailure);
        if (!socket.empty() && askRunningInstance(socket, answerWait))
            return Claim::kOtherInstanceAnswered;
        return Claim::kOtherInstanceSilent;
    }
    if (!held.fallback.empty())
        fLockElsewhere = "The data folder's file system cannot lock files (" + lock + ": " + std::strerror(held.error) +
                         "), so the lock is held in " + held.fallback +
                         " instead; it keeps a second Mavrel of this user on this computer from the folder, "
                         "not one on another computer";
    fLock = held;
    std::string why;
    const std::string socket = socketPath(dataFolder, &why);
    if (socket.empty())
        fFailure = "no socket for a later launch: " + why;
    else
        listen(socket);
    return Claim::kFirst;
}

bool QvSingleInstance::askRunningInstance(const std::string& socket, std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        QLocalSocket connection;
        connection.connectToServer(LocalPath(socket));
        if (connection.waitForConnected(MillisecondsLeft(deadline))) {
            connection.write(kReopenRequest);
            QByteArray answer;
            if (connection.waitForBytesWritten(MillisecondsLeft(deadline)))
                while (!answer.endsWith('\n') && connection.waitForReadyRead(MillisecondsLeft(deadline)))
                    answer += connection.readAll();
            return answer == kReopenAnswer;
        }
        // No socket yet (the holder is still starting) or none any more: again, while there is time.
        if (MillisecondsLeft(deadline) == 0)
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(kConnectRetryPause, deadline - Clock::now()));
    }
}

void QvSingleInstance::listen(const std::string& socket)
{
    // Only the lock's holder gets here: a file at the path was left by a program that is gone.
    QLocalServer::removeServer(LocalPath(socket));
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(LocalPath(socket))) {
        fFailure = "cannot listen on " + socket + ": " + server->errorString().toStdString();
        delete server;
        return;
    }
    fServer = server;
    connect(fServer, &QLocalServer::newConnection, this, &QvSingleInstance::answerConnections);
}

void QvSingleInstance::answerConnections()
{
    while (QLocalSocket* socket = fServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            const QByteArray request = socket->readLine();
            if (request == kReopenRequest) {
                socket->write(kReopenAnswer);
                socket->flush();
                emit reopenRequested();
            }
            socket->disconnectFromServer();
        });
    }
}
