// The shell's registry of window, page and row factories, and the shell's own entries.

#include "shell/ShellRegistry.h"

#include "shell/QvUpdateWindowController.h"

#include <QMainWindow>
#include <QSplitter>
#include <QWidget>

#include <utility>

QvShellRegistry& QvShellRegistry::shared()
{
    // A single function-local registry, made at its first call and shared by every caller.
    static QvShellRegistry registry;
    return registry;
}

void QvShellRegistry::registerFactory(const QString& identifier, QvWidgetFactory factory)
{
    // An empty function is never stored: it removes the identifier, so contains is false and make
    // reports the caller's code instead of calling an empty std::function.
    if (!factory) {
        removeFactory(identifier);
        return;
    }
    // Assigning through operator[] replaces any earlier factory under the identifier.
    fFactories[identifier] = std::move(factory);
}

void QvShellRegistry::removeFactory(const QString& identifier)
{
    fFactories.erase(identifier);
}

bool QvShellRegistry::contains(const QString& identifier) const
{
    return fFactories.find(identifier) != fFactories.end();
}

QWidget* QvShellRegistry::make(const QString& identifier, QWidget* parent, QvError codeWhenMissing,
                               QvError* error) const
{
    QWidget* widget = nullptr;
    if (const auto found = fFactories.find(identifier); found != fFactories.end())
        widget = found->second(parent);
    // The code is written only when a pointer is given. A missing identifier and a factory that
    // returns null both give codeWhenMissing: make("JobPage", p, 2000, &e) with no factory returns
    // null and sets e to 2000.
    if (error != nullptr)
        *error = widget != nullptr ? kQvNoError : codeWhenMissing;
    return widget;
}

QSplitter* QvMakeEmptySplitView(QWidget* parent)
{
    auto* split = new QSplitter(Qt::Horizontal, parent);
    split->setObjectName(QStringLiteral("SplitView"));
    // The items cannot collapse, so neither goes below its minimum width of 220 or 480.
    split->setChildrenCollapsible(false);
    auto* sidebar = new QWidget(split);
    sidebar->setObjectName(QStringLiteral("SidebarItem"));
    sidebar->setMinimumWidth(220);
    auto* mainPane = new QWidget(split);
    mainPane->setObjectName(QStringLiteral("MainPaneItem"));
    mainPane->setMinimumWidth(480);
    split->addWidget(sidebar);
    split->addWidget(mainPane);
    // The main pane (index 1) takes all extra width, and the sidebar keeps its size when the
    // window grows.
    split->setStretchFactor(1, 1);
    return split;
}

namespace {

QWidget* MakePlainMainWindow(QWidget* parent)
{
    auto* window = new QMainWindow(parent);
    // The object name is the identifier itself, so the window can be found by it.
    window->setObjectName(kQvMainWindowIdentifier);
    window->setWindowTitle(QStringLiteral("Mavrel"));
    window->setCentralWidget(QvMakeEmptySplitView(window));
    window->resize(1000, 640);
    return window;
}

} // namespace

void QvRegisterShellFactories(QvShellRegistry& registry)
{
    // A later registration under either identifier replaces these factories.
    registry.registerFactory(kQvMainWindowIdentifier, MakePlainMainWindow);
    registry.registerFactory(QStringLiteral("UpdateAvailableWindow"),
                             [](QWidget* parent) -> QWidget* { return new QvUpdateWindowController(parent); });
}
