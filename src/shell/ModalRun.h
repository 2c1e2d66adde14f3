#pragma once
// Running a dialog modally from any thread. On the main thread the presenter runs in place; from
// another thread the request goes through the main-thread dispatcher once no modal loop runs there
// (never over another dialog or a chooser), and the caller waits until the dialog has closed. When
// the dispatcher has stopped (the program is quitting), nothing is shown: the dialog is logged and
// answered 0, as the headless services answer.

#include "shell/DialogPresenter.h"

#include <functional>

struct QvModalAnswer
{
    int fResult = 0;     // the button, 1 to 3, or 0
    bool fShown = false; // false when the dialog was only logged
};

QvModalAnswer QvRunModal(const QvDialogRequest& request);

// While suppressed (the program is quitting), a dialog reaching the main thread, even one that was
// already waiting there, is logged and answered 0 instead of shown. Any thread.
void QvSetDialogsSuppressed(bool suppressed);
bool QvDialogsSuppressed();

// Ends every open modal dialog with result 0 (a signal quits the program without asking). Main
// thread only. The dialogs run here count as modal loops (shell/core/ModalLoops.h).
void QvCloseOpenDialogs();
