#pragma once
// The local socket by which a launch asks the running program of its data folder to come forward:
// where it may listen, and the asking side. A socket file in the user's private folder, or a name in
// the abstract socket namespace; either way each side checks that the other is this user's.

#include <chrono>
#include <string>

struct QvActivationAddress
{
    std::string path; // the socket file's path, or the abstract name without its leading NUL
    bool abstract = false;

    // The path, or "@<name>" for an abstract name.
    std::string text() const { return abstract ? "@" + path : path; }
};

// The exchange: a launch writes the request, the running program answers.
inline constexpr char kQvReopenRequest[] = "reopen\n";
inline constexpr char kQvReopenAnswer[] = "ok\n";

// A socket of the address, bound and listening; -1 with the reason. Only the data folder's lock
// holder calls it: a socket file at the path was left by a program that is gone, and goes.
int QvListenOn(const QvActivationAddress& address, std::string& reason);

enum class QvAskOutcome
{
    kAnswered,   // this user's program there came forward
    kUnanswered, // this user's program there took the request and did not answer in time
    kUnreached,  // nothing of this user listens there (nothing, another user's, or a full queue)
};

// Connects to the address, asks the program there (this user's only) to come forward and waits for
// its answer until `deadline`.
QvAskOutcome QvAskToComeForward(const QvActivationAddress& address, std::chrono::steady_clock::time_point deadline);
