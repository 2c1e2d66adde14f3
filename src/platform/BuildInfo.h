#pragma once
// Facts fixed when the program is built: version and identifier for every binary, the build's date and
// time only for the program that shows them.

// The program's version, e.g. "1.3.4".
const char* QvBuildVersionText();
// Reverse-domain identifier of the application, e.g. "org.mavrel.Mavrel".
const char* QvApplicationIdentifier();

// Build date "Mmm dd yyyy" and time "hh:mm:ss"; "unknown" in a binary that carries no build stamp
// (libraries and tests are not relinked for a new time, only the program is).
const char* QvBuildDateText();
const char* QvBuildTimeText();
// Records the date and time the build stamp carries; texts must outlive the program.
void QvSetBuildStamp(const char* date, const char* time);
// Defined by the generated build stamp that only the program links; calls QvSetBuildStamp.
void QvInstallBuildStamp();
