// The job page by keyboard: Ctrl+Return starts the job, the new-job page opens with the focus in
// Job ID, and Tab goes through the page in its reading order before the header's buttons.

#include "ui/mainpane/JobVC.h"

#include "ui/mainpane/QvHeaderButton.h"
#include "ui/toolkit/TabStops.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>

#include <algorithm>

namespace {

// The next (or previous) widget after `from` in the window's focus chain that takes Tab and is
// wanted; null when the chain comes round to `from`.
template <typename Wanted>
QWidget* NextStop(QWidget* from, bool next, Wanted wanted)
{
    for (QWidget* widget = next ? from->nextInFocusChain() : from->previousInFocusChain(); widget != from;
         widget = next ? widget->nextInFocusChain() : widget->previousInFocusChain()) {
        if (QvTakesTab(widget) && wanted(widget))
            return widget;
    }
    return nullptr;
}

// Gives the stop the focus as Tab (or Shift+Tab) does, scrolled into view in the page.
void FocusStop(const JobVC& page, QWidget* stop, bool next)
{
    stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (auto* scroll = page.findChild<QScrollArea*>(QStringLiteral("fStackScrollView"));
        scroll && scroll->isAncestorOf(stop))
        scroll->ensureWidgetVisible(stop);
}

// Tab from outside the page (the sidebar) would land on the first of the page's widgets in the
// window's chain, the header's; it lands on the page's first stop instead (its last for Shift+Tab),
// so that the page is gone through in its own order whichever way the focus came.
class PageEntry : public QObject
{
public:
    explicit PageEntry(JobVC* page) : QObject(page), fPage(page) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !fPage->isVisible())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool next = key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier;
        const bool previous = key->key() == Qt::Key_Backtab;
        QWidget* focus = QApplication::focusWidget();
        if ((!next && !previous) || focus == nullptr || watched != focus || focus->window() != fPage->window() ||
            fPage->isAncestorOf(focus))
            return false;
        QWidget* target = NextStop(focus, next, [](QWidget*) { return true; });
        if (target == nullptr || !fPage->isAncestorOf(target))
            return false;
        const std::vector<QWidget*> stops = fPage->tabStops();
        if (stops.empty())
            return false;
        FocusStop(*fPage, next ? stops.front() : stops.back(), next);
        return true;
    }

private:
    JobVC* fPage;
};

} // namespace

void JobVC::setUpKeyboard()
{
    QApplication::instance()->installEventFilter(new PageEntry(this));
    for (const QKeySequence& key : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* start = new QShortcut(key, this);
        start->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(start, &QShortcut::activated, this, [this] {
            if (isLoadedNewJobPage())
                headerButton(fActionButtonTwo)->click();
        });
    }
}

void JobVC::focusJobID()
{
    // A hidden field takes the focus when it shows.
    if (!isLoadedNewJobPage())
        return;
    if (InfoItem* row = fJobInfoStack->infoSet()->existingRowView(0); row != nullptr && row->inputText() != nullptr)
        row->inputText()->setFocus(Qt::OtherFocusReason);
}

std::vector<QWidget*> JobVC::tabStops() const
{
    // The window's focus chain gives the order within each part (rows in their order); the parts
    // then follow the page, the header last.
    return QvTabStopsByPart(this, {fJobInfoStack, fSourcesStack, fDestinationStack, fChecksumsAndReportsStack});
}

bool JobVC::focusNextPrevChild(bool next)
{
    const std::vector<QWidget*> stops = tabStops();
    const auto at = std::find(stops.begin(), stops.end(), QApplication::focusWidget());
    if (at == stops.end())
        return QvMainPaneController::focusNextPrevChild(next);
    const auto index = at - stops.begin() + (next ? 1 : -1);
    // Past either end the focus leaves the page for the window's next stop outside it (the sidebar,
    // the other pages): the window's own chain would lead back into the page's widgets.
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(stops.size())) {
        QWidget* outside = NextStop(
            *at, next, [this](QWidget* widget) { return !isAncestorOf(widget) && widget->window() == window(); });
        if (outside == nullptr)
            return QvMainPaneController::focusNextPrevChild(next);
        outside->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    FocusStop(*this, stops[static_cast<size_t>(index)], next);
    return true;
}
