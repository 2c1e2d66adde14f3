// The program's pop-over: a frameless window placed beside a rectangle of its anchor widget.

#include "ui/toolkit/QvPopover.h"

#include "shell/AppDelegate.h"
#include "shell/QvApplication.h"
#include "shell/WindowPositions.h"
#include "shell/core/ModalLoops.h"
#include "ui/toolkit/QvTableView.h"
#include "ui/toolkit/QvViewController.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <vector>

QvPopover::QvPopover(QWidget* owner, Behavior behavior)
    : QWidget(owner != nullptr ? owner->window() : nullptr,
              owner != nullptr && QvOnWayland() ? Qt::Widget : Qt::Tool | Qt::FramelessWindowHint),
      fBehavior(behavior), fEmbedded(owner != nullptr && QvOnWayland())
{
    fAppDelegate = AppDelegate::sharedOnMainThread();
    if (fEmbedded) {
        // Drawn over the window's own views, and shown only when asked.
        setAutoFillBackground(true);
        hide();
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The content scrolls when the screen is too low for it; it keeps its own width and colours.
    fScroll = new QScrollArea(this);
    fScroll->setObjectName(QStringLiteral("fPopoverScrollView"));
    fScroll->setFrameShape(QFrame::NoFrame);
    fScroll->setWidgetResizable(true);
    fScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fScroll->viewport()->setAutoFillBackground(false);
    // The page's controls are the stops; the frame around them shows nothing to stop at.
    fScroll->setFocusPolicy(Qt::NoFocus);
    // As small as its content: a scroll area asks for room for its scroll bars by default.
    fScroll->setMinimumSize(1, 1);
    layout->addWidget(fScroll);
}

QvPopover::~QvPopover()
{
    // Closed by its own destruction (or its owner window's): the content is still alive here. The
    // keyboard is left to the window system: what it would go back to may be going too.
    fTookKeyboard = false;
    if (fShown)
        didClose();
}

void QvPopover::setContentViewController(QvViewController* content)
{
    if (fContent == content)
        return;
    if (fContent) {
        if (fShown)
            fContent->viewWillDisappear();
        delete fContent;
    }
    fContent = content;
    if (content != nullptr) {
        fScroll->setWidget(content);
        // The scroll area would fill it with the window colour; the page paints its own.
        content->setAutoFillBackground(false);
        // Told when the content's size changes, so that the pop-over follows it.
        content->installEventFilter(this);
        content->show();
        if (fShown) {
            content->viewWillAppear();
            placeLater();
        }
    }
}

QvViewController* QvPopover::takeContentViewController()
{
    QvViewController* content = fContent.data();
    if (content == nullptr)
        return nullptr;
    if (fShown)
        content->viewWillDisappear();
    fContent = nullptr;
    fScroll->takeWidget();
    content->removeEventFilter(this);
    content->hide();
    content->setParent(nullptr);
    return content;
}

void QvPopover::setDelegate(QvPopoverDelegate* delegate, QObject* lifetime)
{
    fDelegate = delegate;
    fDelegateLifetime = lifetime;
}

QvPopoverDelegate* QvPopover::delegate() const
{
    return fDelegateLifetime.isNull() ? nullptr : fDelegate;
}

void QvPopover::showRelativeTo(const QRect& rect, QWidget* anchor, int preferredEdge)
{
    if (anchor == nullptr)
        return;
    if (fAnchor != anchor) {
        disconnect(fAnchorGone);
        fAnchor = anchor;
        fAnchorGone = connect(anchor, &QObject::destroyed, this, [this] {
            if (fShown)
                closePopover();
        });
    }
    fAnchorRect = rect;
    fPreferredEdge = preferredEdge;
    const bool wasShown = fShown;
    if (!wasShown) {
        // The keyboard goes back where it was; a menu that chose the item has given it back by now.
        QWidget* focused = focusedOpener();
        fOpener = focused != nullptr ? focused : anchor;
        if (!fEmbedded) {
            const Qt::WindowFlags kind = fBehavior == Behavior::kTransient ? Qt::Popup : Qt::Tool;
            setWindowFlags(kind | Qt::FramelessWindowHint);
            // The window manager is told too: mapping it must not move the keyboard.
            setAttribute(Qt::WA_ShowWithoutActivating, !fTakesKeyboardWhenShown);
        }
        fShown = true;
        fHiddenForDialog = false;
        fModalLoopsAtShow = QvOpenModalLoopCount();
        if (fContent)
            fContent->viewWillAppear();
        // A window-system popup closes by itself on a click outside it; one drawn in its window
        // watches the clicks as a semi-transient one does.
        if ((fBehavior == Behavior::kSemitransient || (fEmbedded && fBehavior == Behavior::kTransient)) &&
            !fFilteringApplication) {
            qApp->installEventFilter(this);
            fFilteringApplication = true;
        }
    }
    place();
    if (!wasShown) {
        fOutOfSight = false;
        if (fFollowsAnchor)
            watchAnchor();
        show();
        raise();
        takeKeyboard();
        if (fFollowsAnchor)
            followAnchor();
    }
}

void QvPopover::place()
{
    if (!fAnchor)
        return;
    const QRect target(fAnchor->mapToGlobal(fAnchorRect.topLeft()), fAnchorRect.size());
    QScreen* screen = fAnchor->screen();
    QRect onScreen = screen != nullptr ? screen->availableGeometry().adjusted(kScreenMargin, kScreenMargin,
                                                                              -kScreenMargin, -kScreenMargin)
                                       : QRect(QPoint(0, 0), QSize(1 << 15, 1 << 15));
    // Drawn in its window, it cannot reach past it.
    if (fEmbedded)
        onScreen = windowArea();
    // The content's own size, cut to the screen's height; a cut content scrolls and the pop-over
    // widens by the scroll bar so that the content keeps its width.
    QSize size(1, 1);
    if (fContent) {
        fContent->ensurePolished();
        const QSize wanted = fContent->sizeHint()
                                 .expandedTo(fContent->minimumSizeHint())
                                 .expandedTo(fContent->minimumSize())
                                 .boundedTo(fContent->maximumSize());
        size = wanted.expandedTo(QSize(1, 1));
        if (size.height() > onScreen.height()) {
            size.setHeight(std::max(1, onScreen.height()));
            size.rwidth() += fScroll->verticalScrollBar()->sizeHint().width();
        }
        size.setWidth(std::min(size.width(), std::max(1, onScreen.width())));
    }
    auto placed = [&](int edge) {
        switch (edge) {
        case 0:
            return QRect(QPoint(target.left() - size.width(), target.center().y() - size.height() / 2), size);
        case 1:
            return QRect(QPoint(target.center().x() - size.width() / 2, target.top() - size.height()), size);
        case 2:
            return QRect(QPoint(target.right() + 1, target.center().y() - size.height() / 2), size);
        default:
            return QRect(QPoint(target.center().x() - size.width() / 2, target.bottom() + 1), size);
        }
    };
    const int edge = fPreferredEdge >= 0 && fPreferredEdge <= 3 ? fPreferredEdge : 3;
    // Edges 0 and 2 are opposite, as are 1 and 3.
    const int opposite = (edge + 2) % 4;
    const bool horizontalEdge = edge % 2 == 0;
    auto fitsAcross = [&](const QRect& frame, const QRect& area) {
        return horizontalEdge ? frame.left() >= area.left() && frame.right() <= area.right()
                              : frame.top() >= area.top() && frame.bottom() <= area.bottom();
    };
    // It keeps to its window below the menu bar where the window has room for it: across the edge
    // when it fits there on one side of the anchor or the other, along the edge when the window is
    // long enough. Elsewhere, and always, to the screen's free area.
    QRect available = onScreen;
    if (const QRect inWindow = windowArea().intersected(onScreen); !inWindow.isEmpty()) {
        const bool acrossInWindow = fitsAcross(placed(edge), inWindow) || fitsAcross(placed(opposite), inWindow);
        const bool alongInWindow =
            horizontalEdge ? size.height() <= inWindow.height() : size.width() <= inWindow.width();
        if (horizontalEdge ? acrossInWindow : alongInWindow) {
            available.setLeft(inWindow.left());
            available.setRight(inWindow.right());
        }
        if (horizontalEdge ? alongInWindow : acrossInWindow) {
            available.setTop(inWindow.top());
            available.setBottom(inWindow.bottom());
        }
    }
    QRect frame = placed(edge);
    fShownEdge = edge;
    if (!fitsAcross(frame, available) && fitsAcross(placed(opposite), available)) {
        frame = placed(opposite);
        fShownEdge = opposite;
    }
    // Along the edge it slides to stay inside.
    frame.moveLeft(
        std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() - size.width() + 1)));
    frame.moveTop(
        std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() - size.height() + 1)));
    if (fEmbedded && parentWidget() != nullptr)
        frame.moveTopLeft(parentWidget()->mapFromGlobal(frame.topLeft()));
    if (frame != geometry())
        setGeometry(frame);
}

