// The shell's links to the interface's shared instances.

#include "shell/ShellLinks.h"

// Each slot is a function-local static, made at its first call; every later call returns that same
// registration.
#define QV_LINK_SLOT(name, Link)                      \
    QvLinkRegistration<Link>& QvShellLinks::name()    \
    {                                                 \
        static QvLinkRegistration<Link> registration; \
        return registration;                          \
    }

QV_LINK_SLOT(mainWindow, QvMainWindowLink)
QV_LINK_SLOT(splitView, QvSplitViewLink)
QV_LINK_SLOT(jobPage, QvJobPageLink)
QV_LINK_SLOT(sidebar, QvSidebarLink)
QV_LINK_SLOT(jobList, QvJobListLink)
QV_LINK_SLOT(presetList, QvPresetListLink)
QV_LINK_SLOT(logWindow, QvLogWindowLink)
QV_LINK_SLOT(pendingWrites, QvPendingWritesLink)

#undef QV_LINK_SLOT

void QvShellLinks::clearAll()
{
    // Every slot is reset to absent; an instance that registers afterwards is found again.
    mainWindow().clear();
    splitView().clear();
    jobPage().clear();
    sidebar().clear();
    jobList().clear();
    presetList().clear();
    logWindow().clear();
    pendingWrites().clear();
}
