// One running program per data folder: the lock file and the local socket that wakes the running one.

#include "app/SingleInstance.h"

#include "app/ActivationServer.h"
#include "app/ActivationSocket.h"
#include "foundation/DataFolder.h"
#include "platform/FileLock.h"
#include "platform/UserRuntimeFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The bytes of a socket address's path, without its terminating NUL.
constexpr size_t kSocketPathLimit = 107;
constexpr auto kConnectRetryPause = std::chrono::milliseconds(100);

// Where the holder of the folder of `key` listens, in the private folder; "" with the reason when
// it cannot be used.
std::string SocketPathOf(const std::string& key, std::string* reason)
{
    const std::string name = "mavrel-" + key;
    const std::string folder = QvUserRuntimeFolder(name.size(), kSocketPathLimit, reason);
    return folder.empty() ? std::string() : folder + "/" + name;
}

// Where a launch looks for the holder, in order.
std::vector<QvActivationAddress> Addresses(const std::string& key)
{
    std::vector<QvActivationAddress> addresses;
    if (std::string path = SocketPathOf(key, nullptr); !path.empty())
        addresses.push_back({path, false});
    addresses.push_back({QvUserAbstractName(key), true});
    return addresses;
}

// The data folder's key: its identity, as its lock's, so every spelling of its path meets the one
// socket. "" with the reason when the folder cannot be examined.
std::string FolderKey(const std::string& dataFolder, std::string* reason)
{
    struct stat folder = {};
    if (::stat(dataFolder.c_str(), &folder) == 0)
        return QvItemIdentityKey(folder);
    if (reason != nullptr)
        *reason = dataFolder + " cannot be examined: " + std::strerror(errno);
    return {};
}

} // namespace

QvSingleInstance::QvSingleInstance(QObject* parent) : QObject(parent) {}

QvSingleInstance::~QvSingleInstance()
{
    // The socket file goes while the lock is still held, so no later holder finds it.
    delete fFolderServer;
    delete fNameServer;
    QvUnlockFile(fLock);
}

std::string QvSingleInstance::lockPath(const std::string& dataFolder)
{
    return dataFolder + "/Mavrel.lock";
}

std::string QvSingleInstance::socketPath(const std::string& dataFolder, std::string* reason)
{
    const std::string key = FolderKey(dataFolder, reason);
    return key.empty() ? std::string() : SocketPathOf(key, reason);
}

std::string QvSingleInstance::socketName(const std::string& dataFolder)
{
    const std::string key = FolderKey(dataFolder, nullptr);
    return key.empty() ? std::string() : QvUserAbstractName(key);
}