QRect QvPopover::windowArea() const
{
    // A pop-over opened from another one opens in the window that one came from.
    QWidget* window = fAnchor ? fAnchor->window() : nullptr;
    for (auto* popover = dynamic_cast<QvPopover*>(window); popover != nullptr && popover != this && popover->fAnchor;
         popover = dynamic_cast<QvPopover*>(window))
        window = popover->fAnchor->window();
    if (fEmbedded)
        window = parentWidget();
    if (window == nullptr || dynamic_cast<QvPopover*>(window) != nullptr || !window->isVisible())
        return {};
    QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
    // A menu bar drawn by the desktop (a global menu) is hidden here and takes no room.
    if (const auto* main = qobject_cast<const QMainWindow*>(window);
        main != nullptr && main->menuWidget() != nullptr && main->menuWidget()->isVisible()) {
        const QWidget* bar = main->menuWidget();
        area.setTop(std::max(area.top(), bar->mapToGlobal(QPoint(0, bar->height())).y()));
    }
    return area;
}

void QvPopover::placeLater()
{
    if (fPlacePosted)
        return;
    fPlacePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            fPlacePosted = false;
            if (fShown)
                place();
        },
        Qt::QueuedConnection);
}

void QvPopover::followLater()
{
    if (fFollowPosted)
        return;
    fFollowPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            fFollowPosted = false;
            followAnchor();
        },
        Qt::QueuedConnection);
}

