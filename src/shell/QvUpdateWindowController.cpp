// The program's update-available window over the update center.

#include "shell/QvUpdateWindowController.h"

#include "shell/AppDelegate.h"
#include "shell/AppearanceProvider.h"
#include "shell/core/ModalLoops.h"
#include "shell/core/UpdateCenter.h"
#include "shell/style/ColorPalette.h"
#include "shell/style/QvAppearance.h"
#include "shell/style/QvImages.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace {

// One runner for every update window; it stays empty, meaning exec(), until setModalRunner
// installs one.
QvUpdateWindowController::ModalRunner& Runner()
{
    static QvUpdateWindowController::ModalRunner runner;
    return runner;
}

// All three text roles are set so labels, buttons and check boxes alike take the colour.
void SetTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, colour);
    widget->setPalette(palette);
}

} // namespace

QvUpdateWindowController::QvUpdateWindowController(QWidget* parent) : ZELUpdateWindowWrapper(parent)
{
    // Null off the main thread; updateCenter is then null too, and every stamp method below does
    // nothing.
    fAppDelegate = AppDelegate::sharedOnMainThread();
    fView = fContentView;
    // The wrapper's icon view, where windowDidLoad puts the logo.
    fAppIcon = fIconView;
    // The constructor runs both setup steps itself, so colours and icon are in place before
    // showWindow.
    awakeFromNib();
    windowDidLoad();
    // An open window follows a change of the appearance.
    connect(&QvAppearanceProvider::shared(), &QvAppearanceProvider::appearanceChanged, this,
            [this] { (void)setWindowColor(); }); // the colours of the last appearance stay
}

// Returns the runner it replaces so a caller can restore it; installing an empty one brings back
// exec().
QvUpdateWindowController::ModalRunner QvUpdateWindowController::setModalRunner(ModalRunner runner)
{
    ModalRunner previous = std::move(Runner());
    Runner() = std::move(runner);
    return previous;
}

void QvUpdateWindowController::showWindow()
{
    // Set before the wrapper shows the window, since Qt applies a modality change to a visible
    // window only after it is hidden and shown again.
    setWindowModality(Qt::ApplicationModal);
    ZELUpdateWindowWrapper::showWindow();
    // A quit request while the window is open waits until it has closed.
    const QvModalLoopScope loop;
    // An installed runner takes the place of exec(), for instance one that answers without
    // blocking; either runs inside the modal-loop scope.
    if (Runner())
        Runner()(this);
    else
        exec();
}

UpdateCenter* QvUpdateWindowController::updateCenter() const
{
    return fAppDelegate != nullptr ? fAppDelegate->updateCenter() : nullptr;
}

ZEL_UpdateMonitor* QvUpdateWindowController::updateMonitorPtr() const
{
    // The update center also serves as the wrapper's monitor; null without a delegate.
    return updateCenter();
}

// The stamps' codes are not the user's concern: a stamp not written only moves the next check.
void QvUpdateWindowController::setUpdateLaterTimeStamp()
{
    if (UpdateCenter* center = updateCenter())
        (void)center->saveUpdateLaterTimeStamp();
}

void QvUpdateWindowController::removeUpdateLaterTimeStamp()
{
    if (UpdateCenter* center = updateCenter())
        (void)center->resetUpdateLaterTimeStamp();
}

void QvUpdateWindowController::setLastCheckForUpdatesTimeStamp()
{
    if (UpdateCenter* center = updateCenter())
        (void)center->saveLastCheckForUpdatesTimeStamp();
}

void QvUpdateWindowController::windowWillCloseNotification()
{
    // The center's loop is stopped before the wrapper's own close handling runs.
    if (UpdateCenter* center = updateCenter())
        center->stopLoop();
    ZELUpdateWindowWrapper::windowWillCloseNotification();
}

QvError QvUpdateWindowController::setColor()
{
    return QvSqueegeeSetColor(this, fView, fAppDelegate != nullptr);
}

QvError QvUpdateWindowController::setWindowColor()
{
    // The steps run in order: dialog colours, text colour, button appearance, window appearance; a
    // failure returns at once, leaving the earlier steps applied.
    if (const QvError error = setColor(); error != kQvNoError)
        return error;
    const std::optional<QvColor> colour = ColorPalette::updateWindowText();
    if (!colour || !colour->nsColor)
        return kQvNoColour;
    // The texts of both the update and the upgrade parts take the colour.
    for (QWidget* text : std::initializer_list<QWidget*>{
             promptPtr(), updateTitlePtr(), updateDescriptionPtr(), updateFeaturesPtr(), selectUpdateFilesPromptPtr(),
             upgradeTitlePtr(), upgradeDescriptionPtr(), upgradeFeaturesPtr(), selectUpgradeFilesPromptPtr()})
        SetTextColour(text, *colour->nsColor);
    const std::optional<QvNamedAppearance> buttons = QvAppearance::buttonAppearance();
    if (!buttons)
        return kQvNoAppearance;
    // The button appearance covers the check boxes as well as the push buttons.
    for (QWidget* control : std::initializer_list<QWidget*>{
             updateImageFileButtonPtr(), updateReleaseNotesButtonPtr(), upgradeReleaseNotesButtonPtr(),
             upgradeImageFileButtonPtr(), downloadButtonPtr(), updateLaterButtonPtr(), cancelButtonPtr()})
        buttons->applyTo(control);
    // The check boxes' titles in the text colour, over the button appearance.
    for (QCheckBox* box : {updateImageFileButtonPtr(), updateReleaseNotesButtonPtr(), upgradeReleaseNotesButtonPtr(),
                           upgradeImageFileButtonPtr()})
        SetTextColour(box, *colour->nsColor);
    const std::optional<QvNamedAppearance> window = QvAppearance::updateAvailableAppearance();
    // By this point texts and buttons are already styled; only the window's own appearance is
    // missing.
    if (!window)
        return kQvNoAppearance;
    // The window's appearance over the one the dialog colours gave, under the same background.
    const QColor background = palette().color(QPalette::Window);
    // The appearance is applied to the window and to its content view, and each gets back the
    // Window colour read before, so the dialog colours' background stays.
    for (QWidget* widget : {static_cast<QWidget*>(this), fView}) {
        window->applyTo(widget);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, background);
        widget->setPalette(palette);
    }
    return kQvNoError;
}

void QvUpdateWindowController::windowDidLoad()
{
    // When the colours fail, the logo is not set either and the code is dropped.
    if (setWindowColor() != kQvNoError)
        return;
    QvError error = kQvNoError;
    // A failure is reported through error; a null pixmap is also skipped, leaving the icon view as
    // it was.
    const QPixmap logo = QvImages::named(QvImages::kLogo, &error);
    if (error == kQvNoError && !logo.isNull())
        fAppIcon->setPixmap(logo);
}