QvSingleInstance::Claim QvSingleInstance::claim(const std::string& dataFolder, std::chrono::milliseconds answerWait)
{
    fFailure.clear();
    fLockElsewhere.clear();
    fPlaces.clear();
    if (!QvMakeFolders(dataFolder, 0700))
        return Claim::kNoDataFolder;
    const std::string lock = lockPath(dataFolder);
    const int descriptor = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        fFailure = lock + " cannot be opened: " + std::strerror(errno);
        return Claim::kLockFailed;
    }
    // Where the file system cannot lock, the lock is taken in the user's meeting places instead,
    // keyed by the data folder itself (the lock file could be replaced).
    struct stat folder = {};
    if (::stat(dataFolder.c_str(), &folder) != 0) {
        fFailure = dataFolder + " cannot be examined: " + std::strerror(errno);
        ::close(descriptor);
        return Claim::kLockFailed;
    }
    const std::string key = QvItemIdentityKey(folder);
    QvFileLock held = QvLockFile(descriptor, LOCK_EX | LOCK_NB, &folder);
    std::string nameNotOurs;
    if (held.descriptor < 0 && held.error == EWOULDBLOCK) {
        // Another program holds the folder: it is asked, never replaced.
        const Claim asked = askRunningInstance(key, answerWait);
        if (asked != Claim::kOtherInstanceUnreached || !held.nameHolder) {
            ::close(descriptor);
            return asked;
        }
        // Busy by its name alone, and no program of this user answers: whatever holds the name (a
        // process of this user, or one the kernel cannot name) is no program of this folder. The
        // lock is taken without the name where it can be.
        nameNotOurs = "; no Mavrel answers for it within " + std::to_string(answerWait.count() / 1000) + " seconds";
        held = QvLockFileBesideItsName(descriptor, &folder);
        if (held.descriptor < 0 && held.error == EWOULDBLOCK) {
            // Another launch took it meanwhile.
            ::close(descriptor);
            return askRunningInstance(key, answerWait);
        }
    }
    if (held.descriptor != descriptor)
        ::close(descriptor);
    if (held.descriptor < 0) {
        fFailure = lock + " cannot be locked: " + held.failure + nameNotOurs;
        return nameNotOurs.empty() ? Claim::kLockFailed : Claim::kLockNameNotOurs;
    }
    if (held.descriptor != descriptor) {
        std::vector<std::string> places;
        for (const std::string& file : {held.fallback, held.besideFallback})
            if (!file.empty())
                places.push_back("in " + file);
        if (!held.name.empty())
            places.push_back("by the name @" + held.name);
        std::string where;
        for (size_t i = 0; i < places.size(); ++i)
            where += (i == 0 ? "" : i + 1 == places.size() ? " and " : ", ") + places[i];
        fLockElsewhere = "The data folder's file system cannot lock files (" + lock + ": " + std::strerror(held.error) +
                         "), so the lock is held " + where +
                         " instead; it keeps a second Mavrel of this user on this computer from the folder, "
                         "not one on another computer";
        if (!held.nameFailure.empty())
            fLockElsewhere += " (not by its name: " + held.nameFailure + nameNotOurs + ")";
    }
    fLock = held;
    listen(key);
    return Claim::kFirst;
}

QvSingleInstance::Claim QvSingleInstance::askRunningInstance(const std::string& key, std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    bool reached = false;
    for (;;) {
        // Wherever the holder could be listening: the private folder may have come, gone or changed
        // hands since it started.
        for (const QvActivationAddress& address : Addresses(key)) {
            const QvAskOutcome outcome = QvAskToComeForward(address, deadline);
            if (outcome == QvAskOutcome::kAnswered)
                return Claim::kOtherInstanceAnswered;
            reached = reached || outcome == QvAskOutcome::kUnanswered;
        }
        // No socket yet (the holder is still starting) or none any more: again, while there is time.
        if (Clock::now() >= deadline)
            return reached ? Claim::kOtherInstanceSilent : Claim::kOtherInstanceUnreached;
        std::this_thread::sleep_for(std::min<Clock::duration>(kConnectRetryPause, deadline - Clock::now()));
    }
}

void QvSingleInstance::listen(const std::string& key)
{
    fFolderServer = new QvActivationServer(
        "in the private folder",
        [key](std::string& reason) {
            return QvActivationAddress{SocketPathOf(key, &reason), false};
        },
        this);
    fNameServer = new QvActivationServer(
        "by its abstract name",
        [key](std::string&) {
            return QvActivationAddress{QvUserAbstractName(key), true};
        },
        this);
    for (QvActivationServer* server : {fFolderServer, fNameServer})
        connect(server, &QvActivationServer::reopenRequested, this, &QvSingleInstance::reopenRequested);
    const bool inFolder = fFolderServer->start();
    const bool byName = fNameServer->start();
    const std::string found = "Later launches find this program at ";
    if (inFolder && byName)
        fPlaces = found + fFolderServer->address().text() + " and at " + fNameServer->address().text();
    else if (byName)
        fPlaces = found + fNameServer->address().text() + " only: its private folder cannot be used (" +
                  fFolderServer->failure() + ")";
    else if (inFolder)
        fPlaces = found + fFolderServer->address().text() + " only: its abstract name cannot be used (" +
                  fNameServer->failure() + ")";
    else
        fFailure = "no socket for a later launch: " + fFolderServer->failure() + "; " + fNameServer->failure();
}
