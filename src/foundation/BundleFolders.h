#pragma once
// The program's own folders, found relative to the running executable (<prefix>/bin): resources
// in <prefix>/share/mavrel, private libraries in <prefix>/lib/mavrel and plug-ins in
// <prefix>/lib/mavrel/plugins. The build tree has the same layout. Also the update list's address.
//
// A char* result is a malloc'ed block the caller frees with free(). Codes: foundation/QvPathCodes.h.

#include "foundation/QvError.h"

#include <string>

// The resources folder; "" (or null) with -22 when it is missing, -1 when memory runs out.
std::string CopyCFURLResourcePath(QvError* error);
char* CopyResourcePath(QvError* error);
std::string GetNSResourcePath();

// The private libraries and the plug-ins folders; null with 144 when missing, -1 when memory runs out.
char* CopyFrameworkPath(QvError* error);
char* CopyPluginsPath(QvError* error);

// The address of the update list. Its host is a reserved name that never resolves until the
// project has an update server.
std::string GetCurrentVersionFileURLString();
