#pragma once
// The registrations of the sidebar's library: "MainWindow", the program's main window.

class QvShellRegistry;

void QvRegisterSidebarFactories(QvShellRegistry& registry);
