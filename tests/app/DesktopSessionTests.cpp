// The program's check for a display before Qt would abort without one.

#include "app/DesktopSession.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The check as the program makes it with these variables and arguments after its name.
std::optional<std::string> Check(const std::map<std::string, std::string>& environment,
                                 const std::vector<std::string>& given, const QvDisplayProbes& probes)
{
    std::vector<std::string> arguments = {"mavrel"};
    arguments.insert(arguments.end(), given.begin(), given.end());
    return QvMissingDesktopSession(
        arguments,
        [&](const char* name) {
            const auto found = environment.find(name);
            return found == environment.end() ? std::string() : found->second;
        },
        probes);
}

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
    const QvDisplayProbes everyDisplayAnswers{[](const std::string&) { return true; },
                                              [](const std::string&) { return true; }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> message = Check(c.environment, c.arguments, everyDisplayAnswers);
        EXPECT_EQ(message.has_value(), c.refused);
        if (message) {
            EXPECT_NE(message->find("needs a desktop session (an X11 or Wayland display)"), std::string::npos);
            EXPECT_EQ(message->find('\n'), std::string::npos);
        }
    }
}

// A display that is set but takes no connection: the window opens when any display Qt will try
// answers; otherwise one line names each display tried, by its value and where it came from.
TEST(DesktopSession, ADisplayThatDoesNotAnswerIsNamedInOneLine)
{
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> environment;
        std::vector<std::string> arguments;
        std::vector<std::string> tried; // "x11 <display>", "wayland <display>", in Qt's order
        const char* line;               // "": the window can open
    };
    const std::set<std::string> answering = {"x11 :0", "x11 :1", "wayland wayland-0"};
    const Case cases[] = {
        {"X11 display that answers", {{"DISPLAY", ":0"}}, {}, {"x11 :0"}, ""},
        {"X11 display that does not",
         {{"DISPLAY", ":99"}},
         {},
         {"x11 :99"},
         "Mavrel cannot open its window: no connection to the X11 display :99 (DISPLAY); start it on a running "
         "display, or without one with QT_QPA_PLATFORM=offscreen"},
        {"-display over DISPLAY", {{"DISPLAY", ":99"}}, {"-display", ":1"}, {"x11 :1"}, ""},
        {"-display that does not answer",
         {{"DISPLAY", ":0"}},
         {"-display", ":98"},
         {"x11 :98"},
         "Mavrel cannot open its window: no connection to the X11 display :98; start it on a running display, or "
         "without one with QT_QPA_PLATFORM=offscreen"},
        {"Wayland answers before X11 is tried",
         {{"DISPLAY", ":99"}, {"WAYLAND_DISPLAY", "wayland-0"}},
         {},
         {"wayland wayland-0"},
         ""},
        {"neither answers",
         {{"DISPLAY", ":99"}, {"WAYLAND_DISPLAY", "wayland-7"}},
         {},
         {"wayland wayland-7", "x11 :99"},
         "Mavrel cannot open its window: no connection to the Wayland display wayland-7 (WAYLAND_DISPLAY), nor to "
         "the X11 display :99 (DISPLAY); start it on a running display, or without one with "
         "QT_QPA_PLATFORM=offscreen"},
        {"a Wayland session tries the default Wayland display",
         {{"DISPLAY", ":99"}, {"XDG_SESSION_TYPE", "wayland"}},
         {},
         {"wayland wayland-0"},
         ""},
        {"X11 asked for: an answering Wayland display does not help",
         {{"DISPLAY", ":99"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "xcb"}},
         {},
         {"x11 :99"},
         "Mavrel cannot open its window: no connection to the X11 display :99 (DISPLAY); start it on a running "
         "display, or without one with QT_QPA_PLATFORM=offscreen"},
        {"Wayland asked for, X11 unset",
         {{"WAYLAND_DISPLAY", "wayland-7"}, {"QT_QPA_PLATFORM", "wayland;xcb"}},
         {},
         {"wayland wayland-7"},
         "Mavrel cannot open its window: no connection to the Wayland display wayland-7 (WAYLAND_DISPLAY), nor to "
         "an X11 display (DISPLAY is not set); start it on a running display, or without one with "
         "QT_QPA_PLATFORM=offscreen"},
        {"a Wayland socket handed down is never used up", {{"DISPLAY", ":99"}, {"WAYLAND_SOCKET", "3"}}, {}, {}, ""},
        {"offscreen tries nothing", {{"DISPLAY", ":99"}, {"QT_QPA_PLATFORM", "offscreen"}}, {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> tried;
        const auto probe = [&](const char* kind) {
            return [&tried, &answering, kind](const std::string& display) {
                tried.push_back(std::string(kind) + " " + display);
                return answering.count(tried.back()) == 1;
            };
        };
        const std::optional<std::string> message =
            Check(c.environment, c.arguments, QvDisplayProbes{probe("x11"), probe("wayland")});
        EXPECT_EQ(tried, c.tried);
        EXPECT_EQ(message.value_or(""), c.line);
    }
}

} // namespace
