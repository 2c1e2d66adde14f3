#pragma once
// Finding processes, detaching standard input and output, and running a system tool as a child
// process. Processes are read from procfs; nothing here runs a shell.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// A process serial number: two words, both 0 when invalid.
struct ProcessSerialNumber
{
    uint32_t highLongOfPSN = 0;
    uint32_t lowLongOfPSN = 0;
};

// Makes the null device standard input, output and error. 0, or -1 when it cannot be opened or
// installed.
int DisableStdIO();

// A process's name is its kernel command name or, when that was cut to the kernel's 15 bytes, the
// last component of its first command-line argument. Processes that have ended (zombies not yet
// reaped included) or end during the scan are skipped.
// The first process other than the caller with that name; 0 when there is none (or a null name).
pid_t Get_ProcessID(const char* name);
// How many processes (the caller included) have that name.
int NumberOfProcessesWithName(const char* name);
// These programs do not exist on this system; kept for callers that ask.
bool KextCacheProcessRunning();
bool PreviewProcessRunning();

// There is no safe boot mode here: always false.
bool MacInSafeBoot();
// There are no code signatures here: always false.
bool CodeSignatureValid(const char* path);

void InitializePSN_ToInvalid(ProcessSerialNumber* psn);
bool IsPSN_Valid(const ProcessSerialNumber* psn);
bool PSNsEqual(const ProcessSerialNumber* first, const ProcessSerialNumber* second);

// Runs the program at an absolute path with the arguments (arguments[0] is its name), without a
// shell, standard input on the null device and standard output there too, or, with `outputPath`,
// into that file, which must not exist yet (it is never followed through a link). True only when
// it ran and exited normally with status 0: a program that cannot be started, is killed by a signal
// or exits non-zero is false. The output file is left as the program wrote it either way.
bool RunToolQuietly(const std::string& program, const std::vector<std::string>& arguments,
                    const char* outputPath = nullptr);
