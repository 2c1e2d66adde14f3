#pragma once
// The entries of the program's style that the dialogs read, each absent when the style has none.
// Main thread.

#include <QColor>
#include <QPixmap>
#include <QString>

#include <optional>

// The colour of the alert window's title and prompt.
std::optional<QColor> QvDialogAlertWindowText();
// The window background of the dialogs (the main pane's background).
std::optional<QColor> QvDialogWindowBackground();
// The appearance a dialog window takes ("Aqua", "DarkAqua", ...).
std::optional<QString> QvDialogWindowAppearanceName();
// The program's logo image name, and an image by name from the resources.
QString QvDialogLogoImageName();
std::optional<QPixmap> QvDialogImageNamed(const QString& name);

// Tests: the entries answer as absent for the scope.
class QvScopedDialogStyleGaps
{
public:
    QvScopedDialogStyleGaps(bool noAlertText, bool noBackground, bool noAppearance);
    ~QvScopedDialogStyleGaps();
    QvScopedDialogStyleGaps(const QvScopedDialogStyleGaps&) = delete;
    QvScopedDialogStyleGaps& operator=(const QvScopedDialogStyleGaps&) = delete;
};
