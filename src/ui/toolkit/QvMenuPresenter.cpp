// The installed context menu presenter, and the keys that open a context menu.

#include "ui/toolkit/QvMenuPresenter.h"

#include <QKeyEvent>
#include <QMenu>

namespace {

// The default presenter returns at once, without waiting for a choice.
void PopUp(QMenu* menu, const QPoint& globalPosition)
{
    menu->popup(globalPosition);
}

QvMenuPresenter& Installed()
{
    // The presenter is built on first use and lives for the rest of the program.
    static QvMenuPresenter presenter = PopUp;
    return presenter;
}

} // namespace

QvMenuPresenter QvMenuPresenterInstall(QvMenuPresenter presenter)
{
    // An empty presenter installs the default, so QvPresentMenu always has a function to call.
    QvMenuPresenter previous = std::move(Installed());
    Installed() = presenter ? std::move(presenter) : QvMenuPresenter(PopUp);
    return previous;
}

void QvPresentMenu(QMenu* menu, const QPoint& globalPosition)
{
    // A null menu is ignored.
    if (menu != nullptr)
        Installed()(menu, globalPosition);
}

bool QvIsContextMenuKey(const QKeyEvent& key)
{
    // The keypad flag is ignored; any other modifier disqualifies. Example: Shift+F10 counts,
    // Ctrl+Shift+F10 and Ctrl+Menu do not.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return (key.key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
           (key.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}
