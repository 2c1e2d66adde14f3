#include "app/SingleInstance.h"

#include "foundation/DataFolder.h"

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

// A real folder (not a link) of this user that nobody else may enter; else false with the reason.
bool IsPrivateFolder(const std::string& path, std::string& reason)
{
    struct stat info = {};
    if (::lstat(path.c_str(), &info) != 0) {
        reason = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode))
        reason = path + " is not a folder";
    else if (info.st_uid != ::geteuid())
        reason = path + " belongs to another user";
    else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        reason = path + " may be entered by other users";
    else
        return true;
    return false;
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
    if (fLockDescriptor >= 0)
        ::close(fLockDescriptor);
}

std::string QvSingleInstance::lockPath(const std::string& dataFolder)
{
    return dataFolder + "/Mavrel.lock";
}

std::string QvSingleInstance::socketPath(const std::string& dataFolder, std::string* reason)
{
    const std::string name = SocketName(dataFolder);
    std::string why;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        const std::string path = std::string(runtime) + "/" + name;
        if (path.size() > kSocketPathLimit)
            why = "the path in XDG_RUNTIME_DIR is too long for a socket";
        else if (IsPrivateFolder(runtime, why))
            return path;
    } else {
        why = "XDG_RUNTIME_DIR is not set";
    }
    // A folder of our own in the temporary folder, or in /tmp when that one's path is too long.
    const std::string own = "/mavrel-" + std::to_string(::geteuid());
    const char* temporary = std::getenv("TMPDIR");
    std::string folder = std::string(temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp") + own;
    if (folder.size() + 1 + name.size() > kSocketPathLimit)
        folder = "/tmp" + own;
    std::string ownReason;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        ownReason = folder + ": " + std::strerror(errno);
    else if (IsPrivateFolder(folder, ownReason))
        return folder + "/" + name;
    if (reason != nullptr)
        *reason = why + "; " + ownReason;
    return {};
}

QvSingleInstance::Claim QvSingleInstance::claim(const std::string& dataFolder, std::chrono::milliseconds answerWait)
{
    fFailure.clear();
    if (!QvMakeFolders(dataFolder, 0700))
        return Claim::kNoDataFolder;
    const std::string lock = lockPath(dataFolder);
    const int descriptor = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        fFailure = lock + ": " + std::strerror(errno);
        return Claim::kLockFailed;
    }
    int result = 0;
    while ((result = ::flock(descriptor, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        const int error = errno;
        ::close(descriptor);
        if (error != EWOULDBLOCK) {
            fFailure = lock + ": " + std::strerror(error);
            return Claim::kLockFailed;
        }
        // Another program holds the folder: it is asked, never replaced.
        const std::string socket = socketPath(dataFolder, &fFailure);
        if (!socket.empty() && askRunningInstance(socket, answerWait))
            return Claim::kOtherInstanceAnswered;
        return Claim::kOtherInstanceSilent;
    }
    fLockDescriptor = descriptor;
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
