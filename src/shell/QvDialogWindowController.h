#pragma once
// The program's dialog: one alert type's title, prompt and buttons from the alert table, the
// program's icon as badge, the dialog colours, and the user's alert sound. One controller serves
// one dialog; the caller shows it and takes the button as its result (1 to 3, or 0).

#include "foundation/QvError.h"
#include "foundation/ShellServices.h"
#include "shell/ShellErrors.h"
#include "shell/Squeegee.h"
#include "shell/framework/ZELDialagWindowWrapper.h"

#include <optional>
#include <string>

class AppDelegate;

class QvDialogWindowController : public ZELDialagWindowWrapper, public Squeegee
{
    Q_OBJECT
public:
    // Sets the texts of the type; a non-zero code is appended to the prompt as " (<code>)".
    QvDialogWindowController(QvAlertType type, const std::optional<std::string>& customPrompt, QvError error,
                             QWidget* parent = nullptr);

    // The title, prompt, buttons, Return key and keyboard's button of the type; an unknown type gets the standard
    // alert and a line on standard output.
    void setAlert(QvAlertType type, const std::optional<std::string>& customPrompt);
    [[nodiscard]] QvError setWindowColor();
    [[nodiscard]] QvError setColor() override;

    static constexpr const char* kNibName = "DialogWindow";

    QvAlertType alertType() const { return fAlertType; }
    // The delegate, when made on the main thread.
    AppDelegate* appDelegate() const { return fAppDelegate; } // tests read this
    // The code that ended windowDidLoad's steps (0 when all ran).
    [[nodiscard]] QvError windowDidLoadError() const { return fWindowDidLoadError; } // tests read this

protected:
    // Colours, the icon, the alert sound; the first non-zero code ends the steps.
    void windowDidLoad() override;

private:
    AppDelegate* fAppDelegate = nullptr;
    QvAlertType fAlertType = -1;
    QWidget* fView = nullptr;
    QvError fWindowDidLoadError = kQvNoError;
};
