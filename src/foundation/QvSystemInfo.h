#pragma once
// The system-information record that the TXT, CSV and PDF reports print: operating system,
// processors and memory. The shell's services object fills one when it is made and hands it out
// through TopMavrelGetSystemInfoRec.

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kQvSystemInfoVersionSize = 1024;

struct QvSystemInfoRec
{
    uint8_t fMajorVersion = 0; // 0 when the system does not say
    uint8_t fMinorVersion = 0;
    char fVersionString[kQvSystemInfoVersionSize] = {}; // NUL-terminated UTF-8
    uint8_t fProcessorCount = 0;                        // logical processors online, at most 255
    uint64_t fPhysicalMemory = 0;                       // bytes
};

// What a record is made from, as the running system states it.
struct QvSystemFacts
{
    std::string fVersionID;     // os-release VERSION_ID, e.g. "12" or "22.04"
    std::string fPrettyName;    // os-release PRETTY_NAME ("Linux" when the system gives none)
    std::string fKernelRelease; // uname release
    long fProcessorsOnline = 0;
    uint64_t fPhysicalMemory = 0;
};

// Reads the facts of the running system (os-release, uname, sysconf).
QvSystemFacts QvSystemInfoReadFacts();

// The record of the facts: the version numbers from the leading "major.minor" of the version ID
// (each at most 255; 0 when absent), the text "<pretty name> (kernel <release>)" cut to fit on a
// character boundary, the processor count saturated at 255 (never wrapped: a machine with 256
// threads must not report 0) and the memory as given.
QvSystemInfoRec QvSystemInfoMakeRecord(const QvSystemFacts& facts);
