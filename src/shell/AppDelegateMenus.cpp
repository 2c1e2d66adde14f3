// The menu bar's behaviour: titles and enabled states by tag, and the items' actions. The menus and
// items themselves (tags, order, shortcuts) are the main window's; they are found here by tag.

#include "shell/AppDelegate.h"

#include "foundation/QvString.h"
#include "shell/ShellErrors.h"
#include "shell/ShellLinks.h"
#include "shell/ShellRegistry.h"
#include "shell/core/Interface.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <utility>
#include <vector>

namespace {

enum class Enabling
{
    kAlways,
    kFlag,
    kPresetRule,
    kUnchanged,
};

struct MenuItemRule
{
    int tag;
    const char* key;
    Enabling enabling;
    bool ellipsis = false; // the title gets "..." appended
};

struct MenuRule
{
    int tag;
    const char* titleKey; // null: the title is not changed
    bool literalTitle;    // the title is the text itself, not a key
    bool resolveKeyFirst; // the edit menu resolves each key before it looks the item up
    std::vector<MenuItemRule> items;
};

const MenuRule& MenuRuleFor(int tag)
{
    static const std::vector<MenuRule> rules = {
        {100,
         "Mavrel",
         true,
         false,
         {{103, "kAboutMavrel", Enabling::kAlways},
          {107, "kPreferences", Enabling::kFlag},
          {108, "kHideMavrel", Enabling::kFlag},
          {109, "kHideOthers", Enabling::kFlag},
          {110, "kShowAll", Enabling::kFlag},
          {111, "kQuitMavrel", Enabling::kFlag},
          {101, "kCheckForUpdates", Enabling::kFlag},
          {104, "kProvideFeedback", Enabling::kFlag, true}}},
        {200, "kJob", false, false, {{201, "kOpenJobArchive", Enabling::kFlag}}},
        {300, "kLog", false, false, {{301, "kOpenLogFile", Enabling::kFlag}, {302, "kClearLogFile", Enabling::kFlag}}},
        {400,
         "kPreset",
         false,
         false,
         {{401, "kNewDotDotDot", Enabling::kFlag},
          {404, "kDelete", Enabling::kPresetRule},
          {402, "kEdit", Enabling::kPresetRule},
          {403, "kDuplicate", Enabling::kPresetRule}}},
        {500,
         "kEdit",
         false,
         true,
         {{501, "kCut", Enabling::kUnchanged},
          {502, "kCopy", Enabling::kUnchanged},
          {503, "kPaste", Enabling::kUnchanged},
          {504, "kSelectAll", Enabling::kUnchanged}}},
        {600, nullptr, false, false, {{601, "kThirdPartySoftware", Enabling::kFlag}}},
    };
    for (const MenuRule& rule : rules)
        if (rule.tag == tag)
            return rule;
    return rules.front();
}

QAction* ItemWithTag(const QList<QAction*>& actions, int tag)
{
    for (QAction* action : actions)
        if (action->data().canConvert<int>() && action->data().toInt() == tag)
            return action;
    return nullptr;
}

// The text of the key, or none when the table has no translation.
std::optional<QString> Localised(const char* key)
{
    const std::string text = QvStringGetLocalizeNSString(key);
    if (text == key)
        return std::nullopt;
    return QString::fromStdString(text);
}

// The letter after a single '&' (lower case), or none.
std::optional<QChar> MnemonicOf(const QString& text)
{
    for (qsizetype index = 0; index + 1 < text.size(); ++index) {
        if (text[index] != u'&')
            continue;
        if (text[index + 1] != u'&')
            return text[index + 1].toLower();
        ++index;
    }
    return std::nullopt;
}

// The title with a mnemonic for Alt: '&' before its first letter or digit that no other item of
// the same bar or menu uses yet. Chosen here, never in the translations, whose texts other places
// share; an '&' of the translation is doubled so that it shows as itself. Without a free letter the
// title has no mnemonic.
QString WithMnemonic(const QString& title, const QList<QAction*>& siblings, const QAction* self)
{
    QString text = title;
    text.replace(u'&', QStringLiteral("&&"));
    QList<QChar> taken;
    for (const QAction* sibling : siblings)
        if (sibling != self && !sibling->isSeparator())
            if (const std::optional<QChar> mnemonic = MnemonicOf(sibling->text()))
                taken.append(*mnemonic);
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (text[index] == u'&') {
            ++index;
            continue;
        }
        if (text[index].isLetterOrNumber() && !taken.contains(text[index].toLower()))
            return text.insert(index, u'&');
    }
    return text;
}

std::function<void()>& QuitRequest()
{
    static std::function<void()> request;
    return request;
}

} // namespace

