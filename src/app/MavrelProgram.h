#pragma once
// The program's life: start, the event loop, quit requests and shutdown. main() calls these; the
// tests call them in-process (start, pump the loop, request a quit, shut down), with options that
// reach the job center.
//
// Quitting: the user's requests (closing the main window, the Quit item, the session manager's
// commit-data request) ask the quit question when jobs run; SIGINT, SIGTERM and SIGHUP quit without
// asking, after closing any open dialog (answered 0). A request while a dialog is open waits until
// the last one has closed; a request while quitting is ignored.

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

enum class MavrelQuitRequest
{
    kUser,   // asks the quit question when jobs run
    kSignal, // closes open dialogs and quits without asking
};

// Makes the application object (unless one exists), sets the arguments and the clip formats,
// installs the Qt dispatcher, registers the factories, checks for another instance on the same data
// folder, makes the delegate (the whole back end), shows the main window and queues the
// launch-finished call. None when the program now runs; an exit status when it has already ended
// (another instance was brought forward). A failing start-up ends the process (dialog 301).
std::optional<int> MavrelStart(int& argc, char** argv, MavrelProgramOptions options = {});

// Runs the event loop until the program quits.
void MavrelRunLoop();

// A quit request as described above. True when termination ran now.
bool MavrelRequestQuit(MavrelQuitRequest request);

// After the loop: termination (if no request ran it), then the back end is destroyed. When a job
// or queue thread outlived its bound, only the log is flushed and the process ends at once with 0,
// so nothing is freed under a running thread. Ends the application object when start made it.
void MavrelShutdown();

// While the program runs.
AppDelegate* MavrelDelegate();
QWidget* MavrelMainWindow();
bool MavrelIsQuitting();
// Once termination ran: true when every job and queue thread returned in time.
std::optional<bool> MavrelTerminationResult();
