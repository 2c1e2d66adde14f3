// The application framework and the sizing, quoting and window-position utilities.

#include "shell/AppearanceProvider.h"
#include "shell/ClickableTextField.h"
#include "shell/CocoaUtilities.h"
#include "shell/DesktopOpener.h"
#include "shell/LightDarkModeColor.h"
#include "shell/ShellLinks.h"
#include "shell/ShellRegistry.h"
#include "shell/WindowPositions.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/framework/ZELAppControllerWrapper.h"
#include "shell/framework/ZEL_AppController.h"
#include "shell/framework/ZEL_WaitForProcessCompletionWindowController.h"
#include "shell/framework/ZEL_WindowController.h"
#include "shell/framework/ZEL_WindowHeaderView.h"
#include "support/TestSupport.h"

#include "platform/BuildInfo.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

using mavrel::test::ScopedEnv;
using mavrel::test::ScopedTempDir;

namespace {

// Every test here keeps its window frames in a folder of its own.
class ShellFramework : public ::testing::Test
{
protected:
    // fConfig is declared before fConfigEnv, so the folder exists before its path is put in
    // XDG_CONFIG_HOME. Destruction runs the other way, so the variable is restored before the
    // folder goes.
    ScopedTempDir fConfig;
    ScopedEnv fConfigEnv{"XDG_CONFIG_HOME", fConfig.path().c_str()};

    // The value is written into the same INI file the window-position functions read. sync() puts
    // it on disk before a separate QSettings instance looks for it.
    static void store(const QString& key, const QVariant& value)
    {
        QSettings settings(QvWindowSettingsPath(), QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
    }
};

// ---- Window positions ----

struct RestoreCase
{
    const char* name;
    // nullopt means nothing is stored for the case. Otherwise the value is stored as given,
    // rectangle or not.
    std::optional<QVariant> saved;
    bool fixedSize;
    bool restored;
    // The expected frame is computed from the screen where the case depends on it. Example: a 400
    // px wide frame whose right edge sits on available.right() has x = available.right() - 399,
    // because QRect's right() is x + width - 1.
    QRect expected; // the window's geometry afterwards, when restored
};

TEST_F(ShellFramework, RestoreRulesOfSavedFrames)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const std::vector<RestoreCase> cases = {
        {"nothing saved", std::nullopt, false, false, {}},
        {"resizable window takes the saved frame", QRect(50, 60, 400, 300), false, true, QRect(50, 60, 400, 300)},
        {"saved size below the minimum is ignored", QRect(50, 60, 200, 100), false, false, {}},
        {"fixed size keeps its size, takes the origin", QRect(70, 80, 500, 500), true, true, QRect(70, 80, 320, 240)},
        {"a frame on no screen is not applied",
         QRect(screen.right() + 2000, screen.bottom() + 2000, 400, 300),
         false,
         false,
         {}},
        {"a value that is not a rectangle", QVariant(QStringLiteral("{{1, 2}, {3, 4}}")), false, false, {}},
        // Saved maximised on a larger screen: the window fits this one, its controls on it.
        {"a frame larger than the screen fits the screen",
         QRect(available.topLeft(), available.size() + QSize(1120, 459)), false, true, available},
        {"a frame past the screen's corner moves onto it",
         QRect(available.right() - 100, available.bottom() - 50, 400, 300), false, true,
         QRect(available.right() - 399, available.bottom() - 299, 400, 300)},
        {"a fixed-size window past the corner moves onto it",
         QRect(available.right() - 10, available.bottom() - 10, 900, 900), true, true,
         QRect(available.right() - 319, available.bottom() - 239, 320, 240)},
    };
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case's own name, with spaces turned into hyphens, becomes its key, so no case reads
        // a frame stored by another.
        const QString key = QStringLiteral("Window-%1").arg(QString::fromUtf8(c.name).replace(' ', '-'));
        if (c.saved)
            store(key, *c.saved);
        QWidget window;
        // The fixed size is 320x240, whatever is saved. Resizable windows get a 300x200 minimum,
        // which is what rejects the 200x100 frame.
        if (c.fixedSize)
            window.setFixedSize(320, 240);
        else
            window.setMinimumSize(300, 200);
        // The same starting geometry for every case lets a refused restore be checked as leaving
        // the window untouched.
        window.setGeometry(10, 10, 320, 240);
        const QRect before = window.geometry();
        EXPECT_EQ(RestoreWindowPosition(&window, key), c.restored);
        EXPECT_EQ(window.geometry(), c.restored ? c.expected : before);
    }
}

