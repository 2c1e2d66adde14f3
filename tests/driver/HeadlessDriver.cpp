// Runs one offload job with no window: opens the job center on the data folder of XDG_DATA_HOME
// (or --data), answers the user's questions from its options, creates the job from a job packet
// file (or straight from the options: a name that is not UTF-8 fits in no property-list file),
// prints one line per status change, alert and question, and exits with the job's final status (1
// finished, 2 errored, 15 cancelled), except that a finished job whose closing steps failed (its
// archive, a report, a checksum list or MHL, the eject) exits 73: its copies are verified, but its
// proof is not all where it should be.
//
//   mavrel_headless_driver --make-packet FILE --job-id ID --source PATH... --dest PATH...
//   mavrel_headless_driver [--data FOLDER] (--packet FILE | --job-id ID --source PATH... --dest PATH...)
//                          [--permission yes|no] [--conflict 0|1|2] [--write-delay-ms N]
//                          [--sync-delay-ms N] [--hold-before-rename] [--refuse-no-replace]
//                          [--gate FOLDER] [--flip-writes PATTERN] [--hold-at-verification]
//                          [--remove-stopped-copies yes|no]
//   mavrel_headless_driver [--data FOLDER] --open-only [--remove-stopped-copies yes|no]
//   mavrel_headless_driver [--data FOLDER] --make-reports-again UUID FOLDER [--remove-stopped-copies yes|no]
//
// Whatever it does, once the job center is open it tells each job that stopped before it ended
// (killed, crashed) as the program does at its start: the question 210 naming the folders, counts
// and sizes of its hidden copies, answered from --remove-stopped-copies (default no: they and the
// job's record are kept, and told again at the next start).
//
// --hold-before-rename stops the first plain rename of a copy for good (where the file system refuses
// the no-replace rename and hard links, after the name was found free), with the line "holding
// before a rename", so a test can kill the process there.
//
// --refuse-no-replace makes every no-replace rename answer EINVAL and every hard link EPERM, as
// exFAT through FUSE does, so copies take their names by a check and a plain rename.
// --gate FOLDER holds the job at its first naming question ("holding at the folder answer") until
// FOLDER/answer exists, and between the check of its first plain rename's name and the rename
// ("holding before a rename") until FOLDER/rename exists, so a test can line two programs up there.
// --flip-writes makes the first byte of every write to a file whose path matches the pattern (fnmatch)
// reach it inverted, the write and its sync reporting success: a drive that writes wrong. With
// --hold-at-verification every opening of a copy to read it back for its verification stops for good,
// with the line "holding at a verification read", so a test can kill the process there.
//
// --open-only prints "archive <UUID> status <status>" for every row of the archive list, the status
// as the list shows it: 2 for a job that failed or whose report phase never ended, the stored 13 for
// one that passed, followed by " warning: <words>" where its drives lack some of their proof ("Passed,
// with a warning" in the window, with those words). --make-reports-again makes the
// archive's reports again into the folder, as the archive window's "Make Reports Again" does, prints
// "reports made again: <code>" and then the rows as --open-only does.
//
// Exit codes besides the job's status: 64 bad usage, 70 the job center or the job could not be made,
// 71 no end within the time limit, 73 finished with a clean-up error.

#include "clips/JobTaskFileVideo.h"
#include "foundation/HeadlessShellServices.h"
#include "foundation/QvError.h"
#include "foundation/QvPacket.h"
#include "jobcenter/archive/ArchivedRecords.h"
#include "jobcenter/archive/StoppedJobs.h"
#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/jobs/Job.h"
#include "jobcenter/jobs/JobCenter.h"
#include "jobcenter/support/JobPackets.h"
#include "jobcenter/volumes/VolumeMonitor.h"
#include "platform/OpenFileLimit.h"
#include "shell/core/QvAlertTable.h"
#include "support/FaultInjectingFileIO.h"
#include "support/RecordingShellServices.h"

#include <QGuiApplication>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace mavrel::test;

