#pragma once
// SIGINT, SIGTERM and SIGHUP reach the event loop through a self-pipe: the handler only writes the
// signal's number into a pipe, and a socket notifier on the main thread reads it and emits
// signalReceived. Quitting on a signal never asks the user.

#include <QObject>

class QSocketNotifier;

class QvSignalPipe : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers; one object at a time.
    explicit QvSignalPipe(QObject* parent = nullptr);
    // Puts the default handlers back.
    ~QvSignalPipe() override;

    bool isInstalled() const { return fNotifier != nullptr; }

signals:
    void signalReceived(int signalNumber);

private:
    void readSignals();

    int fReadEnd = -1;
    QSocketNotifier* fNotifier = nullptr;
};
