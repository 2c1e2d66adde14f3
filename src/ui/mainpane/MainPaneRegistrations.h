#pragma once
// The main pane's registrations in the shell's registry, made once from the program's start: the
// page switcher ("SplitViewController", the main window's content), the pages "JobPage" and
// "DefaultPageID", and the row templates of the job page ("JobInfoItem", "ChecksumReports",
// "FileSystemInfoItem").

class QvShellRegistry;

void QvRegisterMainPaneFactories(QvShellRegistry& registry);
