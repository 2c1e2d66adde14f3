// The base of the program's own windows: title label and maximise button.

#include "ui/toolkit/QvWindowController.h"

#include "shell/AppDelegate.h"

QvWindowController::QvWindowController(QWidget* parent) : ZEL_WindowController(parent)
{
    fAppDelegate = AppDelegate::sharedOnMainThread();
    setSizeGripEnabled(true);
}

void QvWindowController::setZoomButtonEnabled(bool enabled)
{
    if (zoomButtonEnabled() == enabled)
        return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowMaximizeButtonHint, enabled);
    // Changing a window's flags hides it.
    if (visible)
        show();
}

bool QvWindowController::zoomButtonEnabled() const
{
    return windowFlags().testFlag(Qt::WindowMaximizeButtonHint);
}