void QvPopover::closePopover()
{
    if (!fShown)
        return;
    fClosingByProgram = true;
    close();
    fClosingByProgram = false;
    if (fShown) // a widget already hidden gets no close event
        didClose();
}

bool QvPopover::performClose()
{
    if (!fShown)
        return false;
    if (QvPopoverDelegate* asked = delegate(); asked != nullptr && !asked->popoverShouldClose(this))
        return false;
    closePopover();
    return true;
}

void QvPopover::closeEvent(QCloseEvent* event)
{
    // A transient pop-over is closed by the window system on a click outside it: that close is
    // the user's, so the delegate may keep it open.
    if (!fClosingByProgram && fShown)
        if (QvPopoverDelegate* asked = delegate(); asked != nullptr && !asked->popoverShouldClose(this)) {
            event->ignore();
            return;
        }
    QWidget::closeEvent(event);
}

void QvPopover::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Drawn in its window, it goes out of sight with the window (minimised) without closing.
    if (!fShown || fHiddenForDialog || fOutOfSight || (fEmbedded && event->spontaneous()))
        return;
    // A popup cannot stay up over a dialog it opened: it was hidden for the dialog's time, not closed.
    if (windowType() == Qt::Popup && !fClosingByProgram && QvOpenModalLoopCount() > fModalLoopsAtShow) {
        waitHiddenForDialogs();
        return;
    }
    didClose();
}

