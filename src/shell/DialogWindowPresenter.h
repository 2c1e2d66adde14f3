#pragma once
// The presenter the program installs at start: every alert, question and error-and-quit message
// is a QvDialogWindowController, run application-modal on the main window's screen, its button the
// answer. Under MAVREL_AUTO_ANSWER the plain presenter stays, which answers without showing.

#include "shell/DialogPresenter.h"

int QvDialogWindowPresenter(const QvDialogRequest& request);

// Installs QvDialogWindowPresenter in place of the plain one, unless MAVREL_AUTO_ANSWER asks for
// automatic answers; another presenter installed before (a test's) is kept.
void QvInstallDialogWindowPresenter();
