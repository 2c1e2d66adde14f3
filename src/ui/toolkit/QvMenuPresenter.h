#pragma once
// How context menus reach the screen. Menus are built by functions that return them; showing one
// goes through the installed presenter, by default QMenu::popup at the point (never blocking).
// Tests install a presenter that keeps the menu and triggers its actions. Main thread.

#include <QPoint>

#include <functional>

class QKeyEvent;
class QMenu;

using QvMenuPresenter = std::function<void(QMenu* menu, const QPoint& globalPosition)>;

// Installs the presenter and returns the one it replaces; an empty one installs the default.
QvMenuPresenter QvMenuPresenterInstall(QvMenuPresenter presenter);

// Shows the menu (which stays owned by its parent) at the point, in global coordinates.
void QvPresentMenu(QMenu* menu, const QPoint& globalPosition);

// The keys that ask for the focused item's context menu: the Menu key, or Shift+F10.
bool QvIsContextMenuKey(const QKeyEvent& key);