void QvPopover::waitHiddenForDialogs()
{
    fHiddenForDialog = true;
    QvAfterModalLoops([popover = QPointer<QvPopover>(this)] {
        if (!popover || !popover->fShown || !popover->fHiddenForDialog)
            return;
        popover->fHiddenForDialog = false;
        popover->place();
        popover->show();
        popover->raise();
        QWidget* focus = popover->fLastFocus.data();
        if (focus != nullptr && popover->isAncestorOf(focus) && focus->isVisibleTo(popover) && focus->isEnabled())
            focus->setFocus(Qt::OtherFocusReason);
        else
            popover->focusFirstStop();
    });
}

void QvPopover::setVisible(bool visible)
{
    // Its own window has the keyboard (a tool window counts as active with its owner too, which is
    // not this).
    if (!visible && isVisible()) {
        fLastFocus = fEmbedded ? QApplication::focusWidget() : focusWidget();
        fHadKeyboard = fEmbedded ? holdsFocus()
                       : windowType() == Qt::Popup
                           ? QApplication::activePopupWidget() == this
                           : windowHandle() != nullptr && QGuiApplication::focusWindow() == windowHandle();
    }
    QWidget::setVisible(visible);
}

bool QvPopover::hasKeyboard() const
{
    if (!fShown)
        return false;
    if (fEmbedded)
        return holdsFocus();
    if (windowType() == Qt::Popup)
        return QApplication::activePopupWidget() == this;
    return fKeyboardRequested || (windowHandle() != nullptr && QGuiApplication::focusWindow() == windowHandle());
}

void QvPopover::didClose()
{
    fShown = false;
    fOutOfSight = false;
    unwatchAnchor();
    disconnect(fFocusWatch);
    if (fFilteringApplication) {
        qApp->removeEventFilter(this);
        fFilteringApplication = false;
    }
    if (fContent)
        fContent->viewWillDisappear();
    if (fTookKeyboard && fHadKeyboard)
        giveKeyboardBack();
    fHadKeyboard = false;
    // The pointer may have left its anchor while the pop-over held the mouse: a list holding the
    // anchor clears the hover of the rows it is no longer over.
    for (QWidget* widget = fAnchor.data(); widget != nullptr; widget = widget->parentWidget())
        if (auto* table = dynamic_cast<QvTableView*>(widget)) {
            table->clearHoverAwayFromPointer();
            break;
        }
    if (QvPopoverDelegate* told = delegate())
        told->popoverDidClose(this);
}

// ---- The keyboard ----

bool QvPopover::holdsFocus() const
{
    QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && (focus == this || isAncestorOf(focus));
}

bool QvPopover::holdsTextField() const
{
    const QList<QWidget*> widgets = findChildren<QWidget*>();
    return std::any_of(widgets.begin(), widgets.end(), [this](const QWidget* widget) {
        if (!widget->isVisibleTo(this) || !widget->isEnabled())
            return false;
        if (const auto* line = qobject_cast<const QLineEdit*>(widget))
            return !line->isReadOnly();
        if (const auto* text = qobject_cast<const QTextEdit*>(widget))
            return !text->isReadOnly();
        if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
            return !plain->isReadOnly();
        return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
    });
}

std::vector<QWidget*> QvPopover::stops() const
{
    // The window's Tab chain, as Tab walks it from the window itself.
    std::vector<QWidget*> found;
    for (QWidget* widget = nextInFocusChain(); widget != nullptr && widget != this; widget = widget->nextInFocusChain())
        if (isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
            widget->focusProxy() == nullptr && widget->isVisibleTo(this) && widget->isEnabled())
            found.push_back(widget);
    return found;
}

QWidget* QvPopover::firstStop() const
{
    const std::vector<QWidget*> all = stops();
    return all.empty() ? nullptr : all.front();
}

