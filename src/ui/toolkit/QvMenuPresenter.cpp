#include "ui/toolkit/QvMenuPresenter.h"

#include <QMenu>

namespace {

void PopUp(QMenu* menu, const QPoint& globalPosition)
{
    menu->popup(globalPosition);
}

QvMenuPresenter& Installed()
{
    static QvMenuPresenter presenter = PopUp;
    return presenter;
}

} // namespace

QvMenuPresenter QvMenuPresenterInstall(QvMenuPresenter presenter)
{
    QvMenuPresenter previous = std::move(Installed());
    Installed() = presenter ? std::move(presenter) : QvMenuPresenter(PopUp);
    return previous;
}

void QvPresentMenu(QMenu* menu, const QPoint& globalPosition)
{
    if (menu != nullptr)
        Installed()(menu, globalPosition);
}