// A maximised window keeps the frame it had before it was maximised and comes back maximised; one
// that is not comes back as it was.
TEST_F(ShellFramework, AMaximisedWindowComesBackMaximisedOverItsOwnFrame)
{
    for (const bool maximised : {true, false}) {
        SCOPED_TRACE(maximised);
        const QString key = maximised ? QStringLiteral("WasMaximised") : QStringLiteral("WasNot");
        {
            QWidget window;
            window.setMinimumSize(300, 200);
            window.setGeometry(40, 50, 400, 300);
            if (maximised)
                window.showMaximized();
            else
                window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            // The window is saved while maximised; the frame read back at 339 must still be its
            // normal 40,50,400,300 frame.
            SaveWindowPosition(&window, key);
        }
        QRect frame;
        ASSERT_TRUE(ReturnSavedWindowFrame(key, &frame));
        EXPECT_EQ(frame, QRect(40, 50, 400, 300)) << "the frame of its own, not the screen's";
        QWidget window;
        window.setMinimumSize(300, 200);
        // The restore happens before show(); showing then brings back the maximised state while
        // normalGeometry keeps the saved frame.
        ASSERT_TRUE(RestoreWindowPosition(&window, key));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.isMaximized(), maximised);
        EXPECT_EQ(window.normalGeometry(), QRect(40, 50, 400, 300));
    }
}

// Once shown, a window whose frame (title bar and borders included) reaches past the screen's free
// space is moved, and shrunk down to its minimum, into it; one inside stays where it is.
TEST_F(ShellFramework, AShownWindowIsBroughtOntoTheScreen)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case
    {
        const char* name;
        QRect placed;
        // holds receives the frame geometry, which includes title bar and borders, and the client
        // geometry.
        std::function<bool(const QRect& frame, const QRect& client)> holds;
    };
    const std::vector<Case> cases = {
        {"inside stays", QRect(available.left() + 10, available.top() + 10, 400, 300),
         [&](const QRect& frame, const QRect& client) {
             return client == QRect(available.left() + 10, available.top() + 10, 400, 300) && available.contains(frame);
         }},
        {"past the bottom corner moves up and in", QRect(available.right() - 100, available.bottom() - 50, 400, 300),
         [&](const QRect& frame, const QRect&) { return frame.bottomRight() == available.bottomRight(); }},
        {"above the top comes down", QRect(available.left() + 10, available.top() - 40, 400, 300),
         [&](const QRect& frame, const QRect&) { return frame.top() == available.top() && available.contains(frame); }},
        {"larger than the screen fits it", QRect(available.topLeft(), available.size() + QSize(300, 200)),
         [&](const QRect& frame, const QRect&) { return frame == available; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.setMinimumSize(300, 200);
        window.setGeometry(c.placed);
        // This is set up before show(); the expected moves are checked only after the window has
        // been exposed.
        QvKeepFrameOnScreenOnceShown(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The check is polled because the window is moved after it is shown; the message prints
        // the frame actually reached.
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.holds(window.frameGeometry(), window.geometry()); }))
            << window.frameGeometry().x() << "," << window.frameGeometry().y() << " " << window.frameGeometry().width()
            << "x" << window.frameGeometry().height();
        // Only the oversized case changes size, shrinking to the free space; the others are moved
        // and keep their size.
        if (std::string(c.name) != "larger than the screen fits it") {
            EXPECT_EQ(window.size(), c.placed.size());
        }
    }
}

