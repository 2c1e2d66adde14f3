#pragma once
// The Qt platform plug-ins the program would find, read before Qt starts. Qt passes over a
// platform whose plug-in is missing (on Debian the Wayland one is a package of its own) and aborts
// when no other platform opens, so the display check tries only platforms that have one.

#include <functional>
#include <set>
#include <string>
#include <vector>

// The names, in lower case, the installed platform plug-ins answer to ("xcb", "wayland",
// "offscreen", ...), looked for where Qt looks: the folder of "-platformpluginpath" or
// QT_QPA_PLATFORM_PLUGIN_PATH, then "platforms" under each folder of QT_PLUGIN_PATH, Qt's own
// plug-in folder and the program's folder. Read from each plug-in's metadata; none is loaded.
std::set<std::string> QvInstalledPlatformPlugins(const std::vector<std::string>& arguments,
                                                 const std::function<std::string(const char*)>& variable);
