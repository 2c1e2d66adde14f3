#pragma once
// Whether the program can open its window: Qt's desktop platforms (X11 and Wayland) need a display
// to connect to, and where none answers Qt ends the program with an abort and a message that blames
// the installation. The program tries the displays first, those Qt will try, and says in one line
// what is missing.

#include <functional>
#include <optional>
#include <string>
#include <vector>

// How a display is tried: true when it takes a connection; and whether Qt finds a platform's plug-in.
struct QvDisplayProbes
{
    std::function<bool(const std::string& display)> x11;     // a DISPLAY value, such as ":0"
    std::function<bool(const std::string& display)> wayland; // a WAYLAND_DISPLAY value, such as "wayland-0"
    std::function<bool(const std::string& platform)> plugin; // a platform name, such as "xcb" or "wayland-egl"
};

// Connects and disconnects at once: X11 through libxcb (as Qt's X11 platform does, the user's
// XAUTHORITY included), Wayland through libwayland-client. The plug-ins are those installed where
// Qt looks for them with these arguments and variables.
QvDisplayProbes QvConnectingDisplayProbes(const std::vector<std::string>& arguments,
                                          const std::function<std::string(const char*)>& variable);

// The one line to show when the program cannot open its window; none when it can, or when another
// platform than X11 and Wayland is asked for (QT_QPA_PLATFORM or "-platform", as "offscreen" for a
// run without a desktop). The platforms are those Qt tries, in its order: the ones asked for, else
// Wayland (when WAYLAND_DISPLAY is set or XDG_SESSION_TYPE is "wayland") and then X11. A platform
// whose plug-in is not installed is passed over, as Qt passes over it. The window can open when the
// display of a platform with its plug-in takes a connection: the X11 display of "-display" or
// DISPLAY, the Wayland display WAYLAND_DISPLAY (else "wayland-0", as Qt uses); a WAYLAND_SOCKET
// handed down is taken as open (trying it would use it up). `variable` gives an environment
// variable's value ("" when unset).
std::optional<std::string> QvMissingDesktopSession(const std::vector<std::string>& arguments,
                                                   const std::function<std::string(const char*)>& variable,
                                                   const QvDisplayProbes& probes);