TEST_F(ShellFramework, SavedFrameReadsBackAndNonRectanglesReadAsZero)
{
    QRect frame(1, 2, 3, 4);
    // An absent key returns false and leaves the passed rectangle as it was.
    EXPECT_FALSE(ReturnSavedWindowFrame(QStringLiteral("Absent"), &frame));
    EXPECT_EQ(frame, QRect(1, 2, 3, 4)) << "untouched when nothing is stored";

    store(QStringLiteral("Text"), QStringLiteral("not a rectangle"));
    // Text that is not a rectangle still counts as present (true) but reads back as an all-zero
    // rectangle.
    EXPECT_TRUE(ReturnSavedWindowFrame(QStringLiteral("Text"), &frame));
    EXPECT_EQ(frame, QRect(0, 0, 0, 0));

    QWidget window;
    window.setGeometry(33, 44, 321, 234);
    SaveWindowPosition(&window, QStringLiteral("Saved"));
    EXPECT_TRUE(ReturnSavedWindowFrame(QStringLiteral("Saved"), &frame));
    EXPECT_EQ(frame, QRect(33, 44, 321, 234));
    // The frames land in a file under the test's own XDG_CONFIG_HOME, which is how the fixture
    // keeps tests apart.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(fConfig.path()) + QStringLiteral("/Mavrel/Mavrel.conf")));
}

class KeyedWindow : public ZEL_WindowController
{
public:
    explicit KeyedWindow(QString key) : fKey(std::move(key)) { setMinimumSize(200, 150); }
    // Per the test below, an empty key means no frame is saved or restored, and the window is
    // centred each time.
    QString returnWindowPositionKey() const override { return fKey; }

private:
    QString fKey;
};

TEST_F(ShellFramework, WindowControllerReopensWhereClosedOrCentresWithoutKey)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    {
        KeyedWindow window(QStringLiteral("KeyedWindow"));
        window.resize(260, 180);
        window.showWindow();
        // With nothing saved, the window is centred on the free space to within 4 px measured as a
        // Manhattan length.
        EXPECT_LE((window.geometry().center() - available.center()).manhattanLength(), 4) << "nothing saved: centred";
        window.setGeometry(40, 50, 300, 200);
        // Closing stores the current frame under the key; the second window below reopens at
        // 40,50,300,200 without being placed.
        window.close();
    }
    {
        KeyedWindow window(QStringLiteral("KeyedWindow"));
        window.showWindow();
        EXPECT_EQ(window.geometry(), QRect(40, 50, 300, 200));
        window.close();
    }
    // Two rounds show that the move to 5,5 before closing an unkeyed window is not remembered.
    for (int round = 0; round < 2; ++round) {
        KeyedWindow window{QString()};
        window.resize(260, 180);
        window.showWindow();
        EXPECT_LE((window.geometry().center() - available.center()).manhattanLength(), 4);
        window.move(5, 5);
        window.close();
    }
}

TEST_F(ShellFramework, EscapeAndControlPeriodCancelAWindow)
{
    for (const auto& [key, modifiers] : std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
             {Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_Period, Qt::ControlModifier}}) {
        ZEL_WindowController window;
        window.show();
        ASSERT_TRUE(window.isVisible());
        QTest::keyClick(&window, key, modifiers);
        EXPECT_FALSE(window.isVisible());
    }
}

// ---- SizeToFit ----

struct FitCase
{
    const char* name;
    // Offsets are relative to the size hint, so the cases hold for any font the test machine uses.
    int oldWidthOverHint; // old width = hint width + this
    int expectedWidthOverHint;
};

// Buttons are padded to hint + 4 px when their hint is under 32 px tall and hint + 12 px when
// taller. They keep their width when already at least that wide. Example, short button: old width
// hint + 3 grows to hint + 4, and SizeToFit returns 1.
TEST_F(ShellFramework, SizeToFitPadsButtonsAndNeverShrinksThem)
{
    for (const bool tall : {false, true}) {
        QWidget parent;
        auto* button = new QPushButton(QStringLiteral("Continue offload"), &parent);
        if (tall) {
            QFont font = button->font();
            // A 30 px font makes the hint at least 32 px tall; the assertion below makes sure the
            // fixture is in the tall branch.
            font.setPixelSize(30);
            button->setFont(font);
        }
        const QSize hint = button->sizeHint();
        ASSERT_EQ(hint.height() >= 32, tall) << "the fixture's button must be short or tall as named";
        const int pad = tall ? 12 : 4;
        const std::vector<FitCase> cases = {
            {"a little narrower than the button less the pad keeps its width", pad + 1, pad + 1},
            {"just wider than the width less the pad grows to hint + pad", pad - 1, pad},
            {"as wide as the hint grows by the pad", 0, pad},
            {"wider hint than the button grows to hint + pad", -30, pad},
        };
        for (const FitCase& c : cases) {
            SCOPED_TRACE(std::string(tall ? "tall: " : "short: ") + c.name);
            button->setGeometry(100, 10, hint.width() + c.oldWidthOverHint, hint.height());
            const double growth = c.expectedWidthOverHint - c.oldWidthOverHint;
            // With a zero offset the result is just the width change, new width minus old.
            EXPECT_DOUBLE_EQ(SizeToFit(button, true, 0), growth);
            EXPECT_EQ(button->width(), hint.width() + c.expectedWidthOverHint);
        }
    }
}

