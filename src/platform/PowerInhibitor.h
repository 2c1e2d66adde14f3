#pragma once
// Keeps the display and the machine awake while jobs run. The desktop inhibitor takes what the
// desktop offers: the screen saver's Inhibit on the session bus and logind's "idle" block on the
// system bus. Where neither answers, hold() is false with the reason and nothing else happens: a
// job never fails because the display may sleep.
//
// D-Bus needs a QCoreApplication in this process (the program has one; tests that hold make one).

#include <memory>
#include <string>

class PowerInhibitor
{
public:
    virtual ~PowerInhibitor();
    // Takes the inhibition (again a no-op while held). False, with the reason in `reason` (may be
    // null), when nothing could be taken.
    virtual bool hold(std::string* reason) = 0;
    // Gives back what hold() took; nothing when nothing is held.
    virtual void release() = 0;
};

// Application and reason the desktop shows for the inhibition.
inline constexpr char kQvPowerInhibitApplication[] = "Mavrel";
inline constexpr char kQvPowerInhibitReason[] = "Mavrel Job in progress...";

// The inhibitor over the desktop's services; its destructor releases.
std::unique_ptr<PowerInhibitor> CreateDesktopPowerInhibitor();
