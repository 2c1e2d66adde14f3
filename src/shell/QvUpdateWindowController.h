#pragma once
// The program's update-available window: the update library's window tied to the update center
// (its monitor, its time stamps) and painted in the program's colours. Shown, it runs
// application-modal until it closes; its transfers progress in that modal loop. The alert kinds of
// the window show nothing: a failed download leaves the window open without a message.

#include "foundation/QvError.h"
#include "shell/Squeegee.h"
#include "shell/framework/ZELUpdateWindowWrapper.h"

#include <functional>

class AppDelegate;
class QDialog;
class QLabel;
class UpdateCenter;

class QvUpdateWindowController : public ZELUpdateWindowWrapper, public Squeegee
{
    Q_OBJECT
public:
    // Fills the window from the delegate's update center and paints it.
    explicit QvUpdateWindowController(QWidget* parent = nullptr);

    // The saved position (or the centre), then the modal run; returns when the window has closed.
    void showWindow();

    // What runs the shown window modally; by default QDialog::exec. Tests install one that returns
    // at once, to drive the window with clicks. Returns the one it replaces.
    using ModalRunner = std::function<void(QDialog*)>;
    static ModalRunner setModalRunner(ModalRunner runner);

    ZEL_UpdateMonitor* updateMonitorPtr() const override;
    void setUpdateLaterTimeStamp() override;
    void removeUpdateLaterTimeStamp() override;
    void setLastCheckForUpdatesTimeStamp() override;

    [[nodiscard]] QvError setColor() override;
    // The dialog colours, the update window's text colour on every text and check box, the button
    // appearance on the boxes and buttons, the window's appearance. 0, or the first failing code.
    [[nodiscard]] QvError setWindowColor();
    // The colours, then the logo; failures here are silent.
    void windowDidLoad();

protected:
    void windowWillCloseNotification() override;

private:
    UpdateCenter* updateCenter() const;

    AppDelegate* fAppDelegate = nullptr; // the delegate, when made on the main thread
    QWidget* fView = nullptr;
    QLabel* fAppIcon = nullptr;
};
