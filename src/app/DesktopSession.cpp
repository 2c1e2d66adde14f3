// Whether a desktop session answers: the platforms asked for and a probe of their display.

#include "app/DesktopSession.h"

#include "app/PlatformPlugins.h"

#include <wayland-client.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <sstream>

namespace {

// The platforms asked for, in the order Qt tries them: "-platform" before QT_QPA_PLATFORM, a list
// separated by ";", each name without its options after ":".
std::vector<std::string> PlatformsAskedFor(const std::vector<std::string>& arguments,
                                           const std::function<std::string(const char*)>& variable)
{
    // The variable is read first so that a "-platform" argument overrides it, and the last such
    // argument wins. The loop starts after the program name and stops one short of the end, so a
    // flag with no value after it is ignored.
    std::string asked = variable("QT_QPA_PLATFORM");
    for (size_t index = 1; index + 1 < arguments.size(); ++index)
        if (arguments[index] == "-platform" || arguments[index] == "--platform")
            asked = arguments[index + 1];
    std::vector<std::string> platforms;
    std::istringstream list(asked);
    // For example, "wayland;xcb:foo" gives "wayland" and "xcb". Entries that are empty or only
    // options, such as those from ";;" or ":opt", are dropped, so an unset or empty value gives no
    // platforms.
    for (std::string entry; std::getline(list, entry, ';');)
        if (const std::string name = entry.substr(0, entry.find(':')); !name.empty())
            platforms.push_back(name);
    return platforms;
}

// The platforms Qt tries, in its order: those asked for, else Wayland first in a Wayland session
// (WAYLAND_DISPLAY set or XDG_SESSION_TYPE "wayland"), then X11.
std::vector<std::string> PlatformsTried(const std::vector<std::string>& arguments,
                                        const std::function<std::string(const char*)>& variable)
{
    std::vector<std::string> platforms = PlatformsAskedFor(arguments, variable);
    // The session-based default applies only when nothing usable was asked for, and "xcb" always
    // comes last in it. So the list returned is never empty.
    if (platforms.empty()) {
        if (!variable("WAYLAND_DISPLAY").empty() || variable("XDG_SESSION_TYPE") == "wayland")
            platforms.push_back("wayland");
        platforms.push_back("xcb");
    }
    return platforms;
}

bool IsWayland(const std::string& platform)
{
    // This is a prefix test: "wayland", "wayland-egl" and similar names all count as Wayland.
    return platform.rfind("wayland", 0) == 0;
}

bool IsDesktopPlatform(const std::string& platform)
{
    return platform == "xcb" || IsWayland(platform);
}

// The X11 display Qt's X11 platform opens: its "-display" argument, else DISPLAY.
std::string X11Display(const std::vector<std::string>& arguments,
                       const std::function<std::string(const char*)>& variable)
{
    // This follows the same precedence as the platform: the last "-display" argument overrides
    // DISPLAY.
    std::string display = variable("DISPLAY");
    for (size_t index = 1; index + 1 < arguments.size(); ++index)
        if (arguments[index] == "-display" || arguments[index] == "--display")
            display = arguments[index + 1];
    return display;
}

// Said of a display whose platform Qt passes over.
std::string WithoutPlugin(const std::string& platform)
{
    return ", as Qt's platform plug-in \"" + platform + "\" is not installed";
}

} // namespace

QvDisplayProbes QvConnectingDisplayProbes(const std::vector<std::string>& arguments,
                                          const std::function<std::string(const char*)>& variable)
{
    QvDisplayProbes probes;
    probes.x11 = [](const std::string& display) {
        // xcb_connect returns a connection object even on failure, so the error check decides the
        // result. Disconnecting is needed on both paths.
        xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
        const bool open = xcb_connection_has_error(connection) == 0;
        xcb_disconnect(connection);
        return open;
    };
    probes.wayland = [](const std::string& display) {
        // wl_display_connect returns null when no compositor takes the connection.
        wl_display* connection = wl_display_connect(display.c_str());
        if (connection == nullptr)
            return false;
        wl_display_disconnect(connection);
        return true;
    };
    // Read when a desktop platform is first tried: a run offscreen never reads them.
    auto installed = std::make_shared<std::optional<std::set<std::string>>>();
    // The probe captures copies of the arguments and the variable reader, so it stays usable after
    // this call returns. Copies of the probes share one cache, so the plug-in folders are scanned
    // at most once.
    probes.plugin = [installed, arguments, variable](const std::string& platform) {
        if (!installed->has_value())
            *installed = QvInstalledPlatformPlugins(arguments, variable);
        std::string name = platform;
        // The installed names are stored in lower case, so "XCB" still matches "xcb".
        for (char& letter : name) // Qt finds plug-ins by name whatever the case
            letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
        return (*installed)->count(name) == 1;
    };
    return probes;
}

