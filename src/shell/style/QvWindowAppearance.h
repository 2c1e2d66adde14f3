#pragma once
// Windows follow the program's appearance: every top-level window that sets no palette of its own
// takes the palette of the application's appearance when it is shown, and again whenever the
// appearance changes. A window with a palette of its own (a dialog in the dialog appearance) is
// left alone. The application's own palette is never touched, so the desktop's stays readable by
// the appearance provider. Main thread.

class QObject;

// Installs the follower on the application object once and returns it (later calls return the
// same one); deleting it ends the following (tests).
QObject* QvFollowAppearanceInWindows();