QWidget* QvPopover::focusedOpener() const
{
    // A menu that chose the item has given the keyboard back by now.
    QWidget* focused = QApplication::focusWidget();
    const bool usable = focused != nullptr && !isAncestorOf(focused) && qobject_cast<QMenu*>(focused) == nullptr &&
                        qobject_cast<QMenuBar*>(focused) == nullptr;
    return usable ? focused : nullptr;
}

void QvPopover::takeKeyboard()
{
    fTookKeyboard = fTakesKeyboardWhenShown && (QvApplication::lastInputWasKeyboard() || holdsTextField());
    fIsFocusWindow = false;
    fKeyboardRequested = false;
    fWaitingForDialog = false;
    fFocusWatch =
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) { focusWindowChanged(now); });
    if (fTookKeyboard)
        focusFirstStop();
}

void QvPopover::takeKeyboardNow(QWidget* opener)
{
    if (!fShown)
        return;
    if (opener != nullptr)
        fOpener = opener;
    else if (QWidget* focused = focusedOpener(); focused != nullptr && !hasKeyboard())
        fOpener = focused;
    fTookKeyboard = true;
    focusFirstStop();
}

void QvPopover::giveKeyboardBackNow()
{
    if (!hasKeyboard())
        return;
    fKeyboardRequested = false;
    giveKeyboardBack();
}

void QvPopover::focusFirstStop()
{
    // Set before the window is active: activating it focuses this stop. Without a stop the
    // pop-over itself takes the keys (Escape).
    QWidget* stop = fContent ? fContent->firstKeyboardStop() : nullptr;
    if (stop == nullptr || !isAncestorOf(stop) || !stop->isVisibleTo(this) || !stop->isEnabled())
        stop = firstStop();
    (stop != nullptr ? stop : this)->setFocus(Qt::TabFocusReason);
    // A text field is entered as Tab enters it: typing replaces what it holds.
    if (auto* field = qobject_cast<QLineEdit*>(stop))
        field->selectAll();
    if (windowType() != Qt::Popup) // a shown popup has the keyboard already
        requestKeyboard();
}

void QvPopover::requestKeyboard()
{
    // Drawn in its window, it has the keyboard with the focus: the window keeps it.
    if (fEmbedded) {
        window()->activateWindow();
        return;
    }
    fKeyboardRequested = true;
    activateWindow();
}

void QvPopover::focusWindowChanged(QWindow* now)
{
    // Asked for counts as had: a dialog may open before the window system has answered.
    const bool hadKeyboard = fIsFocusWindow || fKeyboardRequested;
    fIsFocusWindow = now != nullptr && now == windowHandle();
    if (fIsFocusWindow)
        fKeyboardRequested = false;
    // A dialog or chooser took the keyboard from the pop-over: once the last one has closed, the
    // pop-over takes it back (the window system would give it to the main window).
    if (hadKeyboard && !fIsFocusWindow && !fWaitingForDialog && QvOpenModalLoopCount() > 0) {
        fWaitingForDialog = true;
        QvAfterModalLoops([popover = QPointer<QvPopover>(this)] {
            if (!popover || !popover->fShown)
                return;
            popover->fWaitingForDialog = false;
            popover->requestKeyboard();
        });
    }
}

QvPopover* QvPopover::holding(const QWidget* widget)
{
    for (const QWidget* at = widget; at != nullptr; at = at->parentWidget())
        if (auto* popover = dynamic_cast<const QvPopover*>(at))
            return const_cast<QvPopover*>(popover);
    return nullptr;
}

bool QvPopover::inAnchorsPlace(const QWidget* widget) const
{
    // Where the anchor lies: in another pop-over, or in a window outside every pop-over.
    return widget != nullptr && fAnchor && holding(widget) == holding(fAnchor) && widget->window() == fAnchor->window();
}

bool QvPopover::cameFrom(const QWidget* widget) const
{
    for (const QvPopover* popover = this; popover != nullptr && popover->fAnchor; popover = holding(popover->fAnchor))
        if (popover->inAnchorsPlace(widget))
            return true;
    return false;
}

