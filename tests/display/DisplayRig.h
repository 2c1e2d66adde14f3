#pragma once
// The program in-process on a display of the test's own (Xvfb with openbox, started by the test
// main), driven by real key presses: xdotool sends them through the X server to whichever window
// the window manager made active, as a keyboard does. Nothing is recorded in place of the real
// thing: dialogs, choosers and menus are the program's own. What is active and what has the focus
// is therefore what a user at a desktop would have.

#include "support/PrivateDisplay.h"
#include "support/TestSupport.h"
#include "support/qt/ProgramHarness.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Interface;
class JobVC;
class QLineEdit;
class QWidget;

namespace mavrel::test {

// The display the test main started, or null when it started none (listing the tests).
const PrivateDisplay* TestDisplay();

class OnADisplay : public DataHomeTest
{
protected:
    // Skips where no X server could start; fails where the window manager did not. Starts the
    // program and waits until its window is active with the focus in Job ID, as after a launch.
    void SetUp() override;
    void TearDown() override;
    // What the program is started with (a test's file layer, for instance).
    virtual MavrelProgramOptions programOptions() { return {}; }

    // Keys as xdotool names them ("ctrl+comma", "Escape", "alt+j", "Menu", "space"), pressed one
    // after the other.
    void press(const std::string& keys);
    // Typed as a keyboard types it.
    void type(const std::string& text);
    // A left click by the pointer, at the centre of the widget, as a mouse clicks.
    void click(const QWidget* widget);
    // Pumps the event loop until the condition holds, ten seconds at most.
    static bool waitFor(const std::function<bool()>& condition);
    // "<class> '<object name>' in <window's class>", for failure messages.
    static std::string describe(const QWidget* widget);
    // The active window and the focus, described.
    static std::string keyboardNow();

    Interface& bridge();
    JobVC* jobPage();
    QLineEdit* jobIDField();
    QWidget* mainWindow();
    // A finished job of one small card into one folder; its UUID.
    std::string runJob(const std::string& jobID, const std::string& card, const std::string& destination);
    // The folder under the work folder, with one small file per name.
    std::string makeFolder(const std::string& name, const std::vector<std::string>& files = {});

    ScopedTempDir fWork;
    std::unique_ptr<ProgramHarness> fProgram;
};

} // namespace mavrel::test