namespace {

constexpr int kExitUsage = 64;
constexpr int kExitFailed = 70;
constexpr int kExitTimeOut = 71;
constexpr int kExitFinishedWithCleanUpError = 73;

std::mutex gPrintMutex;

void PrintLine(const std::string& line)
{
    std::lock_guard lock(gPrintMutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

const char* StatusName(QvStatus status)
{
    switch (status) {
    case kQvStatusNew:
        return "new";
    case kQvStatusFinished:
        return "finished";
    case kQvStatusErrored:
        return "errored";
    case kQvStatusPreparing:
        return "preparing";
    case kQvStatusCopying:
        return "copying";
    case kQvStatusVerifying:
        return "verifying";
    case kQvStatusReports:
        return "reports";
    case kQvStatusWaiting:
        return "waiting";
    case kQvStatusCleaningUp:
        return "cleaning up";
    case kQvStatusSourceChanges:
        return "source changes";
    case kQvStatusSourceIntegrity:
        return "source integrity";
    case kQvStatusMetadata:
        return "metadata";
    case kQvStatusArchiving:
        return "archiving";
    case kQvStatusArchivingAfterError:
        return "archiving after an error";
    case kQvStatusCancelled:
        return "cancelled";
    default:
        return "?";
    }
}

// Prints the line, then waits until the file exists.
void WaitAtGate(const std::string& line, const std::string& file)
{
    PrintLine(line);
    while (::access(file.c_str(), F_OK) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The words the window shows for the alert: the caller's prompt, or the type's own as its row in
// the alert table says.
std::string WindowPrompt(QvAlertType type, const std::string& prompt)
{
    return QvAlertTextsFor(type, prompt.empty() ? std::nullopt : std::optional<std::string>(prompt)).fPrompt;
}

// The recording double, whose log lines also reach the program's log file, whose alerts and
// questions are printed with the words the window would show, so a user sees why a job was refused,
// and whose system record is the machine's own, as the program's services object reads it, so the
// reports describe the machine that made them.
class DriverShellServices : public RecordingShellServices
{
public:
    DriverShellServices() : fHost(std::make_shared<QvHeadlessShellServices>()) { setSystemInfo(fHost->systemInfo()); }
    QvError openLogFile()
    {
        const QvError code = fHost->openLogger();
        fLogOpen.store(code == kQvNoError);
        return code;
    }
    void log(const std::string& text) override
    {
        RecordingShellServices::log(text);
        if (fLogOpen.load())
            fHost->log(text);
    }
    void alert(QvAlertType type, const std::string& prompt, QvError code) override
    {
        RecordingShellServices::alert(type, prompt, code);
        PrintLine("alert " + std::to_string(type) + " error " + QvErrorCodeText(code) + ": " +
                  WindowPrompt(type, prompt));
    }
    void setRemoveStoppedCopies(bool remove) { fRemoveStoppedCopies = remove; }
    bool askPermissionForType(QvAlertType type, const std::string& prompt, QvError* error) override
    {
        bool answer = fRemoveStoppedCopies;
        if (type == kQvQuestionRemoveStoppedJobCopies)
            QvErrorSet(error, kQvNoError);
        else
            answer = RecordingShellServices::askPermissionForType(type, prompt, error);
        PrintLine("question " + std::to_string(type) + " answered " + (answer ? "yes" : "no") + ": " +
                  WindowPrompt(type, prompt));
        return answer;
    }

private:
    const std::shared_ptr<QvHeadlessShellServices> fHost;
    std::atomic<bool> fLogOpen{false};
    bool fRemoveStoppedCopies = false;
};

struct Options
{
    std::optional<std::string> dataHome;
    std::string packet;
    std::string makePacket;
    std::string jobID;
    std::vector<std::string> sources;
    std::vector<std::string> destinations;
    bool openOnly = false;
    std::string remakeUUID;
    std::string remakeFolder;
    bool permission = false;
    int conflictAction = 0;
    int writeDelayMilliseconds = 0;
    int syncDelayMilliseconds = 0;
    bool holdBeforeRename = false;
    bool refuseNoReplace = false;
    std::string gate;
    std::string flipWrites;
    bool holdAtVerification = false;
    bool removeStoppedCopies = false;
    int timeLimitSeconds = 3600;
};

void Usage()
{
    std::fprintf(stderr,
                 "usage: mavrel_headless_driver --make-packet FILE --job-id ID --source PATH... --dest PATH...\n"
                 "       mavrel_headless_driver [--data FOLDER] (--packet FILE | --job-id ID --source PATH...\n"
                 "                              --dest PATH...) [--permission yes|no] [--conflict 0|1|2]\n"
                 "                              [--write-delay-ms N] [--sync-delay-ms N] [--hold-before-rename]\n"
                 "                              [--refuse-no-replace] [--gate FOLDER] [--flip-writes PATTERN]\n"
                 "                              [--hold-at-verification] [--time-limit S]\n"
                 "       mavrel_headless_driver [--data FOLDER] --open-only\n"
                 "       mavrel_headless_driver [--data FOLDER] --make-reports-again UUID FOLDER\n"
                 "       (each: [--remove-stopped-copies yes|no])\n");
}

bool Parse(int argc, char** argv, Options& options)
{
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        const auto value = [&]() -> std::optional<std::string> {
            if (index + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++index]);
        };
        std::optional<std::string> text;
        if (argument == "--open-only")
            options.openOnly = true;
        else if (argument == "--make-reports-again" && (text = value()) && index + 1 < argc) {
            options.remakeUUID = *text;
            options.remakeFolder = argv[++index];
        } else if (argument == "--data" && (text = value()))
            options.dataHome = *text;
        else if (argument == "--packet" && (text = value()))
            options.packet = *text;
        else if (argument == "--make-packet" && (text = value()))
            options.makePacket = *text;
        else if (argument == "--job-id" && (text = value()))
            options.jobID = *text;
        else if (argument == "--source" && (text = value()))
            options.sources.push_back(*text);
        else if (argument == "--dest" && (text = value()))
            options.destinations.push_back(*text);
        else if (argument == "--permission" && (text = value()) && (*text == "yes" || *text == "no"))
            options.permission = *text == "yes";
        else if (argument == "--conflict" && (text = value()) && (*text == "0" || *text == "1" || *text == "2"))
            options.conflictAction = std::atoi(text->c_str());
        else if (argument == "--write-delay-ms" && (text = value()))
            options.writeDelayMilliseconds = std::atoi(text->c_str());
        else if (argument == "--sync-delay-ms" && (text = value()))
            options.syncDelayMilliseconds = std::atoi(text->c_str());
        else if (argument == "--refuse-no-replace")
            options.refuseNoReplace = true;
        else if (argument == "--gate" && (text = value()))
            options.gate = *text;
        else if (argument == "--hold-before-rename")
            options.holdBeforeRename = true;
        else if (argument == "--flip-writes" && (text = value()))
            options.flipWrites = *text;
        else if (argument == "--hold-at-verification")
            options.holdAtVerification = true;
        else if (argument == "--remove-stopped-copies" && (text = value()) && (*text == "yes" || *text == "no"))
            options.removeStoppedCopies = *text == "yes";
        else if (argument == "--time-limit" && (text = value()))
            options.timeLimitSeconds = std::atoi(text->c_str());
        else
            return false;
    }
    const bool jobOptions = !options.jobID.empty() && !options.sources.empty() && !options.destinations.empty();
    if (!options.makePacket.empty())
        return jobOptions;
    const bool remake = !options.remakeUUID.empty();
    if (!options.jobID.empty() || !options.sources.empty() || !options.destinations.empty())
        return jobOptions && !options.openOnly && !remake && options.packet.empty();
    return int(options.openOnly) + int(remake) + int(!options.packet.empty()) == 1;
}

// Absolute: the job center takes absolute paths only.
std::string Absolute(const std::string& path)
{
    if (path.starts_with("/"))
        return path;
    char* folder = ::getcwd(nullptr, 0);
    const std::string absolute = folder == nullptr ? path : std::string(folder) + "/" + path;
    std::free(folder);
    return absolute;
}

// The job packet of --job-id, --source and --dest.
QvPlistValue PacketFromOptions(const Options& options)
{
    std::vector<std::string> sources, destinations;
    for (const std::string& path : options.sources)
        sources.push_back(Absolute(path));
    for (const std::string& path : options.destinations)
        destinations.push_back(Absolute(path));
    return MakeJobPacket(options.jobID, sources, destinations);
}

int MakePacket(const Options& options)
{
    std::string message;
    if (!WriteJobPacketFile(options.makePacket, PacketFromOptions(options), &message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return kExitFailed;
    }
    PrintLine("wrote " + options.makePacket);
    return 0;
}

// One line per archive row: its UUID, the status the archive list shows it by and the warning the row
// gives with it, if any.
int OpenOnly()
{
    for (uint32_t index = 0; index < JobCenter::shared()->getArchiveListCount(); ++index) {
        QvError error = kQvNoError;
        QvPacketRec* row = JobCenter::shared()->getArchiveDataAt(index, &error);
        QvFrameRec* frame = QvPacketGetFrameAtIndex(row, 0, &error);
        if (frame != nullptr) {
            QvPayloadRec* payload = QvFrameGetPayloadForKey(frame, "kStatusCodeKey", nullptr);
            long long status = 0;
            const bool read = QvStoredPayloadNumber(payload, &status);
            std::string line =
                std::string("archive ") + frame->fKey + " status " + (read ? std::to_string(status) : "?");
            if (payload != nullptr && !payload->fDescription.empty())
                line += " warning: " + payload->fDescription;
            PrintLine(line);
        }
        QvPacketDestroyPacket(row);
    }
    return 0;
}

// The archive's reports made again into the folder, through the job center as the window asks for
// them; then the rows.
int MakeReportsAgain(const Options& options)
{
    const QvError code = JobCenter::shared()->createReportForArchivedJobWith(options.remakeUUID.c_str(),
                                                                             Absolute(options.remakeFolder).c_str());
    PrintLine("reports made again: " + QvErrorCodeText(code));
    OpenOnly();
    return code == kQvNoError ? 0 : kExitFailed;
}

int RunJob(const Options& options, DriverShellServices& shell)
{
    std::string message;
    const QvPlistValue packet =
        options.packet.empty() ? PacketFromOptions(options) : ReadJobPacketFile(options.packet, &message);
    if (!packet) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return kExitFailed;
    }
    std::string uuid;
    const QvError created = JobCenter::shared()->createNewJob(packet, &uuid);
    if (created != kQvNoError) {
        PrintLine("job not created: " + QvErrorCodeText(created));
        return kExitFailed;
    }
    PrintLine("job " + uuid);
    const bool ended = shell.waitForCalls("NotifyJobFinishedWith", 1, std::chrono::seconds(options.timeLimitSeconds));
    const JobRef job = JobCenter::shared()->getJobWith(uuid.c_str(), nullptr);
    if (!ended || job == nullptr)
        return kExitTimeOut;
    job->join();
    PrintLine(std::string("end ") + std::to_string(job->statusCode()) + " " + StatusName(job->statusCode()) +
              " error " + QvErrorCodeText(job->jobError()) + " clean-up " + QvErrorCodeText(job->cleanUpError()));
    // "Finished" alone would tell a script that the card may be wiped although a report, list or
    // MHL is missing.
    if (job->statusCode() == kQvStatusFinished && job->cleanUpError() != kQvNoError)
        return kExitFinishedWithCleanUpError;
    return job->statusCode();
}

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    Options options;
    if (!Parse(argc, argv, options)) {
        Usage();
        return kExitUsage;
    }
    if (!options.makePacket.empty())
        return MakePacket(options);
    if (options.dataHome)
        ::setenv("XDG_DATA_HOME", Absolute(*options.dataHome).c_str(), 1);
    // As the program does at its start.
    QvRaiseOpenFileLimit();
    // The PDF report draws through Qt, and the power inhibitor talks D-Bus through it: both need
    // an application object, which needs no display offscreen.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);

    auto shell = std::make_shared<DriverShellServices>();
    shell->setDefaultPermissionAnswer(options.permission);
    shell->setRemoveStoppedCopies(options.removeStoppedCopies);
    if (options.gate.empty()) {
        shell->setConflictAnswerer(AnswerConflictsWith(options.conflictAction));
    } else {
        shell->setConflictAnswerer(
            [gate = Absolute(options.gate), answer = AnswerConflictsWith(options.conflictAction)](
                const std::string& uuid, QvPacketRec* conflicts, QvError* error) {
                WaitAtGate("holding at the folder answer", gate + "/answer");
                return answer(uuid, conflicts, error);
            });
    }
    QvShellServicesInstall(shell);
    if (const QvError code = shell->openLogFile(); code != kQvNoError)
        PrintLine("log file: " + QvErrorCodeText(code));

    QvLog("Headless driver started");
    // The clip formats, as the program installs them, before the job center opens.
    QvInstallCameraClipFormats();
    QvError error = kQvNoError;
    const std::string dataFolder = shell->applicationDataFolder(&error);
    if (error != kQvNoError) {
        PrintLine("no data folder: " + QvErrorCodeText(error));
        return kExitFailed;
    }
    SettingsHandler settings(dataFolder);
    const QvError settingsCheck = settings.checkSettings();
    PrintLine("settings " + QvErrorCodeText(settingsCheck));

    // The program makes the volume monitor at start-up; jobs find it through VolumeMonitor::shared().
    VolumeMonitor monitor(&error);
    if (error != kQvNoError) {
        PrintLine("no volume monitor: " + QvErrorCodeText(error));
        return kExitFailed;
    }
    FaultInjectingFileIO slowIO;
    JobCenterOptions centerOptions;
    if (options.writeDelayMilliseconds > 0) {
        // Every write after the first is slowed, so a test can stop the process with part of a
        // file written.
        IOFault slow;
        slow.operation = IOOperation::kWrite;
        slow.firstCall = 2;
        slow.count = 0;
        slow.latency = std::chrono::milliseconds(options.writeDelayMilliseconds);
        slowIO.addFault(slow);
        centerOptions.jobEnvironment.fileIO = &slowIO;
    }
    if (options.syncDelayMilliseconds > 0) {
        // Every sync of a copy or of a whole file system is slowed, so a test can stop the process
        // with copies written whole that wait for their batch's sync.
        for (const IOOperation operation : {IOOperation::kSync, IOOperation::kSyncFileSystem}) {
            IOFault slow;
            slow.operation = operation;
            // A copy's own sync (under its temporary name), not that of a folder made for it.
            slow.pattern = operation == IOOperation::kSync ? "*.partial" : "*";
            slow.count = 0;
            slow.latency = std::chrono::milliseconds(options.syncDelayMilliseconds);
            slowIO.addFault(slow);
        }
        centerOptions.jobEnvironment.fileIO = &slowIO;
    }
    if (options.holdBeforeRename) {
        IOFault hold;
        hold.operation = IOOperation::kRenameReplacing;
        hold.before = [] {
            PrintLine("holding before a rename");
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        };
        slowIO.addFault(hold);
        centerOptions.jobEnvironment.fileIO = &slowIO;
    }
    if (options.refuseNoReplace) {
        RefuseNoReplaceAndLinks(slowIO);
        centerOptions.jobEnvironment.fileIO = &slowIO;
    }
    if (!options.gate.empty()) {
        IOFault hold;
        hold.operation = IOOperation::kRenameReplacing;
        hold.before = [gate = Absolute(options.gate)] { WaitAtGate("holding before a rename", gate + "/rename"); };
        slowIO.addFault(hold);
        centerOptions.jobEnvironment.fileIO = &slowIO;
    }
    if (!options.flipWrites.empty()) {
        IOFault flip;
        flip.operation = IOOperation::kWrite;
        flip.pattern = options.flipWrites;
        flip.count = 0;
        flip.flipFirstByte = true;
        slowIO.addFault(flip);
        centerOptions.jobEnvironment.fileIO = &slowIO;
    }
    if (options.holdAtVerification) {
        IOFault hold;
        hold.operation = IOOperation::kOpenForVerify;
        hold.count = 0;
        hold.before = [] {
            PrintLine("holding at a verification read");
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        };
        slowIO.addFault(hold);
        centerOptions.jobEnvironment.fileIO = &slowIO;
    }
    if (const QvError code = JobCenter::openJobCenter(std::move(centerOptions)); code != kQvNoError) {
        PrintLine("job center not opened: " + QvErrorCodeText(code));
        return kExitFailed;
    }
    JobCenter::shared()->setStatusObserver([](const JobRef& job, QvStatus status) {
        PrintLine("status " + std::to_string(status) + " " + StatusName(status) + " (" + job->jobID() + ")");
    });
    // As the program tells them once its window is up.
    JobCenter::shared()->tellStoppedJobs();
    const int result = options.openOnly              ? OpenOnly()
                       : !options.remakeUUID.empty() ? MakeReportsAgain(options)
                                                     : RunJob(options, *shell);
    JobCenter::closeJobCenter();
    QvShellServicesInstall(nullptr);
    return result;
}