TEST_F(ShellFramework, SizeToFitAnchorsAndOffsets)
{
    QWidget parent;
    auto* label = new QLabel(QStringLiteral("A label"), &parent);
    const int hintWidth = label->sizeHint().width();

    // Left anchor: the left edge moves by the offset; the result is growth + offset.
    label->setGeometry(100, 10, hintWidth - 20, 20);
    // The label grows by 20 and its left edge moves from 100 to 108, so the result is 20 + 8 = 28.
    EXPECT_DOUBLE_EQ(SizeToFit(label, true, 8), 20 + 8);
    EXPECT_EQ(label->x(), 108);
    EXPECT_EQ(label->width(), hintWidth);

    // Right anchor: the right edge stays, shifted by the offset; the result is offset - growth.
    label->setGeometry(100, 10, hintWidth - 20, 20);
    const int oldRight = label->x() + label->width();
    // Anchored right, the label grows leftward by 20 and then shifts by -6, so the result is -6 -
    // 20 = -26.
    EXPECT_DOUBLE_EQ(SizeToFit(label, false, -6), -6 - 20);
    EXPECT_EQ(label->x() + label->width(), oldRight - 6);

    // A label is not padded and may shrink.
    label->setGeometry(0, 0, hintWidth + 50, 20);
    // A label 50 px wider than its hint shrinks to the hint and returns -50; labels get no
    // padding.
    EXPECT_DOUBLE_EQ(SizeToFit(label, true, 0), -50);

    // With no widget the offset alone is returned.
    EXPECT_DOUBLE_EQ(SizeToFit(nullptr, false, 7.5), 7.5);
}

TEST_F(ShellFramework, StringWithQuotesLeavesEmptyTextAlone)
{
    EXPECT_EQ(StringWithQuotes(QString()), QString());
    EXPECT_EQ(StringWithQuotes(QStringLiteral("")), QStringLiteral(""));
    const QString quoted = StringWithQuotes(QStringLiteral("clip.mov"));
    // Non-empty text gains exactly one character on each side, with the text itself unchanged in
    // the middle.
    EXPECT_EQ(quoted.size(), QStringLiteral("clip.mov").size() + 2);
    EXPECT_EQ(quoted.mid(1, 8), QStringLiteral("clip.mov"));
}

// ---- Progress sheet ----

TEST_F(ShellFramework, ProgressSheetAppliesEarlyStatusesAndPlaysQueuedOnesOnePerPoll)
{
    ZEL_WaitForProcessCompletionWindowController sheet;
    sheet.setPrompt(QStringLiteral("Exporting"));
    sheet.setStatusText(QStringLiteral("first"), 10, true);
    sheet.setStatusText(QStringLiteral("second"), 20, true);
    // Before the sheet is shown, each status replaces the previous one instead of queuing.
    EXPECT_EQ(sheet.queuedStatusCount(), 0u) << "before the sheet shows, a status replaces the last one";
    EXPECT_EQ(sheet.statusText(), QStringLiteral("second"));

    sheet.show();
    ASSERT_TRUE(sheet.windowVisible());
    EXPECT_EQ(sheet.promptText(), QStringLiteral("Exporting"));
    EXPECT_TRUE(sheet.isIndeterminate()) << "a shown sheet starts busy";
    // With this flag set, a queued percentage of exactly 100 shows the busy look instead of a full
    // bar.
    sheet.setProgressIndicatorCanBecomeIndeterminate(true);
    sheet.setStatusText(QStringLiteral("third"), 30, true);
    sheet.setStatusText(QStringLiteral("fourth"), 100, true);
    EXPECT_EQ(sheet.statusText(), QStringLiteral("second")) << "queued statuses wait for a poll";

    // Each poll applies exactly one queued status, in order: third at 30, then fourth at 100.
    sheet.pollForNewStatusString();
    EXPECT_EQ(sheet.statusText(), QStringLiteral("third"));
    EXPECT_EQ(sheet.progressValue(), 30);
    EXPECT_FALSE(sheet.isIndeterminate()) << "a percentage below 100 with the flag is determinate";

    sheet.pollForNewStatusString();
    EXPECT_EQ(sheet.statusText(), QStringLiteral("fourth"));
    EXPECT_TRUE(sheet.isIndeterminate()) << "exactly 100 with the flag gives the busy look";

    sheet.pollForNewStatusString();
    EXPECT_EQ(sheet.statusText(), QStringLiteral("fourth")) << "an empty queue changes nothing";
    sheet.closeSheet();
}

