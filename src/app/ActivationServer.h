#pragma once
// The running program's side of one activation socket (ActivationSocket.h): it answers launches of
// this user, and never stops silently. A launch it cannot accept (the program at its open-file
// limit) waits in the queue and is tried again at the next check, once a second, not at once; every
// second it also checks that it still listens where a launch looks (its socket file still its own),
// and listens again when not. Each change is logged: when launches cannot reach it and why, and when
// they can again.

#include "app/ActivationSocket.h"

#include <QObject>
#include <QTimer>

#include <sys/types.h>

#include <functional>
#include <string>

class QSocketNotifier;

class QvActivationServer : public QObject
{
    Q_OBJECT
public:
    // Where to listen now: an address with an empty path when the place cannot be used (why in
    // `reason`). Asked again at each check, as the place may come, go or change hands.
    using Locate = std::function<QvActivationAddress(std::string& reason)>;

    // `place`: where it listens, in words for the log ("in the private folder").
    QvActivationServer(std::string place, Locate locate, QObject* parent = nullptr);
    // Stops listening; its socket file goes.
    ~QvActivationServer() override;

    // Listens where `locate` says and starts the checks; false when it cannot listen now (why:
    // failure()), where the checks try again.
    bool start();
    const QvActivationAddress& address() const { return fAddress; }
    const std::string& failure() const { return fFailure; }

signals:
    // A launch asked this program to come forward.
    void reopenRequested();

private:
    bool listenAt(const QvActivationAddress& address);
    void stopListening();
    bool socketFileIsOurs() const;
    void acceptLaunches();
    void check();
    void lose(const std::string& why);
    void regain();

    std::string fPlace;
    Locate fLocate;
    QvActivationAddress fAddress;
    int fSocket = -1;
    dev_t fFileDevice = 0;
    ino_t fFileInode = 0;
    QSocketNotifier* fNotifier = nullptr;
    QTimer fChecks;
    std::string fFailure; // why it does not listen now
    std::string fLost;    // why launches could not reach it, until they can again
};
