#include "ui/toolkit/QvWindowController.h"

#include "shell/AppDelegate.h"

#include <QCoreApplication>
#include <QThread>

QvWindowController::QvWindowController(QWidget* parent) : ZEL_WindowController(parent)
{
    if (QCoreApplication::instance() != nullptr && QThread::currentThread() == QCoreApplication::instance()->thread())
        fAppDelegate = AppDelegate::shared();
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
