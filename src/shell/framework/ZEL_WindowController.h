#pragma once
// Base of the framework's windows. A window controller and its window are one top-level widget
// (a non-modal dialog unless opened as a sheet). Escape and Ctrl+Period call cancelOperation.
// A subclass that names a position key gets its window back where it was closed; without one, or
// when the saved frame cannot be used, the window is centred each time it is shown.

#include <QDialog>
#include <QString>

class QAbstractButton;
class QPushButton;

class ZEL_WindowController : public QDialog
{
    Q_OBJECT
public:
    explicit ZEL_WindowController(QWidget* parent = nullptr);

    // Key under which the window's frame is kept; empty (the default) keeps none.
    virtual QString returnWindowPositionKey() const { return {}; }
    // The button that Escape highlights; none by default.
    virtual QAbstractButton* returnCancelButton() const { return nullptr; }

    // Restores the saved frame (or centres the window), then shows it in front.
    void showWindow();
    void showWindowWithoutRestoringWindowPositions();
    // Highlights the cancel button, then closes the window.
    virtual void cancelOperation();
    // Shows the cancel button pressed for 0.05 s.
    void highlightCancelButton();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;
    // Saves the frame under the position key (when there is one).
    void windowWillClose();
    // A button of the window, found by `name`. It is never a default button of its own: the window
    // chooses which button Return presses.
    static QPushButton* makeButton(QWidget* parent, const char* name);
};

// A window shown as a window-modal sheet over another window.
class ZEL_SheetWindowController : public ZEL_WindowController
{
    Q_OBJECT
public:
    explicit ZEL_SheetWindowController(QWidget* parent = nullptr);

    void displaySheetWithWindow(QWidget* parentWindow);
    virtual void closeSheet();
    void cancelOperation() override;
};
