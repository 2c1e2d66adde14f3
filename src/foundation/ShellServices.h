#pragma once
// The back end's only road to the user interface: plain entry points callable from any thread,
// each forwarding to one replaceable services object. The program installs its back-end
// controller there; until then (and in every back-end test that installs nothing else) a headless
// object answers (foundation/HeadlessShellServices.h); tests install a recording double.
//
// Threads: AskPermissionForType and WarnDuplicatesForJobWithUUID may wait for the main thread (the
// user answers there), and QvLog waits until its line is written. The program's Alert raised on a
// job's thread returns at once (the alert is shown later), so no job waits for one to be closed.
// Never call an entry point while holding a lock that a main-thread path may also take.

#include "foundation/QvError.h"
#include "foundation/QvSystemInfo.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct QvPacketRec;

// The kind of alert or question (titles and texts live with the user interface). Signed: the
// interface uses -1 among its values.
typedef int32_t QvAlertType;
// A job's status (the job center names the values; 1 finished, 2 errored, 15 cancelled).
typedef int32_t QvStatus;

// Longest text that QvLog hands on, in bytes (without a terminator).
constexpr size_t kQvLogMaximumTextLength = 1023;
// Longest path that a log line names, in bytes. The log file's line holds 1,023 bytes with its time,
// process name and job ID: behind the longest of those (377 bytes), two paths of this length still
// leave room for the line's words and its reason or code at the end.
constexpr size_t kQvLogPathMaximumLength = 240;

// Codes of the entry points.
constexpr QvError kQvShellNoArchiveFolder = 28; // archive folder asked for without a data folder
constexpr QvError kQvShellServicesFailed = 51;  // the services object failed without a code (no memory)
constexpr QvError kQvShellNoDataFolder = 176;   // no application data folder

// What the shell offers the back end. One operation per entry point, plus `log`. Implementations
// may be called from any thread at once and report failures through codes, never by throwing
// (the entry points still stop whatever escapes: texts are dropped, answers are the safe ones).
class QvShellServices
{
public:
    virtual ~QvShellServices() = default;

    // Writes the text as one log line and flushes the log: verbatim, it is not a format.
    virtual void log(const std::string& text) = 0;

    // Shows an alert of the type with the prompt ("" for none) and the code. The prompt is valid
    // UTF-8. The program's object returns at once off the main thread and shows the alert later;
    // a test's double may wait until it is released.
    virtual void alert(QvAlertType type, const std::string& prompt, QvError code) = 0;
    // Asks the question of the type; true when the user agrees. The prompt is valid UTF-8.
    virtual bool askPermissionForType(QvAlertType type, const std::string& prompt, QvError* error) = 0;
    // Takes the naming-conflict packet over and returns the answer packet (the caller's), or null
    // with the code.
    virtual QvPacketRec* warnDuplicatesForJobWithUUID(const std::string& uuid, QvPacketRec* conflicts,
                                                      QvError* error) = 0;
    // Tells the user that the job ended with the status (1, 2 or 15).
    virtual QvError notifyJobFinishedWith(QvStatus status, const std::string& jobID, const std::string& uuid) = 0;
    // New log text for the log window.
    virtual void updateLogWindow(const std::string& text) = 0;

    // The data folder's path; "" with the code when there is none.
    virtual std::string applicationDataFolder(QvError* error) = 0;
    // "<data folder>/Archives", created when missing; "" with the code on failure (28 without a
    // data folder, the creation error otherwise).
    virtual std::string archiveFolder(QvError* error) = 0;
    // False while the user looks at the archive (its history must not be trimmed then).
    virtual bool canCleanUpArchives() = 0;
    // The record filled when the object was made; nothing before that.
    virtual std::optional<QvSystemInfoRec> systemInfo() = 0;
    virtual bool isAnOnGoingJobDisplaying() = 0;
    virtual void removePathFromFileSystemStacks(const std::string& path) = 0;
    virtual bool isPathBeingUsedInTemplate(const std::string& path) = 0;
};

// Installs the services object and returns the one it replaces; null installs a new headless
// object. A call already running finishes on the object it started with, which lives until then.
// Null when the headless object cannot be made (nothing changes then).
std::shared_ptr<QvShellServices> QvShellServicesInstall(std::shared_ptr<QvShellServices> services);
// The object installed now.
std::shared_ptr<QvShellServices> QvShellServicesCurrent();

// ---- Entry points ----

// Formats like printf, keeps at most 1,023 bytes (never half a character) and writes them as one
// line, flushed at once: the call waits for the disk, so keep it out of per-chunk loops. A null
// format or an empty result writes nothing.
void QvLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A path as a log line names it: whole when it fits kQvLogPathMaximumLength, else its beginning (where
// it lies) and its end (what it is) around "…", never half a character.
std::string QvLogPath(std::string_view path);

// Shows an alert; on a job's thread the program returns at once and shows it later, in order (other
// threads wait for it, so it comes before whatever they tell next). The prompt may be null (none) and need not be valid UTF-8: invalid bytes show as U+FFFD rather than
// losing the alert.
void Alert(QvAlertType type, const char* prompt, QvError code);

// Marks the calling thread as a job's for the scope's life: no alert raised there waits for the user.
class QvJobThreadScope
{
public:
    QvJobThreadScope();
    ~QvJobThreadScope();
    QvJobThreadScope(const QvJobThreadScope&) = delete;
    QvJobThreadScope& operator=(const QvJobThreadScope&) = delete;

private:
    bool fWasJobThread;
};

// Whether the calling thread runs a job (inside a QvJobThreadScope).
bool QvOnJobThread();

// Asks the user; true when they agree. A null prompt is asked as ""; invalid UTF-8 is repaired.
bool AskPermissionForType(QvAlertType type, const char* prompt, QvError* error);

// Hands the naming conflicts of a job to the user (the packet is consumed, also on failure) and
// returns the answer packet, which the caller destroys; null with the code on failure.
QvPacketRec* WarnDuplicatesForJobWithUUID(const char* uuid, QvPacketRec* conflicts, QvError* error);

// Posts the job-finished notification and sound.
QvError NotifyJobFinishedWith(QvStatus status, const char* jobID, const char* uuid);

// Hands new log text (owned by the caller, read only during the call) to the log window.
void UpdateLogWindow(const char* text);

// The application data folder's path, valid for the whole run (even after the services object is
// replaced); 176 and null when there is none.
const char* ApplicationDataFolder(QvError* error);

// A new malloc'ed copy of the archive folder's path (created when missing), freed with free; null
// with 28 when there is no data folder, or with the creation error.
char* TopMavrelArchiveFolder(QvError* error);

// True when archives may be deleted (the archive window is not open).
bool TopMavrelCanCleanUpArchives();

// The system-information record, valid for the whole run and never freed by the caller; null when
// there is none (the reports then end with 132).
const QvSystemInfoRec* TopMavrelGetSystemInfoRec();

// True while the interface shows a running job's page.
bool IsAnOnGoingJobDisplaying();

// Asks the interface to drop the path from its source and destination stacks.
void RemovePathFromFileSystemStacks(const char* path);

// True when the path is a destination of the job being composed.
bool IsPathBeingUsedInTemplate(const char* path);
