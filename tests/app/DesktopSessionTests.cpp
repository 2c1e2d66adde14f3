// The program's check for a display before Qt would abort without one.

#include "app/DesktopSession.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

TEST(DesktopSession, OnlyADesktopPlatformWithoutAnyDisplayIsRefused)
{
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> environment;
        std::vector<std::string> arguments;
        bool refused;
    };
    const Case cases[] = {
        {"nothing set", {}, {}, true},
        {"X11 display", {{"DISPLAY", ":0"}}, {}, false},
        {"Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}, false},
        {"xcb asked for without a display", {{"QT_QPA_PLATFORM", "xcb"}}, {}, true},
        {"wayland with options, without a display", {{"QT_QPA_PLATFORM", "wayland-egl:x=1"}}, {}, true},
        {"offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, false},
        {"a list that ends in offscreen", {{"QT_QPA_PLATFORM", "wayland;offscreen"}}, {}, false},
        {"-platform offscreen", {}, {"-platform", "offscreen"}, false},
        {"-platform xcb over offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, {"-platform", "xcb"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"mavrel"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const std::optional<std::string> message = QvMissingDesktopSession(arguments, [&](const char* name) {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? std::string() : found->second;
        });
        EXPECT_EQ(message.has_value(), c.refused);
        if (message) {
            EXPECT_NE(message->find("needs a desktop session (an X11 or Wayland display)"), std::string::npos);
            EXPECT_EQ(message->find('\n'), std::string::npos);
        }
    }
}

} // namespace
