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
    if (QvAutoAnswerFromEnvironment())
        return;
    QvDialogPresenter previous = QvDialogPresenterInstall(QvDialogWindowPresenter);
    // A presenter someone installed on purpose (a test's) stays.
    using Plain = int (*)(const QvDialogRequest&);
    const Plain* plain = previous.target<Plain>();
    if (plain == nullptr || *plain != &QvDefaultDialogPresenter)
        QvDialogPresenterInstall(std::move(previous));
}
