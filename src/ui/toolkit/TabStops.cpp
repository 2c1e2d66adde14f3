// A page's Tab stops in drawing order.

#include "ui/toolkit/TabStops.h"

#include <algorithm>
#include <utility>

bool QvTakesTab(const QWidget* widget)
{
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) != 0 &&
           widget->focusProxy() == nullptr;
}

std::vector<QWidget*> QvTabStopsByPart(const QWidget* page, const std::vector<const QWidget*>& parts)
{
    // Each widget belongs to the first part that contains it; null parts never match.
    auto partOf = [&parts](const QWidget* widget) {
        for (size_t index = 0; index < parts.size(); ++index)
            if (parts[index] != nullptr && parts[index]->isAncestorOf(widget))
                return index;
        return parts.size(); // the rest of the page comes last
    };
    std::vector<std::pair<size_t, QWidget*>> stops;
    QWidget* start = page->window();
    // The walk starts after the window and ends when the chain comes back round to it, so each
    // widget in the chain is seen once, in chain order.
    for (QWidget* widget = start->nextInFocusChain(); widget != start; widget = widget->nextInFocusChain()) {
        if (page->isAncestorOf(widget) && QvTakesTab(widget))
            stops.emplace_back(partOf(widget), widget);
    }
    // A stable sort keeps chain order within a part. Example: parts [A, B] and the chain h, b1, a1
    // get keys 2, 1, 0 and come out as a1, b1, h.
    std::stable_sort(stops.begin(), stops.end(),
                     [](const auto& one, const auto& other) { return one.first < other.first; });
    std::vector<QWidget*> ordered;
    ordered.reserve(stops.size());
    for (const auto& stop : stops)
        ordered.push_back(stop.second);
    return ordered;
}

void QvOrderTabChain(const std::vector<QWidget*>& stops)
{
    // Each stop is chained after the one before it. With fewer than two stops nothing changes.
    for (size_t index = 1; index < stops.size(); ++index)
        QWidget::setTabOrder(stops[index - 1], stops[index]);
}
