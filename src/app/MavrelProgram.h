#pragma once
// The program's life: start, the event loop, quit requests and shutdown. main() calls these; the
// tests call them in-process (start, pump the loop, request a quit, shut down), with options that
// reach the job center.
//
// Quitting: the user's requests (closing the main window, the Quit item, the session manager's
// commit-data request) ask the quit question when jobs run; SIGINT, SIGTERM and SIGHUP quit without
// asking, after closing any open dialog (answered 0). A request while a modal loop runs (a dialog,
// the file chooser, the update window, its downloads) waits until the last one has returned; a
// request while quitting is ignored.

#include "shell/core/TopMavrel.h"

#include <optional>

class AppDelegate;
class QWidget;

struct MavrelProgramOptions
{
    // What the back end is built with (the job center's file layer, for instance).
    TopMavrelOptions backEnd;
    // Listen for SIGINT, SIGTERM and SIGHUP.
    bool handleSignals = true;
};

// Exit statuses besides 0, kQvExitJobLeftRunning and those of a failed start-up (the code's low 8
// bits, AppDelegate::exitStatusForCode). Another program holds the data folder and did not answer
// (it is still starting, or quitting), or could not be reached.
constexpr int kMavrelExitAlreadyRunning = 75;

enum class MavrelQuitRequest
{
    kUser,   // asks the quit question when jobs run
    kSignal, // closes open dialogs and quits without asking
};

// Makes the application object (unless one exists), sets the arguments and the clip formats,
// installs the Qt dispatcher, registers the factories, takes the data folder (or asks the program
// holding it to come forward), makes the delegate (the whole back end), shows the main window and
// queues the launch-finished call. None when the program now runs; an exit status when it has
// already ended: 0 when the program holding the data folder was brought forward,
// kMavrelExitAlreadyRunning when it did not answer or could not be reached (said on standard error
// and in a dialog). A failing start-up ends the process (dialog 301).
std::optional<int> MavrelStart(int& argc, char** argv, MavrelProgramOptions options = {});

// Runs the event loop until the program quits.
void MavrelRunLoop();

// A quit request as described above. True when termination ran now.
bool MavrelRequestQuit(MavrelQuitRequest request);

// The session manager's commit-data request (the session ends): the user's quit request. False
// when the session must not end now: the user kept the running jobs, or jobs run while a modal loop
// is open, so the question waits until it has returned.
bool MavrelCommitData();

// After the loop: termination (if no request ran it), then the back end is destroyed. When a job
// or queue thread outlived its bound (the log names the job left running), only the log is flushed
// and the process ends at once with kQvExitJobLeftRunning, so nothing is freed under a running
// thread and the failure is not taken for a clean end. Ends the application object when start made
// it; on Wayland the process ends there with 0 instead (Qt's Wayland client can hang in it).
void MavrelShutdown();

// While the program runs.
AppDelegate* MavrelDelegate();
QWidget* MavrelMainWindow();
bool MavrelIsQuitting();
// Once termination ran: true when every job and queue thread returned in time.
std::optional<bool> MavrelTerminationResult();