TEST_F(ShellFramework, ProgressSheetDoneMessageRunsTheDoneActionOnce)
{
    ZEL_WaitForProcessCompletionWindowController sheet;
    ASSERT_FALSE(sheet.doneString().isEmpty()) << "the done message must be localised";
    int doneCalls = 0;
    int cancelCalls = 0;
    sheet.setDoneStatusAction([&doneCalls] { ++doneCalls; });
    sheet.setCancelButtonAction([&cancelCalls] { ++cancelCalls; });
    sheet.show();
    sheet.setStatusText(QStringLiteral("copying"), 40, true);
    // The done message is queued like any status, but when a poll reaches it, the done action is
    // scheduled instead of the text being shown.
    sheet.setStatusText(sheet.doneString(), 100, true);
    // The first poll shows copying and the second reaches the done message.
    sheet.pollForNewStatusString();
    sheet.pollForNewStatusString();
    EXPECT_EQ(doneCalls, 0) << "the done action runs through the event loop";
    QTRY_COMPARE(doneCalls, 1);
    EXPECT_EQ(sheet.statusText(), QStringLiteral("copying")) << "the last status stays on screen";
    // A further poll after the queue is empty does not run the done action a second time.
    sheet.pollForNewStatusString();
    QCoreApplication::processEvents();
    EXPECT_EQ(doneCalls, 1);

    sheet.handleCancelButton();
    EXPECT_EQ(cancelCalls, 1) << "the Cancel button's own handler calls at once";
    // cancelOperation reaches the cancel action through the event loop, unlike handleCancelButton
    // above.
    sheet.cancelOperation();
    QTRY_COMPARE(cancelCalls, 2);
    EXPECT_TRUE(sheet.isVisible()) << "cancelling leaves the sheet open";
    sheet.closeSheet();
}

// ---- Appearance and colours ----

class ForcedAppearance
{
public:
    // The appearance is forced on the shared provider, and the destructor clears the force with
    // nullopt. Later tests then follow the environment again.
    explicit ForcedAppearance(QvAppearanceProvider::Appearance appearance)
    {
        QvAppearanceProvider::shared().forceAppearance(appearance);
    }
    ~ForcedAppearance() { QvAppearanceProvider::shared().forceAppearance(std::nullopt); }
    void set(QvAppearanceProvider::Appearance appearance)
    {
        QvAppearanceProvider::shared().forceAppearance(appearance);
    }
};

