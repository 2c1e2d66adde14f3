#pragma once
// The registrations of the sidebar's library: "MainWindow", the program's main window, "Sidebar",
// its left column, and the secondary windows "LogWindowController", "SplashWindow",
// "ThirdPartySoftwareWindowController", "About".

class QvShellRegistry;

void QvRegisterSidebarFactories(QvShellRegistry& registry);
