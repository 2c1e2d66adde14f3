// The presenter that shows every alert and question as the program's dialog window.

#include "shell/DialogWindowPresenter.h"

#include "shell/AppDelegate.h"
#include "shell/QvDialogWindowController.h"

#include <QGuiApplication>
#include <QScreen>

#include <utility>

int QvDialogWindowPresenter(const QvDialogRequest& request)
{
    QvDialogWindowController dialog(request.fType, request.fPrompt, request.fCode);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.loadWindow();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (AppDelegate* delegate = AppDelegate::shared(); delegate != nullptr && delegate->mainWindow() != nullptr)
        screen = delegate->mainWindow()->screen();
    if (screen != nullptr) {
        QRect frame = dialog.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        dialog.move(frame.topLeft());
    }
    return dialog.exec();
}

void QvInstallDialogWindowPresenter()
{
    using Plain = int (*)(const QvDialogRequest&);
    QvDialogPresenter current = QvDialogPresenterInstall(nullptr);
    const Plain* plain = current.target<Plain>();
    const Plain installed = plain != nullptr ? *plain : nullptr;
    if (QvAutoAnswerFromEnvironment()) {
        // The plain presenter answers; a dialog window left from an earlier start goes.
        if (installed != &QvDialogWindowPresenter)
            QvDialogPresenterInstall(std::move(current));
        return;
    }
    // A presenter someone installed on purpose (a test's) stays.
    if (installed == &QvDefaultDialogPresenter || installed == &QvDialogWindowPresenter)
        QvDialogPresenterInstall(QvDialogWindowPresenter);
    else
        QvDialogPresenterInstall(std::move(current));
}