std::optional<std::string> QvMissingDesktopSession(const std::vector<std::string>& arguments,
                                                   const std::function<std::string(const char*)>& variable,
                                                   const QvDisplayProbes& probes)
{
    // One non-desktop platform anywhere in the list, such as "offscreen" in "wayland;offscreen",
    // means Qt may still start without a display. In that case no message is given.
    const std::vector<std::string> platforms = PlatformsTried(arguments, variable);
    for (const std::string& platform : platforms)
        if (!IsDesktopPlatform(platform))
            return std::nullopt;
    const std::string x11 = X11Display(arguments, variable);
    const std::string waylandDisplay = variable("WAYLAND_DISPLAY");
    const bool waylandSocket = !variable("WAYLAND_SOCKET").empty();
    const bool waylandTried = std::any_of(platforms.begin(), platforms.end(), IsWayland);
    // This early message applies only when no Wayland platform is in the list. If Wayland is
    // listed, the loop below still tries the default "wayland-0".
    if (x11.empty() && waylandDisplay.empty() && !waylandSocket && !waylandTried)
        return std::string("Mavrel needs a desktop session (an X11 or Wayland display), and neither DISPLAY nor "
                           "WAYLAND_DISPLAY is set; without a desktop, run it with QT_QPA_PLATFORM=offscreen");
    // A missing plug-in probe counts as "not installed", so every platform is then reported as
    // lacking its plug-in.
    const auto installed = [&](const std::string& platform) { return probes.plugin && probes.plugin(platform); };

    std::vector<std::string> closed;
    for (const std::string& platform : platforms) {
        if (IsWayland(platform)) {
            // Without WAYLAND_DISPLAY, the name Qt falls back to is probed and reported.
            const std::string display = waylandDisplay.empty() ? "wayland-0" : waylandDisplay;
            const std::string named =
                waylandSocket && waylandDisplay.empty()
                    ? "the Wayland socket handed down (WAYLAND_SOCKET)"
                    : "the Wayland display " + display +
                          (waylandDisplay.empty() ? " (WAYLAND_DISPLAY is not set)" : " (WAYLAND_DISPLAY)");
            // The plug-in check comes before any connection attempt, so a platform Qt would pass
            // over is never probed.
            if (!installed(platform)) {
                closed.push_back(named + WithoutPlugin(platform));
                continue;
            }
            // A handed-down socket is taken as open without connecting, since a connection attempt
            // would use it up.
            if (waylandSocket)
                return std::nullopt;
            if (probes.wayland && probes.wayland(display))
                return std::nullopt;
            closed.push_back(named);
        } else if (x11.empty()) {
            closed.push_back("an X11 display (DISPLAY is not set)");
        } else {
            // The " (DISPLAY)" note appears only when the value matches the environment variable.
            // A different "-display" value is shown without it.
            const std::string named = "the X11 display " + x11 + (x11 == variable("DISPLAY") ? " (DISPLAY)" : "");
            if (!installed(platform)) {
                closed.push_back(named + WithoutPlugin(platform));
                continue;
            }
            if (probes.x11 && probes.x11(x11))
                return std::nullopt;
            closed.push_back(named);
        }
    }
    // closed is never empty here. The platform list has at least one entry, and every loop
    // iteration either returns or appends one entry. Example: "no connection to the Wayland
    // display wayland-0 (WAYLAND_DISPLAY is not set), as Qt's platform plug-in "wayland" is not
    // installed, nor to the X11 display :0 (DISPLAY)".
    std::string line = "Mavrel cannot open its window: no connection to " + closed.front();
    for (size_t index = 1; index < closed.size(); ++index)
        line += ", nor to " + closed[index];
    return line + "; start it on a running display, or without one with QT_QPA_PLATFORM=offscreen";
}