TEST_F(ShellFramework, ColourPairFollowsAForcedChangeAtItsNextColour)
{
    using Appearance = QvAppearanceProvider::Appearance;
    ForcedAppearance forced(Appearance::kAqua);
    // In the light appearance the colour is the given sRGB value unchanged.
    const std::unique_ptr<LightDarkModeColor> colour = LightDarkModeColor::colorWithSRGBRed(0.95, 0.5, 0.0, 1.0);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->color(), QColor::fromRgbF(0.95f, 0.5f, 0.0f, 1.0f));
    ZEL_WindowHeaderView header;
    const QColor lightHeader = header.currentColor();

    forced.set(Appearance::kDarkAqua);
    const QColor dark = colour->color();
    EXPECT_FLOAT_EQ(dark.redF(), 1.0f) << "1.1 x 0.95 is kept at 1";
    // In the dark appearance each component is scaled by 1.1 and capped at 1: green becomes 0.5 x
    // 1.1 = 0.55 and blue stays 0.
    EXPECT_NEAR(dark.greenF(), 0.55, 1e-4);
    EXPECT_FLOAT_EQ(dark.blueF(), 0.0f);
    // The header view picks up the forced change when its colour is next read, without being
    // rebuilt.
    EXPECT_NE(header.currentColor(), lightHeader);
    EXPECT_TRUE(ZEL_AppController().isDarkMode());

    forced.set(Appearance::kVibrantDark);
    EXPECT_EQ(colour->color(), dark) << "vibrant dark matches dark best";
    EXPECT_FALSE(ZEL_AppController().isDarkMode()) << "only DarkAqua itself is dark mode";

    forced.set(Appearance::kAqua);
    EXPECT_EQ(header.currentColor(), lightHeader);

    // An invalid QColor as input gives no colour object at all.
    EXPECT_EQ(LightDarkModeColor::colorWithLightModeColor(QColor(), Qt::black), nullptr);
    EXPECT_EQ(LightDarkModeColor::colorWithColor(QColor()), nullptr);
}

TEST_F(ShellFramework, AppearanceFromTheEnvironmentAndOneSignalPerChange)
{
    QvAppearanceProvider& provider = QvAppearanceProvider::shared();
    // Clearing the force makes the provider read the environment and palette again.
    provider.forceAppearance(std::nullopt);
    ASSERT_EQ(provider.name(), QStringLiteral("Aqua")) << "the offscreen palette is light";
    QSignalSpy changes(&provider, &QvAppearanceProvider::appearanceChanged);
    struct EnvCase
    {
        const char* value;
        const char* name;
    };
    // MAVREL_APPEARANCE maps dark to DarkAqua and light to Aqua, and the four appearance names are
    // taken as they are. An unknown value such as purple falls back to Aqua.
    for (const EnvCase& c : std::vector<EnvCase>{{"dark", "DarkAqua"},
                                                 {"light", "Aqua"},
                                                 {"VibrantDark", "VibrantDark"},
                                                 {"VibrantLight", "VibrantLight"},
                                                 {"DarkAqua", "DarkAqua"},
                                                 {"purple", "Aqua"}}) {
        SCOPED_TRACE(c.value);
        ScopedEnv env("MAVREL_APPEARANCE", c.value);
        provider.forceAppearance(std::nullopt);
        EXPECT_EQ(provider.name(), QString::fromUtf8(c.name));
        EXPECT_EQ(QvCurrentAppearanceName(), QString::fromUtf8(c.name));
        EXPECT_EQ(GetApplicationAppearance(), c.name) << "the style getters read the same name";
    }
    // Aqua (start) -> DarkAqua -> Aqua -> VibrantDark -> VibrantLight -> DarkAqua -> Aqua: six changes.
    EXPECT_EQ(changes.count(), 6);
    provider.forceAppearance(std::nullopt);
    EXPECT_EQ(changes.count(), 6) << "no signal without a change";
}

// ---- Controller ----

TEST_F(ShellFramework, ControllerSetsTheCreationMaskAndReadsTheProgramVersion)
{
    // The mask is set to 077 first, so reading 022 inside proves the controller set it rather than
    // inherited it; the old mask is restored at the end.
    const mode_t previous = ::umask(077);
    {
        ZEL_AppController controller;
        EXPECT_EQ(ZEL_AppController::appControllerPtr(), &controller);
        // umask(0) returns the current mask while setting a new one, which is why the old mask is
        // restored after the block.
        const mode_t mask = ::umask(0);
        EXPECT_EQ(mask, 022);
        EXPECT_EQ(controller.versionAsString(), QvBuildVersionText()) << "read from the bundle's information list";
        EXPECT_NE(controller.versionAsNumVersionVariant().whole(), 0u);
        // With a fresh configuration folder, no dialog key is suppressed.
        EXPECT_FALSE(controller.suppressDialogWithKey("any"));
    }
    // Once the controller is destroyed, the shared pointer no longer points at it.
    EXPECT_EQ(ZEL_AppController::appControllerPtr(), nullptr);
    ::umask(previous);
}

