#include "app/DesktopSession.h"

#include <sstream>

namespace {

// The platforms asked for, in the order Qt tries them: "-platform" before QT_QPA_PLATFORM, a list
// separated by ";", each name without its options after ":".
std::vector<std::string> PlatformsAskedFor(const std::vector<std::string>& arguments,
                                           const std::function<std::string(const char*)>& variable)
{
    std::string asked = variable("QT_QPA_PLATFORM");
    for (size_t index = 1; index + 1 < arguments.size(); ++index)
        if (arguments[index] == "-platform" || arguments[index] == "--platform")
            asked = arguments[index + 1];
    std::vector<std::string> platforms;
    std::istringstream list(asked);
    for (std::string entry; std::getline(list, entry, ';');)
        if (const std::string name = entry.substr(0, entry.find(':')); !name.empty())
            platforms.push_back(name);
    return platforms;
}

bool IsDesktopPlatform(const std::string& name)
{
    return name == "xcb" || name.rfind("wayland", 0) == 0;
}

} // namespace

std::optional<std::string> QvMissingDesktopSession(const std::vector<std::string>& arguments,
                                                   const std::function<std::string(const char*)>& variable)
{
    for (const std::string& platform : PlatformsAskedFor(arguments, variable))
        if (!IsDesktopPlatform(platform))
            return std::nullopt;
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"})
        if (!variable(display).empty())
            return std::nullopt;
    return std::string("Mavrel needs a desktop session (an X11 or Wayland display), and neither DISPLAY nor "
                       "WAYLAND_DISPLAY is set; without a desktop, run it with QT_QPA_PLATFORM=offscreen");
}
