#pragma once
// One running program per data folder. The program listens on a local socket named from the user's
// id and a hash of its data folder; a second launch for the same folder connects, asks the first to
// bring its main window forward (what clicking the program's icon does elsewhere) and exits. A
// socket left by a program that died is removed and taken over. Two programs never share one data
// folder, since their job archives and configuration files would be written by both.

#include <QObject>
#include <QString>

#include <string>

class QLocalServer;

class QvSingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Claim
    {
        kListening,             // this process is the one instance for the folder
        kOtherInstanceAnswered, // another process has the folder and was asked to come forward
        kFailed                 // neither: no socket could be made (the program starts anyway)
    };

    explicit QvSingleInstance(QObject* parent = nullptr);
    ~QvSingleInstance() override;

    // The socket's name for the data folder: "mavrel-<uid>-<16 hex digits of its SHA-1>".
    static QString serverName(const std::string& dataFolder);

    // Asks an instance for the folder to come forward, else listens. Waits at most a few seconds
    // for an answer (before the event loop runs).
    Claim claim(const std::string& dataFolder);

signals:
    // Another launch asked this instance to come forward.
    void reopenRequested();

private:
    bool askRunningInstance(const QString& name);
    void answerConnections();

    QLocalServer* fServer = nullptr;
};
