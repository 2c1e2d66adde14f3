#pragma once
// Facts fixed when the program is built (generated at build time).

// The program's version, e.g. "1.3.4".
const char* QvBuildVersionText();
// Build date "Mmm dd yyyy" and time "hh:mm:ss", as the compiler states them.
const char* QvBuildDateText();
const char* QvBuildTimeText();
// Reverse-domain identifier of the application, e.g. "org.mavrel.Mavrel".
const char* QvApplicationIdentifier();
