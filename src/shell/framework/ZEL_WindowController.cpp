// The base of the framework's windows.

#include "shell/framework/ZEL_WindowController.h"

#include "shell/WindowPositions.h"
#include "shell/framework/ZEL_AppController.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QThread>

// Non-modal by default; a sheet becomes window-modal only in displaySheetWithWindow.
ZEL_WindowController::ZEL_WindowController(QWidget* parent) : QDialog(parent)
{
    setModal(false);
}

void ZEL_WindowController::showWindow()
{
    const ZEL_AppController* controller = ZEL_AppController::appControllerPtr();
    // With no app controller, positions are always remembered.
    const bool remember = controller == nullptr || controller->rememberWindowPostions();
    const QString key = returnWindowPositionKey();
    bool restored = false;
    if (remember && !key.isEmpty()) {
        // Polishing first settles the style, so size hints are final before the saved frame is
        // applied.
        ensurePolished();
        restored = RestoreWindowPosition(this, key);
    }
    if (!restored)
        QvCenterWindow(this);
    // The on-screen step is taken only when the window is not yet visible, so re-showing an open
    // window skips it.
    if (!isVisible())
        QvKeepFrameOnScreenOnceShown(this);
    show();
    raise();
    activateWindow();
}

void ZEL_WindowController::showWindowWithoutRestoringWindowPositions()
{
    show();
}

void ZEL_WindowController::cancelOperation()
{
    highlightCancelButton();
    close();
}

void ZEL_WindowController::highlightCancelButton()
{
    QAbstractButton* button = returnCancelButton();
    if (button == nullptr)
        return;
    button->setDown(true);
    button->repaint();
    // Blocks the main thread for 50 ms so the pressed look is painted before the button is
    // released.
    QThread::msleep(50);
    button->setDown(false);
    button->repaint();
}

void ZEL_WindowController::keyPressEvent(QKeyEvent* event)
{
    // Modifiers must match exactly: Shift+Escape or Ctrl+Shift+Period fall through to QDialog.
    const bool escape = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
    const bool controlPeriod = event->key() == Qt::Key_Period && event->modifiers() == Qt::ControlModifier;
    if (escape || controlPeriod) {
        cancelOperation();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ZEL_WindowController::windowWillClose()
{
    const ZEL_AppController* controller = ZEL_AppController::appControllerPtr();
    const bool remember = controller == nullptr || controller->rememberWindowPostions();
    const QString key = returnWindowPositionKey();
    // A hidden window's frame is not saved, so closing an already hidden window keeps the last
    // saved frame.
    if (remember && !key.isEmpty() && isVisible())
        SaveWindowPosition(this, key);
}

QPushButton* ZEL_WindowController::makeButton(QWidget* parent, const char* name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

void ZEL_WindowController::closeEvent(QCloseEvent* event)
{
    windowWillClose();
    // windowWillClose runs before QDialog handles the event, while the window is still visible, so
    // its frame can be saved.
    QDialog::closeEvent(event);
}

void ZEL_WindowController::done(int result)
{
    // A dialog that ends (accept, reject, done) closes without a close event.
    windowWillClose();
    QDialog::done(result);
}

ZEL_SheetWindowController::ZEL_SheetWindowController(QWidget* parent) : ZEL_WindowController(parent) {}

void ZEL_SheetWindowController::displaySheetWithWindow(QWidget* parentWindow)
{
    // Reparents to the top-level window with the Sheet flag; with a null parent the current parent
    // stays and the dialog is still opened window-modal.
    if (parentWindow != nullptr)
        setParent(parentWindow->window(), windowFlags() | Qt::Sheet);
    setWindowModality(Qt::WindowModal);
    open();
}

void ZEL_SheetWindowController::closeSheet()
{
    // done saves the frame while still visible, then ends the dialog; hide follows.
    done(0);
    hide();
}

void ZEL_SheetWindowController::cancelOperation()
{
    highlightCancelButton();
    closeSheet();
}
