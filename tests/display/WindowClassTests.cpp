// Under X11 the main window's class is the one the desktop entry names as StartupWMClass, so that a
// desktop shows the window under the entry's icon (read by xprop, as the desktop reads it).

#include "DisplayRig.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <regex>

using namespace mavrel::test;

namespace {

using WindowClass = OnADisplay;

TEST_F(WindowClass, IsTheDesktopEntrysStartupClass)
{
    const std::optional<std::string> shown =
        RunShell("xprop -id " + std::to_string(mainWindow()->winId()) + " WM_CLASS");
    ASSERT_TRUE(shown.has_value()) << "xprop could not read the window";
    // WM_CLASS(STRING) = "<instance>", "<class>"
    std::smatch parts;
    ASSERT_TRUE(std::regex_search(*shown, parts, std::regex("= \"[^\"]*\", \"([^\"]*)\""))) << *shown;
    const std::string entry = ReadFile(TestsSourceDir() + "/../cmake/DesktopEntry.in");
    std::smatch named;
    ASSERT_TRUE(std::regex_search(entry, named, std::regex("\nStartupWMClass=([^\n]*)\n"))) << entry;
    EXPECT_EQ(parts[1].str(), named[1].str());
    EXPECT_EQ(parts[1].str(), "Mavrel");
}

} // namespace
