#pragma once
// A bus is checked on a plain socket of our own before Qt D-Bus is given it. Qt D-Bus opens every
// connection on one internal thread and waits there without a time limit, so a bus that accepts a
// connection and never answers would stop every later connection of the process (the notifications,
// the screen-saver inhibition, the disk service) and the thread that asked. The probe connects,
// authenticates (EXTERNAL) and says Hello, all within the time given, and tells which entry of the
// address answered.
//
// Addresses are the D-Bus form: entries separated by ';', each "transport:key=value,...", values
// %-escaped. Entries of the unix transport (path= or abstract=) can be checked; any other entry is
// passed over with its reason, since nothing here can tell whether it would answer.

#include <chrono>
#include <string>

// The first entry of `address` that answered Hello in time, as an address text of that entry
// alone; "" with the reasons of the entries in `reason` when none did. `reachedButSilent` (may be
// null) tells whether some entry took the connection and then failed to answer as a bus does: such
// a bus may hold whoever talks to it, while one that is not there (no socket) fails at once.
std::string QvProbeBusAddress(const std::string& address, std::chrono::milliseconds timeout, std::string* reason,
                              bool* reachedButSilent = nullptr);
