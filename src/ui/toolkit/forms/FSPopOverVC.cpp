// The content of the volume-details pop-over, which ends the volume reports when it disappears.

#include "ui/toolkit/forms/FSPopOverVC.h"

#include "shell/AppDelegate.h"
#include "ui/toolkit/QvView.h"

#include <QVBoxLayout>

FSPopOverVC::FSPopOverVC(QWidget* parent) : QvViewController(parent)
{
    setObjectName(kFSPopOverVCIdentifier);
}

QvView* FSPopOverVC::detailsView()
{
    if (fView == nullptr) {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        fView = new QvView(this);
        outer->addWidget(fView);
    }
    return fView;
}

void FSPopOverVC::viewWillDisappear()
{
    QvViewController::viewWillDisappear();
    // The flag is the back end's: its volume-details loop reads it before every report.
    if (AppDelegate* delegate = AppDelegate::shared()) {
        delegate->setAnFSPopoverShowing(false);
    }
}
