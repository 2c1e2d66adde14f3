#pragma once
// One running program per data folder. The program holds an exclusive flock(2) on "Mavrel.lock" in
// its data folder for its whole life (the kernel lets go when the process ends, a kill included),
// and listens on a local socket by which a later launch finds it. A launch that cannot take the
// lock never starts a second program: it asks the running one through the socket to bring its main
// window forward (what clicking the program's icon does elsewhere), and when that one does not
// answer in time (still starting, or quitting) it gives up. Two programs never share one data
// folder, since their job archives, settings, presets and log would be written by both.
//
// The program listens in each of the user's meeting places (QvUserRuntimeFolder: found from the
// user's id, so launches from any environment and session meet there): a socket file in its private
// folder, and a name in the abstract socket namespace, where only this user's launches are answered;
// both are named by the data folder's device and inode, as its lock is, so a launch that spells the
// folder's path otherwise (through a link, with "//" or a trailing "/") finds the same program.
// A launch asks in that order, so it finds the program wherever the private folder could be used
// when either started. Only the lock's holder removes a file left at the socket's path (by a
// program that died), so a live socket is never removed.
//
// Where the data folder's file system cannot lock at all (a network home without its lock
// service), the lock is held in the user's meeting places instead, keyed by the data folder's device
// and inode (QvLockFile): it still keeps a second program of this user on this computer away, though
// not one on another computer. A lock busy by its abstract name alone, where no program answers, is
// held by something else (a process of this user, or one the kernel cannot name): the lock is then
// taken in the private folders without the name, and where they cannot be used the start is refused
// in words that say what holds the name; never as "already running".

#include "foundation/QvError.h"
#include "platform/FileLock.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <string>

class QvActivationServer;

// The lock file cannot be opened, or locked for another reason than being held.
constexpr QvError kQvSingleInstanceLockNotTaken = 2190;

class QvSingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Claim
    {
        kFirst,                  // this process holds the folder (and listens, when a socket could be made)
        kOtherInstanceAnswered,  // another process holds the folder and was asked to come forward
        kOtherInstanceSilent,    // another process holds the folder and did not answer in time
        kOtherInstanceUnreached, // another process holds the folder and nothing of this user listens for it
        kNoDataFolder,           // the data folder cannot be made: the program's start-up says why
        kLockFailed,             // the lock file cannot be made or locked (why: failure())
        kLockNameNotOurs,        // nothing but the lock's name could hold the folder, and what holds the name
                                 // does not answer as a program of this user (why: failure())
    };

    explicit QvSingleInstance(QObject* parent = nullptr);
    // Stops listening (the socket file goes), then lets go of the lock.
    ~QvSingleInstance() override;

    // "<data folder>/Mavrel.lock".
    static std::string lockPath(const std::string& dataFolder);
    // Where the socket of the data folder lives: "mavrel-<device>-<inode>" of the folder
    // (QvItemIdentityKey), so that every spelling of its path meets it, in the user's private
    // folder; "" with the reason when the data folder cannot be examined, that folder cannot be
    // used or the path does not fit a socket address.
    static std::string socketPath(const std::string& dataFolder, std::string* reason);
    // Its name in the abstract socket namespace (without the leading NUL); "" when the data folder
    // cannot be examined.
    static std::string socketName(const std::string& dataFolder);

    // Takes the folder, else asks its holder to come forward, waiting at most `answerWait` for the
    // answer (before the event loop runs).
    Claim claim(const std::string& dataFolder,
                std::chrono::milliseconds answerWait = std::chrono::milliseconds(kAnswerMilliseconds));
    // Why the lock or the socket failed, in words ("" when nothing did).
    const std::string& failure() const { return fFailure; }
    // Where and why the lock is held outside the data folder ("" when it is held there).
    const std::string& lockElsewhere() const { return fLockElsewhere; }
    // Where later launches find this program, and why not in a place, in words for the log.
    const std::string& places() const { return fPlaces; }

    static constexpr int kAnswerMilliseconds = 5000;

signals:
    // Another launch asked this instance to come forward.
    void reopenRequested();

private:
    // `key`: the data folder's QvItemIdentityKey.
    Claim askRunningInstance(const std::string& key, std::chrono::milliseconds wait);
    void listen(const std::string& key);

    QvFileLock fLock;
    QvActivationServer* fFolderServer = nullptr;
    QvActivationServer* fNameServer = nullptr;
    std::string fFailure;
    std::string fLockElsewhere;
    std::string fPlaces;
};