QMenu* AppDelegate::getMenu(int tag, QvError* error)
{
    auto finish = [error](QvError code, QMenu* menu) {
        if (error != nullptr)
            *error = code;
        return code == kQvNoError ? menu : nullptr;
    };
    QvMainWindowLink* link = QvShellLinks::mainWindow().get();
    auto* window = link != nullptr ? qobject_cast<QMainWindow*>(link->window()) : nullptr;
    auto* bar = window != nullptr ? qobject_cast<QMenuBar*>(window->menuWidget()) : nullptr;
    if (bar == nullptr)
        return finish(kQvNoMainMenu, nullptr);
    QAction* item = ItemWithTag(bar->actions(), tag);
    if (item == nullptr)
        return finish(kQvNoChoice, nullptr);
    if (item->menu() == nullptr)
        return finish(kQvItemWithoutSubmenu, nullptr);
    return finish(kQvNoError, item->menu());
}

namespace {

// One setup: the menu's title, then its items in the table's order. Titles set before a failure
// stay.
[[nodiscard]] QvError SetupMenu(AppDelegate& delegate, int menuTag, bool enabled)
{
    QvError error = kQvNoError;
    QMenu* menu = delegate.getMenu(menuTag, &error);
    if (error != kQvNoError)
        return error;
    const MenuRule& rule = MenuRuleFor(menuTag);
    // The bar is the menu's parent: the menus' mnemonics differ from each other.
    auto* bar = qobject_cast<QMenuBar*>(menu->parent());
    const QList<QAction*> barItems = bar != nullptr ? bar->actions() : QList<QAction*>();
    if (rule.titleKey != nullptr) {
        std::optional<QString> title =
            rule.literalTitle ? std::optional<QString>(QString::fromUtf8(rule.titleKey)) : Localised(rule.titleKey);
        if (!title)
            return kQvUntranslated;
        menu->setTitle(WithMnemonic(*title, barItems, menu->menuAction()));
    } else if (!MnemonicOf(menu->title())) {
        // A title kept from the bar's building gets its mnemonic as well.
        menu->setTitle(WithMnemonic(menu->title(), barItems, menu->menuAction()));
    }
    std::optional<bool> presetRule; // worked out at the first item that needs it
    for (const MenuItemRule& itemRule : rule.items) {
        QAction* item = nullptr;
        std::optional<QString> title;
        if (rule.resolveKeyFirst) {
            title = Localised(itemRule.key);
            if (!title)
                return kQvUntranslated;
            item = ItemWithTag(menu->actions(), itemRule.tag);
            if (item == nullptr)
                return kQvNoChoice;
        } else {
            item = ItemWithTag(menu->actions(), itemRule.tag);
            if (item == nullptr)
                return kQvNoChoice;
            title = Localised(itemRule.key);
            if (!title)
                return kQvUntranslated;
        }
        if (itemRule.enabling == Enabling::kPresetRule && !presetRule) {
            QvError ruleError = kQvNoError;
            presetRule = delegate.anyPresetActivated(enabled, &ruleError);
            if (ruleError != kQvNoError)
                return ruleError;
        }
        item->setText(WithMnemonic(itemRule.ellipsis ? *title + QStringLiteral("...") : *title, menu->actions(), item));
        switch (itemRule.enabling) {
        case Enabling::kAlways:
            item->setEnabled(true);
            break;
        case Enabling::kFlag:
            item->setEnabled(enabled);
            break;
        case Enabling::kPresetRule:
            item->setEnabled(*presetRule);
            break;
        case Enabling::kUnchanged:
            break;
        }
    }
    return kQvNoError;
}

} // namespace

bool AppDelegate::anyPresetActivated(bool enabled, QvError* error)
{
    if (error != nullptr)
        *error = kQvNoError;
    QvPresetListLink* presetList = QvShellLinks::presetList().get();
    if (!enabled || presetList == nullptr || fInterface() == nullptr)
        return false;
    const uint32_t count = fInterface()->presetCount();
    for (uint32_t row = 0; row < count; ++row) {
        const int index = static_cast<int>(row);
        if (!presetList->hasCellForRow(index)) {
            if (error != nullptr)
                *error = kQvNoCell;
            return false;
        }
        if (presetList->isRowActivated(index))
            return true;
    }
    return false;
}

QvError AppDelegate::setupMavrelMenu(bool enabled)
{
    return SetupMenu(*this, 100, enabled);
}

QvError AppDelegate::setupJobMenu(bool enabled)
{
    return SetupMenu(*this, 200, enabled);
}

QvError AppDelegate::setupLogMenu(bool enabled)
{
    return SetupMenu(*this, 300, enabled);
}

QvError AppDelegate::setupPresetMenu(bool enabled)
{
    return SetupMenu(*this, 400, enabled);
}

QvError AppDelegate::setupEditMenu(bool enabled)
{
    return SetupMenu(*this, 500, enabled);
}

QvError AppDelegate::setupHelpMenu(bool enabled)
{
    return SetupMenu(*this, 600, enabled);
}

