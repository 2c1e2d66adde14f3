#include "ui/toolkit/forms/FSPopOverVC.h"

#include "shell/AppDelegate.h"

FSPopOverVC::FSPopOverVC(QWidget* parent) : QvViewController(parent)
{
    setObjectName(kFSPopOverVCIdentifier);
}

void FSPopOverVC::viewWillDisappear()
{
    QvViewController::viewWillDisappear();
    // The flag is the back end's: its volume-details loop reads it before every report.
    if (AppDelegate* delegate = AppDelegate::shared()) {
        delegate->fIsAnFSPopoverShowing.store(false);
    }
}
