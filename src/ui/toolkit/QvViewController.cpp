// The base of every page and pop-over content.

#include "ui/toolkit/QvViewController.h"

#include "shell/AppDelegate.h"
#include "shell/AppearanceProvider.h"
#include "shell/DialogPresenter.h"
#include "shell/ModalRun.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Notifications.h"
#include "shell/style/ColorPalette.h"
#include "shell/style/FontStyle.h"
#include "shell/style/QvAppearance.h"
#include "ui/toolkit/QvView.h"

#include <QCoreApplication>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace {

AppDelegate* DelegateIfOnMainThread()
{
    QCoreApplication* application = QCoreApplication::instance();
    // No application, or a call from any thread but the application's, gives a null delegate.
    if (application == nullptr || QThread::currentThread() != application->thread())
        return nullptr;
    return AppDelegate::shared();
}

} // namespace

QvViewController::QvViewController(QWidget* parent) : QWidget(parent), Listener(this)
{
    // A controller made off the main thread keeps a null fAppDelegate; checkPaths then falls back
    // to the modal dialog.
    fAppDelegate = DelegateIfOnMainThread();
    // The connection is tied to this widget, so it ends when the page is destroyed. Every
    // appearance change reruns applyColors.
    if (QCoreApplication::instance() != nullptr)
        connect(&QvAppearanceProvider::shared(), &QvAppearanceProvider::appearanceChanged, this,
                [this] { applyColors(); });
}

QvError QvViewController::checkUIProperties()
{
    // fView exists only after makeRootView, so the check fails with 2000 until the page has made
    // its root view.
    return fView == nullptr ? 2000 : 0;
}

QvError QvViewController::setColor()
{
    return 0;
}

void QvViewController::applyColors()
{
    // The page's own controls (texts, fields, buttons) draw in the program's appearance, which may
    // differ from the desktop's palette.
    if (const std::optional<QvNamedAppearance> appearance = QvNamedAppearance::named(QvCurrentAppearanceName()))
        appearance->applyTo(this);
    if (checkUIProperties() == 0)
        setColor();
}

void QvViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The base handler runs first, then colours are applied on every show, not only on the first
    // one.
    applyColors();
}

QvView* QvViewController::makeRootView()
{
    auto* layout = new QVBoxLayout(this);
    // Zero margins let fView cover the whole page.
    layout->setContentsMargins(0, 0, 0, 0);
    fView = new QvView(this);
    fView->setObjectName(QStringLiteral("fView"));
    layout->addWidget(fView);
    return fView;
}

QvError QvViewController::traverse(const QvPlistValue& payloads, const std::string& key,
                                   const TraverseCallback& callback)
{
    const QvPlistArray* array = payloads.array();
    // Anything but an array, or an empty array, ends the walk with 0 and never calls the callback.
    if (array == nullptr || array->empty())
        return 0;
    QvError error = 0;
    bool goOn = true;
    // The walk stops at the first entry after the callback sets an error or answers false.
    // Example: with key "A", the payloads {Key A, Data 1}, {Key B}, {Key A, Data 2} call the
    // callback twice unless the first call answers false.
    for (size_t index = 0; index < array->size() && error == 0 && goOn; ++index) {
        const QvPlistDictionary* payload = array->at(index).dictionary();
        // Entries that are not dictionaries are passed over.
        if (payload == nullptr)
            continue;
        const QvPlistValue* payloadKey = payload->find("Key");
        if (payloadKey == nullptr)
            continue;
        // A bad "Key" fails the walk even after earlier matches were handed on. Those callbacks
        // have already run.
        if (payloadKey->string() == nullptr || payloadKey->string()->empty()) {
            error = 2022;
            break;
        }
        if (*payloadKey->string() != key)
            continue;
        if (const QvPlistValue* data = payload->find("Data"))
            goOn = callback(*data, error);
    }
    return error;
}

QvStackViewController::QvStackViewController(QWidget* parent) : QvViewController(parent) {}

QvError QvStackViewController::setColor()
{
    const std::optional<QvColor> background = ColorPalette::mainPaneBackgroundColor();
    // When the palette has no main pane colour, the root view keeps its colour and 2074 comes
    // back.
    if (!background)
        return 2074;
    if (fView != nullptr)
        fView->setEffectiveBackgroundColor(background);
    return 0;
}

void QvStackViewController::hideAllOutlets()
{
    if (fActionButtonOne != nullptr)
        fActionButtonOne->hide();
    if (fActionButtonTwo == nullptr)
        return;
    fActionButtonTwo->hide();
    // The width is fixed only when the page set the flag and the current language is "ja".
    // Otherwise the button keeps its width.
    if (fActionButtonTwoWidthConstraint && FontStyle::currentLanguage() == "ja")
        fActionButtonTwo->setFixedWidth(90);
}

void QvStackViewController::handleResizingDueToCollapse(const QvNotification& notification)
{
    if (!fBaseStackViewBottomConstraint)
        return;
    const auto entry =
        notification.userInfo.find(QvNotifications::Internal::InfoKey::kInfoSetScrollViewHeightOffsetKey);
    if (entry == notification.userInfo.end())
        return;
    bool isNumber = false;
    const double offset = entry->second.toDouble(&isNumber);
    if (!isNumber || fBaseStackView == nullptr)
        return;
    // The offset is rounded and the height never goes below 0. Height 200 with offset -30.6 gives
    // 169; offset -250.4 gives 0.
    const int height = std::max(0, fBaseStackView->height() + qRound(offset));
    fBaseStackView->setFixedHeight(height);
}

bool QvStackViewController::checkPaths(const QvPlistValue& payloads, QvAlertType alertType)
{
    // A non-empty array passes without any alert.
    if (const QvPlistArray* array = payloads.array(); array != nullptr && !array->empty())
        return true;
    // The delegate was captured at construction, so a page made on the main thread alerts through
    // it. Either way the answer is false.
    if (AppDelegate* delegate = fAppDelegate)
        delegate->alert(alertType, std::nullopt, 0);
    else
        // Run as every dialog runs, so a quit request meanwhile waits for it.
        PerformOnMain(false, false, [alertType] { QvRunModal(QvDialogRequest{alertType, std::nullopt, 0}); });
    return false;
}
