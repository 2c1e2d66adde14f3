#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace {

constexpr int kConnectMilliseconds = 1000;
constexpr int kAnswerMilliseconds = 5000;
const QByteArray kReopenRequest = QByteArrayLiteral("reopen\n");
const QByteArray kReopenAnswer = QByteArrayLiteral("ok\n");

} // namespace

QvSingleInstance::QvSingleInstance(QObject* parent) : QObject(parent) {}

QvSingleInstance::~QvSingleInstance()
{
    if (fServer != nullptr)
        fServer->close();
}

QString QvSingleInstance::serverName(const std::string& dataFolder)
{
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(dataFolder), QCryptographicHash::Sha1);
    return QStringLiteral("mavrel-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash.toHex().left(16)));
}

bool QvSingleInstance::askRunningInstance(const QString& name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(kConnectMilliseconds))
        return false;
    socket.write(kReopenRequest);
    if (!socket.waitForBytesWritten(kAnswerMilliseconds))
        return false;
    QByteArray answer;
    while (!answer.endsWith('\n') && socket.waitForReadyRead(kAnswerMilliseconds))
        answer += socket.readAll();
    return answer == kReopenAnswer;
}

QvSingleInstance::Claim QvSingleInstance::claim(const std::string& dataFolder)
{
    const QString name = serverName(dataFolder);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (askRunningInstance(name))
            return Claim::kOtherInstanceAnswered;
        // Nobody answered: whatever socket file is there was left by a program that is gone.
        QLocalServer::removeServer(name);
        auto* server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        if (server->listen(name)) {
            fServer = server;
            connect(fServer, &QLocalServer::newConnection, this, &QvSingleInstance::answerConnections);
            return Claim::kListening;
        }
        // Another launch took the name between the two steps: ask it once more.
        delete server;
    }
    return Claim::kFailed;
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
