// The job page by keyboard: Ctrl+Return starts the job, the new-job page opens with the focus in
// Job ID, and Tab goes through the page in its reading order before the header's buttons.

#include "ui/mainpane/JobVC.h"

#include "ui/mainpane/QvHeaderButton.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>

#include <algorithm>

void JobVC::setUpKeyboard()
{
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
    if (InfoItem* row = fJobInfoStack->fInfoSet->existingRowView(0); row != nullptr && row->fInputText != nullptr)
        row->fInputText->setFocus(Qt::OtherFocusReason);
}

std::vector<QWidget*> JobVC::tabStops() const
{
    // The window's focus chain gives the order within each part (rows in their order); the parts
    // then follow the page.
    const std::vector<QWidget*> parts = {fJobInfoStack, fSourcesStack, fDestinationStack, fChecksumsAndReportsStack};
    auto partOf = [&parts](QWidget* widget) {
        for (size_t index = 0; index < parts.size(); ++index)
            if (parts[index] != nullptr && parts[index]->isAncestorOf(widget))
                return index;
        return parts.size(); // the header
    };
    std::vector<std::pair<size_t, QWidget*>> stops;
    QWidget* start = window();
    for (QWidget* widget = start->nextInFocusChain(); widget != start; widget = widget->nextInFocusChain()) {
        if (!isAncestorOf(widget) || !widget->isVisible() || !widget->isEnabled() ||
            (widget->focusPolicy() & Qt::TabFocus) == 0 || widget->focusProxy() != nullptr)
            continue;
        stops.emplace_back(partOf(widget), widget);
    }
    std::stable_sort(stops.begin(), stops.end(),
                     [](const auto& one, const auto& other) { return one.first < other.first; });
    std::vector<QWidget*> ordered;
    for (const auto& stop : stops)
        ordered.push_back(stop.second);
    return ordered;
}

bool JobVC::focusNextPrevChild(bool next)
{
    const std::vector<QWidget*> stops = tabStops();
    const auto at = std::find(stops.begin(), stops.end(), QApplication::focusWidget());
    if (at == stops.end())
        return QvMainPaneController::focusNextPrevChild(next);
    const auto index = at - stops.begin() + (next ? 1 : -1);
    // Past either end the focus leaves the page as it would without this order.
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(stops.size()))
        return QvMainPaneController::focusNextPrevChild(next);
    QWidget* target = stops[static_cast<size_t>(index)];
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (auto* scroll = findChild<QScrollArea*>(QStringLiteral("fStackScrollView"));
        scroll && scroll->isAncestorOf(target))
        scroll->ensureWidgetVisible(target);
    return true;
}