QvError AppDelegate::setupMenus(bool enabled)
{
    for (QvError (AppDelegate::*setup)(bool) :
         {&AppDelegate::setupMavrelMenu, &AppDelegate::setupJobMenu, &AppDelegate::setupEditMenu,
          &AppDelegate::setupPresetMenu, &AppDelegate::setupLogMenu, &AppDelegate::setupHelpMenu})
        if (const QvError error = (this->*setup)(enabled); error != kQvNoError)
            return error;
    return kQvNoError;
}

void AppDelegate::setQuitRequest(std::function<void()> request)
{
    QuitRequest() = std::move(request);
}

namespace {

// A window made on demand from the registry, or the one made before brought forward.
void OpenWindowOnDemand(QPointer<QWidget>& field, const QString& identifier, bool deleteOnClose)
{
    if (QWidget* open = field.data()) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    QvError error = kQvNoError;
    QWidget* window = QvShellRegistry::shared().make(identifier, nullptr, kQvNoError, &error);
    if (window == nullptr)
        return;
    // A window that clears the delegate's field when it closes is gone when closed.
    if (deleteOnClose)
        window->setAttribute(Qt::WA_DeleteOnClose);
    field = window;
    window->show();
    window->raise();
    window->activateWindow();
}

// The platform's edit commands, on the focused text field.
void EditFocusWidget(int tag)
{
    QWidget* focus = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        switch (tag) {
        case 501:
            line->cut();
            break;
        case 502:
            line->copy();
            break;
        case 503:
            line->paste();
            break;
        case 504:
            line->selectAll();
            break;
        }
        return;
    }
    auto apply = [tag](auto* edit) {
        switch (tag) {
        case 501:
            edit->cut();
            break;
        case 502:
            edit->copy();
            break;
        case 503:
            edit->paste();
            break;
        case 504:
            edit->selectAll();
            break;
        }
    };
    if (auto* text = qobject_cast<QTextEdit*>(focus))
        apply(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
        apply(plain);
}

} // namespace

void AppDelegate::performMenuAction(int tag)
{
    namespace Name = QvNotifications::Internal::Name;
    const bool live = QvShellStateShared().fMainWindowLive;
    QvSidebarLink* sidebar = QvShellLinks::sidebar().get();
    QvPresetListLink* presetList = QvShellLinks::presetList().get();
    switch (tag) {
    case 103: // About, also while the main window is not live
        OpenWindowOnDemand(fAboutWindowController, QStringLiteral("About"), true);
        break;
    case 107: // Preferences: the sidebar's settings button
        if (live && sidebar != nullptr) {
            QAbstractButton* button = sidebar->settingsButton();
            if (button != nullptr && button->isChecked())
                break;
            if (button != nullptr)
                button->setChecked(true);
            sidebar->handleSettingsButtonPress();
        }
        break;
    case 108: // Hide
        if (QWidget* window = mainWindow())
            window->showMinimized();
        break;
    case 109: // Hide others: the desktop has no such command
        break;
    case 110: // Show all
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            if (window->isMinimized())
                window->showNormal();
            window->raise();
        }
        break;
    case 111: // Quit
        if (QuitRequest())
            QuitRequest()();
        break;
    case 101: // Check for updates; its code is not shown
        if (live && fInterface() != nullptr)
            fInterface()->initCheckForUpdates();
        break;
    case 104: // Feedback, also while the main window is not live
        // An address that cannot open is alerted there.
        (void)openUrlString(feedbackAddress());
        break;
    case 201:
        if (live)
            fInternalNotifier->post(Name::kOpenJobArchives);
        break;
    case 301:
        if (live)
            OpenWindowOnDemand(fLogWindowController, QStringLiteral("LogWindowController"), true);
        break;
    case 302:
        if (live)
            (void)clearLogFile(); // a menu command has no caller to answer
        break;
    case 401: // New preset: the sidebar's create-preset button; a new preset already open stays
        if (live && sidebar != nullptr) {
            QAbstractButton* button = sidebar->createPresetButton();
            if (button != nullptr && button->isChecked())
                break;
            if (button != nullptr)
                button->setChecked(true);
            sidebar->handleCreatePresetButton();
        }
        break;
    case 402:
        if (live && presetList != nullptr)
            presetList->openExistingPreset();
        break;
    case 403:
        if (live && presetList != nullptr)
            presetList->duplicateSelectedPreset();
        break;
    case 404:
        if (live && presetList != nullptr)
            presetList->deleteSelectedPreset();
        break;
    case 501:
    case 502:
    case 503:
    case 504:
        EditFocusWidget(tag);
        break;
    case 601:
        if (live)
            OpenWindowOnDemand(fThirdPartyWindowController, QStringLiteral("ThirdPartySoftwareWindowController"),
                               false);
        break;
    default:
        break;
    }
}
