// The program's menu bar, its menus, items, tags and keys.

#include "ui/windows/MainMenuBar.h"

#include "foundation/QvString.h"
#include "shell/AppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

namespace {

struct ItemLayout
{
    int tag;
    // The desktop's usual key, the same under every desktop (the platform's standard keys leave
    // Preferences without one on most of them).
    std::optional<QKeySequence> shortcut;
    bool separatorBefore = false;
};

struct MenuLayout
{
    int tag;
    const char* builtTitleKey; // the help menu keeps the title it is built with
    std::vector<ItemLayout> items;
};

const std::vector<MenuLayout>& Layout()
{
    static const std::vector<MenuLayout> layout = {
        {100,
         nullptr,
         {{103, std::nullopt},
          {107, QKeySequence(Qt::CTRL | Qt::Key_Comma), true},
          {108, std::nullopt, true},
          {109, std::nullopt},
          {110, std::nullopt},
          {111, QKeySequence(Qt::CTRL | Qt::Key_Q), true},
          {101, std::nullopt, true},
          {104, std::nullopt}}},
        {200, nullptr, {{201, std::nullopt}}},
        {300, nullptr, {{301, std::nullopt}, {302, std::nullopt}}},
        {400, nullptr, {{401, std::nullopt}, {404, std::nullopt}, {402, std::nullopt}, {403, std::nullopt}}},
        {500,
         nullptr,
         {{501, QKeySequence(Qt::CTRL | Qt::Key_X)},
          {502, QKeySequence(Qt::CTRL | Qt::Key_C)},
          {503, QKeySequence(Qt::CTRL | Qt::Key_V)},
          {504, QKeySequence(Qt::CTRL | Qt::Key_A)}}},
        {600, "kHelpMenu", {{601, std::nullopt}}},
    };
    return layout;
}

} // namespace

QMenuBar* QvMakeMainMenuBar(QWidget* parent)
{
    auto* bar = new QMenuBar(parent);
    bar->setObjectName(QStringLiteral("MainMenu"));
    // Qt would move some items into an application menu of its own on some desktops.
    bar->setNativeMenuBar(false);
    for (const MenuLayout& menuLayout : Layout()) {
        QString title;
        if (menuLayout.builtTitleKey != nullptr)
            title = QString::fromStdString(QvStringGetLocalizeNSString(menuLayout.builtTitleKey));
        QMenu* menu = bar->addMenu(title);
        menu->menuAction()->setData(menuLayout.tag);
        for (const ItemLayout& itemLayout : menuLayout.items) {
            if (itemLayout.separatorBefore)
                menu->addSeparator();
            QAction* item = menu->addAction(QString());
            item->setData(itemLayout.tag);
            item->setMenuRole(QAction::NoRole);
            if (itemLayout.shortcut)
                item->setShortcut(*itemLayout.shortcut);
            const int tag = itemLayout.tag;
            QObject::connect(item, &QAction::triggered, item, [tag] {
                if (AppDelegate* delegate = AppDelegate::shared())
                    delegate->performMenuAction(tag);
            });
        }
    }
    // F10 opens the first menu, as on the desktops; the arrows go on from there. Closed by Escape,
    // the menus (opened by F10 or by Alt and a menu's letter) give the keyboard back to the control
    // that had it, which the bar alone would keep with nothing marked, so that Tab goes on from there.
    auto returnTo = std::make_shared<QPointer<QWidget>>();
    // Alt and a letter hands the keyboard to the bar before its menu shows: the control it came from.
    QObject::connect(qApp, &QApplication::focusChanged, bar, [bar, returnTo](QWidget* old, QWidget* now) {
        if (now == bar && old != nullptr && old != bar && old->window() == bar->window())
            *returnTo = old;
    });
    for (QAction* title : bar->actions()) {
        QMenu* menu = title->menu();
        if (menu == nullptr)
            continue;
        QObject::connect(menu, &QMenu::aboutToHide, bar, [bar, returnTo] {
            // After the menu has gone: the arrows may have opened the next one meanwhile.
            QTimer::singleShot(0, bar, [bar, returnTo] {
                if (QApplication::activePopupWidget() != nullptr || returnTo->isNull())
                    return;
                QWidget* focus = QApplication::focusWidget();
                if (focus == nullptr || focus == bar)
                    (*returnTo)->setFocus(Qt::PopupFocusReason);
                returnTo->clear();
            });
        });
    }
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), parent);
    QObject::connect(menuKey, &QShortcut::activated, bar, [bar, returnTo] {
        if (bar->actions().isEmpty())
            return;
        if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && focus != bar)
            *returnTo = focus;
        bar->setActiveAction(bar->actions().first());
    });
    return bar;
}
