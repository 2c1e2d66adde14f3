// The keyboard on a Wayland compositor, where the program cannot give a window the keyboard itself:
// the compositor gives it, and a window that closes leaves it where the compositor puts it. A
// pop-over opened by keys and closed by Escape hands the keyboard back to the field it came from as
// it closes, so what is typed right after lands there.

#include "display/DisplayRig.h"

#include "support/qt/Screenshots.h"
#include "ui/sidebar/SettingsVC.h"
#include "ui/toolkit/QvPopover.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>

#include <gtest/gtest.h>

using namespace mavrel::test;

namespace {

class WaylandKeyboard : public OnADisplay
{
protected:
    void SetUp() override
    {
        const PrivateDisplay* display = TestDisplay();
        if (display == nullptr || !display->compositorStarted())
            GTEST_SKIP() << (display != nullptr ? display->failure() : std::string("no display was started"));
        OnADisplay::SetUp();
    }

    // The settings pop-over, shown with the keyboard in it; null when it is not. (On Wayland it is
    // drawn in the main window.)
    static QvPopover* settingsWithTheKeyboard()
    {
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* popover = dynamic_cast<QvPopover*>(widget);
            if (popover != nullptr && popover->isShown() &&
                dynamic_cast<SettingsVC*>(popover->contentViewController()) != nullptr &&
                popover->isAncestorOf(QApplication::focusWidget()))
                return popover;
        }
        return nullptr;
    }
};

// Settings opened from Ctrl+, and closed by Escape, then letters typed 0.2 s later (by xdotool on
// its own, while the program runs on): every letter lands in Job ID, in order, round after round.
TEST_F(WaylandKeyboard, KeysTypedRightAfterEscapeClosesSettingsAllLand)
{
    QLineEdit* jobID = jobIDField();
    QString expected = jobID->text();
    for (const char* letters : {"abc", "def", "ghi"}) {
        SCOPED_TRACE(letters);
        press("ctrl+comma");
        ASSERT_TRUE(waitFor([] { return settingsWithTheKeyboard() != nullptr; })) << keyboardNow();
        QProcess typist;
        typist.start(QStringLiteral("xdotool"),
                     {QStringLiteral("key"), QStringLiteral("Escape"), QStringLiteral("sleep"), QStringLiteral("0.2"),
                      QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
                      QString::fromLatin1(letters)});
        ASSERT_TRUE(waitFor([&] { return typist.state() == QProcess::NotRunning; }));
        expected += QString::fromLatin1(letters);
        EXPECT_TRUE(waitFor([&] { return jobID->text() == expected; }))
            << "Job ID holds '" << jobID->text().toStdString() << "'; " << keyboardNow();
    }
    SaveWindowAsSeen(mainWindow(), "wayland", "LettersAfterSettingsClosed");
}

} // namespace
