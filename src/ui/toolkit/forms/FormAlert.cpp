// The forms' alerts, modal on the main thread.

#include "ui/toolkit/forms/FormAlert.h"

#include <QWidget> // before the delegate, which keeps widget pointers

#include "shell/AppDelegate.h"
#include "shell/ModalRun.h"
#include "shell/core/FrontEndUtilities.h"

void QvFormAlert(int type, const std::optional<std::string>& customPrompt, QvError error)
{
    PerformOnMain(false, false, [&] {
        if (AppDelegate* delegate = AppDelegate::shared()) {
            delegate->alert(type, customPrompt, error);
        } else {
            QvRunModal(QvDialogRequest{type, customPrompt, error});
        }
    });
}
