#pragma once
// The one registry through which the shell makes windows, pages and rows: an identifier ("MainWindow",
// "DialogWindow", "LogWindowController", "JobPage", "FileSystemInfoItem", ...) maps to a function that
// builds the widget in code under a parent. An identifier without a factory means "could not be
// made", with the caller's own code. The shell and each user-interface library register theirs in one
// explicit call each from the program's start (no static initialisers: a static library drops objects
// nothing references). Registering an identifier again replaces its factory. Main thread only.

#include "foundation/QvError.h"

#include <QString>

#include <functional>
#include <map>

class QSplitter;
class QWidget;

using QvWidgetFactory = std::function<QWidget*(QWidget* parent)>;

class QvShellRegistry
{
public:
    static QvShellRegistry& shared();

    void registerFactory(const QString& identifier, QvWidgetFactory factory);
    void removeFactory(const QString& identifier);
    bool contains(const QString& identifier) const;

    // The new widget (owned by the parent when one is given, else by the caller); null and
    // `codeWhenMissing` when the identifier has no factory or its factory made nothing.
    QWidget* make(const QString& identifier, QWidget* parent, QvError codeWhenMissing, QvError* error) const;

private:
    std::map<QString, QvWidgetFactory> fFactories;
};

// Identifier of the main interface file.
inline const QString kQvMainWindowIdentifier = QStringLiteral("MainWindow");

// The shell's own registrations: "MainWindow", a plain main window (objectName "MainWindow") holding
// an empty split view of two items until the main window of the user interface replaces it, and
// "UpdateAvailableWindow", the update window.
void QvRegisterShellFactories(QvShellRegistry& registry);

// The main window's content until the sidebar and the main pane have their own: a split view
// ("SplitView") of two empty items, "SidebarItem" and "MainPaneItem".
QSplitter* QvMakeEmptySplitView(QWidget* parent);