TEST_F(ShellFramework, UnderTestTheProgramReportsVersionOneBetaOne)
{
    NumVersion expected;
    ASSERT_TRUE(ConvertStringToNumVersion("1.0 b1", &expected));
    NumVersion build;
    ASSERT_TRUE(ConvertStringToNumVersion(QvBuildVersionText(), &build));
    ZELAppControllerWrapper controller(nullptr);
    // The testing flag is static, so it is switched off again before the test ends. The version
    // string stays the build's text once it is off.
    ZELAppControllerWrapper::setIsTesting(true);
    EXPECT_EQ(controller.versionAsNumVersionVariant(), expected);
    ZELAppControllerWrapper::setIsTesting(false);
    EXPECT_EQ(controller.versionAsNumVersionVariant(), build);
    EXPECT_EQ(controller.versionAsString(), QvBuildVersionText());
}

// ---- Clickable text ----

TEST_F(ShellFramework, ClickableTextOpensOnlyInsideItsText)
{
    std::vector<QUrl> opened;
    // The opener is replaced by a recorder that reports success; the previous one is returned and
    // put back at 726.
    const QvDesktopOpener previous = QvDesktopOpenerInstall([&opened](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    ClickableTextField field;
    field.resize(400, 40);
    field.setStringValue(QStringLiteral("Mavrel on the web"));
    // Without an address the text has no clickable rectangle, and a click at 3,3 opens nothing.
    EXPECT_TRUE(field.textFieldRect().isEmpty()) << "no address: no link";
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(opened.empty());

    field.setURL_WithString(QStringLiteral("https://example.org/mavrel"));
    ASSERT_FALSE(field.textFieldRect().isEmpty());
    EXPECT_TRUE(field.font().underline());
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://example.org/mavrel")));
    // The click lands inside the 400 px field but 20 px right of the text rectangle, so only
    // clicks on the text itself open the address.
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(field.textFieldRect().right() + 20, 3));
    EXPECT_EQ(opened.size(), 1u) << "a click beside the text opens nothing";

    field.setURL_Ptr(std::nullopt);
    EXPECT_FALSE(field.font().underline());
    QvDesktopOpenerInstall(previous);
}

// ---- Registry and links ----

TEST_F(ShellFramework, RegistryMakesTheMainWindowAndReportsMissingIdentifiers)
{
    QvShellRegistry registry;
    QvRegisterShellFactories(registry);
    // The error starts at -1 so the checks can show make() writing 0 on success.
    QvError error = -1;
    std::unique_ptr<QWidget> made(registry.make(kQvMainWindowIdentifier, nullptr, 2000, &error));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(error, 0);
    auto* window = qobject_cast<QMainWindow*>(made.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), QStringLiteral("MainWindow"));
    auto* split = qobject_cast<QSplitter*>(window->centralWidget());
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->count(), 2);

    // For an identifier with no factory, make() returns null and reports the number passed as its
    // third argument, 2156 here, as the error.
    EXPECT_EQ(registry.make(QStringLiteral("LogWindowController"), nullptr, 2156, &error), nullptr);
    EXPECT_EQ(error, 2156);
}

// FakeJobPage derives from QObject as well as the link interface. set() below is given the same
// page for both parameters.
class FakeJobPage : public QObject, public QvJobPageLink
{
public:
    bool doesDestinationStackContain(const QString& path, QvError* error) override
    {
        *error = 0;
        // The page reports a match only for /media/a and clears the error every time.
        return path == QStringLiteral("/media/a");
    }
};

TEST_F(ShellFramework, LinkIsAbsentOnceItsObjectIsGone)
{
    auto page = std::make_unique<FakeJobPage>();
    QvShellLinks::jobPage().set(page.get(), page.get());
    ASSERT_NE(QvShellLinks::jobPage().get(), nullptr);
    QvError error = -1;
    EXPECT_TRUE(QvShellLinks::jobPage().get()->doesDestinationStackContain(QStringLiteral("/media/a"), &error));
    // After the page is deleted, the link yields null instead of the freed pointer.
    page.reset();
    EXPECT_EQ(QvShellLinks::jobPage().get(), nullptr);
}

} // namespace
