#pragma once
// Whether the program can open its window: Qt's desktop platforms (X11 and Wayland) need a display
// to connect to, and without one Qt ends the program with an abort. The program checks first and
// says in one line what it needs.

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The one line to show when the platform Qt will use is X11 or Wayland and no display for it is
// set; none when there is a display, or when another platform is asked for (QT_QPA_PLATFORM or
// "-platform", as "offscreen" for a run without a desktop). `variable` gives an environment
// variable's value ("" when unset).
std::optional<std::string> QvMissingDesktopSession(const std::vector<std::string>& arguments,
                                                   const std::function<std::string(const char*)>& variable);
