/*
 * Builds the main window's menu bar from a fixed table of menus and items, each known only by an
 * integer tag kept as its action's data. Items are added with empty text. Only the help menu gets
 * a title here, localised from its table key. Each triggered item hands its tag to the shared app
 * delegate's performMenuAction, so what an item does is decided there and not in this file.
 */
#include "ui/sidebar/MainMenuBar.h"

#include "foundation/QvString.h"
#include "shell/AppDelegate.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <optional>
#include <vector>

namespace {

struct ItemLayout
{
    int tag;
    // The standard key is turned into the platform's own key sequence when the item is made; empty
    // means no shortcut.
    std::optional<QKeySequence::StandardKey> shortcut;
    // Adds a separator line above the item, not below it.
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
    // Built on the first call and kept for the program's life; the order here is the order of
    // menus in the bar and of items in each menu.
    static const std::vector<MenuLayout> layout = {
        {100,
         nullptr,
         {{103, std::nullopt},
          {107, QKeySequence::Preferences, true},
          {108, std::nullopt, true},
          {109, std::nullopt},
          {110, std::nullopt},
          {111, QKeySequence::Quit, true},
          {101, std::nullopt, true},
          {104, std::nullopt}}},
        {200, nullptr, {{201, std::nullopt}}},
        {300, nullptr, {{301, std::nullopt}, {302, std::nullopt}}},
        {400, nullptr, {{401, std::nullopt}, {404, std::nullopt}, {402, std::nullopt}, {403, std::nullopt}}},
        {500,
         nullptr,
         {{501, QKeySequence::Cut},
          {502, QKeySequence::Copy},
          {503, QKeySequence::Paste},
          {504, QKeySequence::SelectAll}}},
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
        // The menu's own action carries its tag as data, just as each item does.
        menu->menuAction()->setData(menuLayout.tag);
        for (const ItemLayout& itemLayout : menuLayout.items) {
            if (itemLayout.separatorBefore)
                menu->addSeparator();
            QAction* item = menu->addAction(QString());
            item->setData(itemLayout.tag);
            // NoRole keeps Qt from giving the item a special role by its text.
            item->setMenuRole(QAction::NoRole);
            if (itemLayout.shortcut)
                item->setShortcut(QKeySequence(*itemLayout.shortcut));
            // The tag is copied into the handler, so the handler needs neither the table nor the
            // loop variable after this function returns.
            const int tag = itemLayout.tag;
            // The item is also the context object, so the connection ends when the item is
            // destroyed.
            QObject::connect(item, &QAction::triggered, item, [tag] {
                if (AppDelegate* delegate = AppDelegate::shared())
                    delegate->performMenuAction(tag);
            });
        }
    }
    return bar;
}
