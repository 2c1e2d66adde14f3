#pragma once
// A page's Tab stops in the order the page is drawn in, for pages whose widgets are made in another
// order (a form's rows are made when they first show, so they come last in the window's chain):
// each part's stops in the window's order, the parts in the order given, then the page's other
// stops (its header). Main thread.

#include <QWidget>

#include <vector>

// Shown, enabled, reached by Tab, and no stand-in for another widget.
bool QvTakesTab(const QWidget* widget);

std::vector<QWidget*> QvTabStopsByPart(const QWidget* page, const std::vector<const QWidget*>& parts);

// Sets the window's Tab chain through the stops in their order (Tab from the last goes on as the
// window's chain went on from it).
void QvOrderTabChain(const std::vector<QWidget*>& stops);
