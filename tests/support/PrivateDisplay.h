#pragma once
// A display of the test's own, as a desktop has one: an X server (Xvfb) on a display number it
// picks itself, with a window manager (openbox) that activates and focuses windows the way a
// desktop does. Offscreen, every shown window is active at once; here a window is active only when
// the window manager made it so. DISPLAY names it for the scope; the machine's own display, if any,
// is never used. Both programs end with the scope (or with the test process).

#include "support/TestSupport.h"

#include <sys/types.h>

#include <optional>
#include <string>

namespace mavrel::test {

class PrivateDisplay
{
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // The X server runs; without it the tests that need a display skip, saying why.
    bool serverStarted() const { return fServer > 0 && !fName.empty(); }
    // The window manager manages the display too.
    bool started() const { return serverStarted() && fManagerReady; }
    // Why the server or the window manager is not there.
    const std::string& failure() const { return fFailure; }
    // ":<number>"
    const std::string& name() const { return fName; }

    // A Wayland compositor on the display: weston with its X11 back end and the shell given
    // ("desktop-shell.so", "kiosk-shell.so"). Its screen is one window of the display, whose keyboard
    // and mouse are its seat's, so what xdotool types there reaches the program's surface that
    // weston gave the keyboard, as on a Wayland desktop (the headless back end has no seat: no key
    // reaches a program through it). It listens as "wayland-0" in a runtime folder of its own, which
    // WAYLAND_DISPLAY and XDG_RUNTIME_DIR name for the scope. False, with failure() saying why, when
    // it does not listen.
    bool startCompositor(const std::string& shell);
    bool compositorStarted() const { return fCompositor > 0 && fCompositorEnv.has_value(); }

private:
    void startServer();
    void startManager();

    ScopedTempDir fFolder;
    pid_t fServer = 0;
    pid_t fManager = 0;
    pid_t fCompositor = 0;
    bool fManagerReady = false;
    std::string fName;
    std::string fFailure;
    std::optional<ScopedEnv> fDisplayEnv;
    std::optional<ScopedEnv> fRuntimeEnv;
    std::optional<ScopedEnv> fCompositorEnv;
};

} // namespace mavrel::test