bool QvPopover::cameFromPopover(const QvPopover* outer) const
{
    for (const QvPopover* popover = fAnchor ? holding(fAnchor) : nullptr; popover != nullptr;
         popover = popover->fAnchor ? holding(popover->fAnchor) : nullptr)
        if (popover == outer)
            return true;
    return false;
}

bool QvPopover::hasInnerPopover() const
{
    const QWidgetList widgets = fEmbedded ? QApplication::allWidgets() : QApplication::topLevelWidgets();
    return std::any_of(widgets.begin(), widgets.end(), [this](const QWidget* widget) {
        const auto* popover = dynamic_cast<const QvPopover*>(widget);
        return popover != nullptr && popover != this && popover->fShown && popover->cameFromPopover(this);
    });
}

bool QvPopover::holdsWidget(const QWidget* widget) const
{
    const QvPopover* holder = holding(widget);
    return holder != nullptr && (holder == this || holder->cameFromPopover(this));
}

void QvPopover::giveKeyboardBack()
{
    QWidget* target = fOpener.data();
    if (target == nullptr || !target->isVisible())
        target = fAnchor.data();
    if (target == nullptr || !target->window()->isVisible())
        return;
    QWidget* window = target->window();
    if (auto* popover = dynamic_cast<QvPopover*>(window); popover != nullptr && popover->fShown)
        popover->requestKeyboard();
    else if (window->windowType() != Qt::Popup)
        window->activateWindow();
    target->setFocus(Qt::OtherFocusReason);
}

bool QvPopover::focusNextPrevChild(bool next)
{
    if (!fEmbedded)
        return QWidget::focusNextPrevChild(next);
    const std::vector<QWidget*> all = stops();
    if (all.empty())
        return false;
    const auto at = std::find(all.begin(), all.end(), QApplication::focusWidget());
    const auto count = static_cast<long>(all.size());
    const long index = at == all.end() ? (next ? 0 : count - 1) : ((at - all.begin()) + (next ? 1 : count - 1)) % count;
    all[static_cast<size_t>(index)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void QvPopover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && fBehavior != Behavior::kApplicationDefined) {
        performClose();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool QvPopover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == fContent.data() && event->type() == QEvent::LayoutRequest && fShown)
        placeLater();
    if (anchorMoved(watched, event))
        followLater();
    // Escape pressed in a window this pop-over came from (the keyboard stayed there: it was opened
    // by the mouse, or the user clicked back) closes it, when it is the innermost one shown.
    if (fShown && fBehavior == Behavior::kSemitransient && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        auto* target = qobject_cast<QWidget*>(watched);
        if (target != nullptr && !holdsWidget(target) && cameFrom(target) && !hasInnerPopover()) {
            performClose();
            return true;
        }
    }
    // A semi-transient pop-over closes on a click elsewhere in its anchor's window; a transient one
    // drawn in its window on a click anywhere outside it (a window-system popup does so by itself).
    const bool watchesClicks =
        fBehavior == Behavior::kSemitransient || (fEmbedded && fBehavior == Behavior::kTransient);
    if (fShown && watchesClicks && event->type() == QEvent::MouseButtonPress) {
        auto* target = qobject_cast<QWidget*>(watched);
        // A press on a toggle button that anchors the pop-over is the button's: it switches the
        // pop-over off itself (closing here would let the same click open it again).
        auto* toggle = qobject_cast<QAbstractButton*>(fAnchor.data());
        const bool onToggle = toggle != nullptr && toggle->isCheckable() && target == toggle;
        const bool elsewhere = target != nullptr && fAnchor && !holdsWidget(target) &&
                               (fBehavior == Behavior::kTransient || inAnchorsPlace(target));
        if (elsewhere && !onToggle)
            performClose();
    }
    return QWidget::eventFilter(watched, event);
}
