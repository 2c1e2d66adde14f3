#pragma once
// The seam through which every alert and question reaches the user: (alert type, custom prompt or
// none, code) -> the button chosen, 1 to 3 for the first to third button and 0 otherwise. It runs on
// the main thread. The program's dialog window installs itself here; until then a plain message box
// shows the prompt with its code and one button, or two for the questions (types 200 to 209).
//
// Testing aid: when MAVREL_AUTO_ANSWER holds 1, 2 or 3, no dialog is shown; each is written as one
// line on standard error,
//   MAVREL_AUTO_ANSWER: dialog <type>, code <code>, answer <n>: <prompt>
// and answered with that button.

#include "foundation/QvError.h"
#include "foundation/ShellServices.h"

#include <functional>
#include <optional>
#include <string>

struct QvDialogRequest
{
    QvAlertType fType = -1;
    std::optional<std::string> fPrompt; // UTF-8; none means the type's own prompt
    QvError fCode = 0;
};

using QvDialogPresenter = std::function<int(const QvDialogRequest&)>;

// Installs the presenter and returns the one it replaces; an empty one installs the default.
QvDialogPresenter QvDialogPresenterInstall(QvDialogPresenter presenter);

// Shows the dialog through the installed presenter, in place; call on the main thread.
int QvPresentDialog(const QvDialogRequest& request);

// The default presenter (message box, or the automatic answer).
int QvDefaultDialogPresenter(const QvDialogRequest& request);

// The text a dialog shows: the prompt, with " (<code>)" after it when the code is not 0.
std::string QvDialogPromptWithCode(const QvDialogRequest& request);

// The button MAVREL_AUTO_ANSWER asks for (1 to 3), or none.
std::optional<int> QvAutoAnswerFromEnvironment();
