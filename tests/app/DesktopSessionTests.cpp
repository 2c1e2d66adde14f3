// The program's check for a display before Qt would abort without one.

#include "app/DesktopSession.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// This plug-in probe reports every platform as installed, so only the display probes and the
// platform choice decide the outcome.
bool EveryPlugin(const std::string&)
{
    return true;
}

// A display probe that notes each display tried as "<kind> <display>" and answers for those of
// `answering`.
std::function<bool(const std::string&)> Recording(std::vector<std::string>& tried,
                                                  const std::set<std::string>& answering, const char* kind)
{
    // The probe keeps tried and answering by reference, so both must outlive the checks it is used
    // in. It answers by the entry it just recorded: with kind "x11", display ":99" is recorded as
    // "x11 :99", which is not in the second test's answering set, so the probe returns false.
    return [&tried, &answering, kind](const std::string& display) {
        tried.push_back(std::string(kind) + " " + display);
        return answering.count(tried.back()) == 1;
    };
}

// The check as the program makes it with these variables and arguments after its name.
std::optional<std::string> Check(const std::map<std::string, std::string>& environment,
                                 const std::vector<std::string>& given, const QvDisplayProbes& probes)
{
    // The program name comes first, so given holds only the arguments after it, such as
    // {"-platform", "offscreen"}.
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

// Every case runs against the same probes. Only the variables and arguments change, and refused
// says whether a message is expected.
TEST(DesktopSession, OnlyADesktopPlatformWithoutAnyDisplayIsRefused)
{
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> environment;
        std::vector<std::string> arguments;
        bool refused;
    };
    // Some cases are worth tracing. "wayland-egl:x=1" is taken as a Wayland platform with options
    // and, with no WAYLAND_DISPLAY, is tried on wayland-0, which answers here. "wayland;offscreen"
    // passes because its list ends in offscreen. The "-platform xcb" argument outranks
    // QT_QPA_PLATFORM=offscreen, so with no DISPLAY the program is refused.
    const Case cases[] = {
        {"nothing set", {}, {}, true},
        {"X11 display", {{"DISPLAY", ":0"}}, {}, false},
        {"Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}, false},
        {"xcb asked for without a display", {{"QT_QPA_PLATFORM", "xcb"}}, {}, true},
        {"wayland with options, without a display, tries wayland-0",
         {{"QT_QPA_PLATFORM", "wayland-egl:x=1"}},
         {},
         false},
        {"offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, false},
        {"a list that ends in offscreen", {{"QT_QPA_PLATFORM", "wayland;offscreen"}}, {}, false},
        {"-platform offscreen", {}, {"-platform", "offscreen"}, false},
        {"-platform xcb over offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, {"-platform", "xcb"}, true},
    };
    // Both display probes answer true for any display, so a refusal here can only come from having
    // no display to try.
    const QvDisplayProbes everyDisplayAnswers{[](const std::string&) { return true; },
                                              [](const std::string&) { return true; }, EveryPlugin};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> message = Check(c.environment, c.arguments, everyDisplayAnswers);
        EXPECT_EQ(message.has_value(), c.refused);
        // A refusal must carry the fixed phrase and fit on one line, with no newline anywhere in
        // it.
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
    // Only these three recorded entries answer. Any other display tried, such as ":99", ":98" or
    // "wayland-7", takes no connection.
    const std::set<std::string> answering = {"x11 :0", "x11 :1", "wayland wayland-0"};
    // In "neither answers", wayland-7 is tried first and fails, then x11 :99 fails, so the line
    // names both, Wayland first, each with its variable in brackets. A "-display" argument
    // replaces DISPLAY, and its display is named without "(DISPLAY)". With QT_QPA_PLATFORM=xcb the
    // answering wayland-0 is never tried. A WAYLAND_SOCKET in a Wayland session is accepted
    // without any probe call, so tried stays empty.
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
        {"a Wayland socket handed down is never used up",
         {{"DISPLAY", ":99"}, {"WAYLAND_SOCKET", "3"}, {"XDG_SESSION_TYPE", "wayland"}},
         {},
         {},
         ""},
        {"a Wayland socket alone does not make Qt try Wayland",
         {{"DISPLAY", ":99"}, {"WAYLAND_SOCKET", "3"}},
         {},
         {"x11 :99"},
         "Mavrel cannot open its window: no connection to the X11 display :99 (DISPLAY); start it on a running "
         "display, or without one with QT_QPA_PLATFORM=offscreen"},
        {"offscreen tries nothing", {{"DISPLAY", ":99"}, {"QT_QPA_PLATFORM", "offscreen"}}, {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh list. Both probes append to the same list, so it records the
        // order across kinds.
        std::vector<std::string> tried;
        const std::optional<std::string> message = Check(
            c.environment, c.arguments,
            QvDisplayProbes{Recording(tried, answering, "x11"), Recording(tried, answering, "wayland"), EveryPlugin});
        EXPECT_EQ(tried, c.tried);
        // No message is compared as the empty line, which is how the table marks a window that can
        // open.
        EXPECT_EQ(message.value_or(""), c.line);
    }
}

// Qt passes over a platform whose plug-in is not installed (Debian ships the Wayland one apart), and
// aborts when no platform is left: such a display is never tried, and the line says why. A Wayland
// session without WAYLAND_DISPLAY is tried on "wayland-0", as Qt does.
TEST(DesktopSession, APlatformWithoutItsPlugInIsPassedOver)
{
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> environment;
        std::set<std::string> plugins; // installed
        std::vector<std::string> tried;
        const char* line; // "": the window can open
    };
    const std::set<std::string> answering = {"x11 :0", "wayland wayland-0"};
    // With WAYLAND_DISPLAY=wayland-0, DISPLAY=:0 and only "xcb" installed, Wayland is passed over
    // untried and x11 :0 answers, so there is no line. With XDG_SESSION_TYPE=wayland and no
    // WAYLAND_DISPLAY, wayland-0 is the display, named with "(WAYLAND_DISPLAY is not set)" when
    // its plug-in is missing. In "each platform asked for needs its own plug-in", wayland-egl is
    // not installed, so only wayland is tried.
    const Case cases[] = {
        {"Wayland display with its plug-in",
         {{"WAYLAND_DISPLAY", "wayland-0"}},
         {"wayland"},
         {"wayland wayland-0"},
         ""},
        {"Wayland display without its plug-in, nothing else",
         {{"WAYLAND_DISPLAY", "wayland-0"}},
         {"xcb"},
         {},
         "Mavrel cannot open its window: no connection to the Wayland display wayland-0 (WAYLAND_DISPLAY), as Qt's "
         "platform plug-in \"wayland\" is not installed, nor to an X11 display (DISPLAY is not set); start it on a "
         "running display, or without one with QT_QPA_PLATFORM=offscreen"},
        {"Wayland display without its plug-in, X11 beside it",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
         {"xcb"},
         {"x11 :0"},
         ""},
        {"Wayland session without WAYLAND_DISPLAY, with the plug-in",
         {{"XDG_SESSION_TYPE", "wayland"}},
         {"wayland", "xcb"},
         {"wayland wayland-0"},
         ""},
        {"Wayland session without WAYLAND_DISPLAY, without the plug-in",
         {{"XDG_SESSION_TYPE", "wayland"}},
         {"xcb"},
         {},
         "Mavrel cannot open its window: no connection to the Wayland display wayland-0 (WAYLAND_DISPLAY is not set), "
         "as Qt's platform plug-in \"wayland\" is not installed, nor to an X11 display (DISPLAY is not set); start "
         "it on a running display, or without one with QT_QPA_PLATFORM=offscreen"},
        {"X11 session variable with a Wayland display: Wayland first",
         {{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
         {"wayland", "xcb"},
         {"wayland wayland-0"},
         ""},
        {"each platform asked for needs its own plug-in",
         {{"QT_QPA_PLATFORM", "wayland-egl;wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}},
         {"wayland"},
         {"wayland wayland-0"},
         ""},
        {"X11 display without its plug-in",
         {{"DISPLAY", ":0"}},
         {"wayland"},
         {},
         "Mavrel cannot open its window: no connection to the X11 display :0 (DISPLAY), as Qt's platform plug-in "
         "\"xcb\" is not installed; start it on a running display, or without one with QT_QPA_PLATFORM=offscreen"},
        {"a Wayland socket needs the plug-in too",
         {{"WAYLAND_SOCKET", "3"}, {"XDG_SESSION_TYPE", "wayland"}},
         {"xcb"},
         {},
         "Mavrel cannot open its window: no connection to the Wayland socket handed down (WAYLAND_SOCKET), as Qt's "
         "platform plug-in \"wayland\" is not installed, nor to an X11 display (DISPLAY is not set); start it on a "
         "running display, or without one with QT_QPA_PLATFORM=offscreen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> tried;
        // The plug-in probe answers from the current case's installed set. It captures c by
        // reference and is used only within this iteration.
        const auto plugin = [&c](const std::string& platform) { return c.plugins.count(platform) == 1; };
        // No arguments are passed, so every choice here comes from the environment.
        const std::optional<std::string> message =
            Check(c.environment, {},
                  QvDisplayProbes{Recording(tried, answering, "x11"), Recording(tried, answering, "wayland"), plugin});
        // A display whose plug-in is missing must not reach the display probes, so it never shows
        // in tried.
        EXPECT_EQ(tried, c.tried);
        EXPECT_EQ(message.value_or(""), c.line);
    }
}

} // namespace
