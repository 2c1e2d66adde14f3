#pragma once
// The services object of a program without a user interface: installed at start until the shell's
// controller replaces it, and the object of every back-end test that installs no other. It never
// waits for a user and never dispatches to a main thread; every question gets the safe answer.

#include "foundation/ShellServices.h"

#include <memory>
#include <mutex>
#include <unistd.h>

class Logger;

class QvHeadlessShellServices : public QvShellServices
{
public:
    // Log lines go to the descriptor (standard error unless a test gives another); the
    // system-information record is read now.
    explicit QvHeadlessShellServices(int logDescriptor = STDERR_FILENO);

    // Through the attached logger (written and flushed before returning), else one line
    // "yyyy.MM.dd - HH:mm:ss: <text>" in local time on the descriptor; nothing for an empty text.
    void log(const std::string& text) override;

    // Sends log lines through the logger from now on; null goes back to the descriptor.
    void attachLogger(std::shared_ptr<Logger> logger);
    // Opens the program's log on the data folder and attaches it: 176 without a data folder, the
    // logger's construction code when it cannot be set up (nothing is attached then).
    QvError openLogger();
    std::shared_ptr<Logger> logger() const;

    // A log line with the type, code and prompt; returns at once.
    void alert(QvAlertType type, const std::string& prompt, QvError code) override;
    // No (with 0 and a log line): a job whose path is both source and destination is refused.
    bool askPermissionForType(QvAlertType type, const std::string& prompt, QvError* error) override;
    // The question is the answer: it already asks to rename this item to the proposed free path,
    // so nothing is overwritten and nothing is cancelled. -11 for a null packet.
    QvPacketRec* warnDuplicatesForJobWithUUID(const std::string& uuid, QvPacketRec* conflicts, QvError* error) override;
    // A log line; 0.
    QvError notifyJobFinishedWith(QvStatus status, const std::string& jobID, const std::string& uuid) override;
    // Dropped: there is no log window.
    void updateLogWindow(const std::string& text) override;

    // "$XDG_DATA_HOME/Mavrel", or "$HOME/.local/share/Mavrel" when XDG_DATA_HOME is unset, empty or
    // relative; missing folders are made with mode 0700. 176 when neither variable gives an
    // absolute path or the folder cannot be made. Read anew on each call.
    std::string applicationDataFolder(QvError* error) override;
    // "<data folder>/Archives", made when missing; 28 without a data folder, 170 when it cannot
    // be made.
    std::string archiveFolder(QvError* error) override;
    bool canCleanUpArchives() override { return true; }
    std::optional<QvSystemInfoRec> systemInfo() override { return fSystemInfo; }
    bool isAnOnGoingJobDisplaying() override { return false; }
    // A log line.
    void removePathFromFileSystemStacks(const std::string& path) override;
    bool isPathBeingUsedInTemplate(const std::string&) override { return false; }

private:
    const int fLogDescriptor;
    const QvSystemInfoRec fSystemInfo;
    std::mutex fWriteMutex; // keeps lines whole when several threads log at once
    mutable std::mutex fLoggerMutex;
    std::shared_ptr<Logger> fLogger;
};
