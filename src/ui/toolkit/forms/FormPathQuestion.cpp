// Asking the user for paths through the delegate's file panel.

#include "ui/toolkit/forms/FormPathQuestion.h"

#include <QWidget> // before the delegate, which keeps widget pointers

#include "shell/AppDelegate.h"
#include "shell/FilePanel.h"

std::optional<std::vector<std::string>> QvFormAskUserForPath(const QvFormPathQuestion& question)
{
    if (AppDelegate* delegate = AppDelegate::shared()) {
        return delegate->askUserForPath(question.canChooseFiles, question.allowMultiplePaths,
                                        question.allowCreatingDirectories);
    }
    QvFilePanelRequest request;
    request.fCanChooseFiles = question.canChooseFiles;
    request.fAllowMultiplePaths = question.allowMultiplePaths;
    request.fAllowCreatingDirectories = question.allowCreatingDirectories;
    return QvPresentFilePanel(request);
}
