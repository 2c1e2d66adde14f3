#pragma once
// A menu presenter for tests: keeps every menu the program would pop up (and where), shows none,
// and triggers an item by its text. The previous presenter comes back at scope end.

#include "ui/toolkit/QvMenuPresenter.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include <vector>

namespace mavrel::test {

class RecordingMenuPresenter
{
public:
    RecordingMenuPresenter()
        : fPrevious(QvMenuPresenterInstall([this](QMenu* menu, const QPoint& at) {
              fShown.push_back({menu, at});
          }))
    {
    }
    ~RecordingMenuPresenter() { QvMenuPresenterInstall(fPrevious); }
    RecordingMenuPresenter(const RecordingMenuPresenter&) = delete;
    RecordingMenuPresenter& operator=(const RecordingMenuPresenter&) = delete;

    struct Shown
    {
        QPointer<QMenu> menu;
        QPoint globalPosition;
    };
    const std::vector<Shown>& shown() const { return fShown; }
    QMenu* lastMenu() const { return fShown.empty() ? nullptr : fShown.back().menu.data(); }

    // The texts of the last menu's items (separators left out).
    QStringList lastTitles() const
    {
        QStringList titles;
        if (QMenu* menu = lastMenu())
            for (QAction* action : menu->actions())
                if (!action->isSeparator())
                    titles << action->text();
        return titles;
    }
    // Triggers the last menu's item of that text; false when there is none or it is disabled.
    bool trigger(const QString& text) const
    {
        if (QMenu* menu = lastMenu())
            for (QAction* action : menu->actions())
                if (action->text() == text && action->isEnabled()) {
                    action->trigger();
                    return true;
                }
        return false;
    }

private:
    QvMenuPresenter fPrevious;
    std::vector<Shown> fShown;
};

} // namespace mavrel::test
