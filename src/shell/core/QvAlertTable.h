#pragma once
// What each alert type shows: the localisation keys of its title and prompt, its buttons, and what
// a caller's custom prompt does to the prompt. Unknown types show the standard alert. The dialog
// window shows these texts; so does anything else that tells a user of an alert (the headless
// driver), so both say the same words.

#include "foundation/QvError.h"
#include "foundation/ShellServices.h"

#include <optional>
#include <string>
#include <vector>

enum class QvCustomPromptRule
{
    kIgnored,  // the row's prompt, whatever the caller gives
    kReplaces, // the caller's prompt verbatim, else the row's
    kAppended, // the row's prompt, one blank, the caller's prompt
};

struct QvAlertRow
{
    QvAlertType fType;
    const char* fTitleKey;
    const char* fPromptKey;
    QvCustomPromptRule fRule;
};

// The resolved texts of a dialog.
struct QvAlertTexts
{
    std::string fTitle;
    std::string fPrompt;
    std::vector<std::string> fButtons; // first to last
    int fReturnKeyButton = 1;
    // The button that has the keyboard when the dialog opens, so that Space presses it: the safe
    // answer of a question whose first answer loses something, else the Return key's button.
    int fKeyboardButton = 1;
    bool fKnownType = true;
};

// The row of the type; none for a type outside the table.
std::optional<QvAlertRow> QvAlertRowFor(QvAlertType type);
// Every type of the table, in order.
std::vector<QvAlertType> QvAlertTableTypes();
// Questions have two buttons: a permission, or quitting with jobs (types 200 to 210).
bool QvDialogIsQuestion(QvAlertType type);
// A question whose first answer cancels, quits, deletes or overwrites: it opens on its second,
// safe answer, which Return and Space both give.
bool QvQuestionLosesSomething(QvAlertType type);
// The texts, localised now; the custom prompt is always text, never a format.
QvAlertTexts QvAlertTextsFor(QvAlertType type, const std::optional<std::string>& customPrompt);
