// The delegate's services to the pages.

#include "shell/AppDelegate.h"

#include "foundation/QvString.h"
#include "shell/FilePanel.h"

#include <QString>
#include <QWidget>

std::optional<std::vector<std::string>> AppDelegate::askUserForPath(bool canChooseFiles, bool allowMultiplePaths,
                                                                    bool allowCreatingDirectories)
{
    static constexpr const char* kTitleKey = "kChooseFilesOrFolders";
    std::string title = QvStringGetLocalizeNSString("kChooseFilesOrFolders");
    if (title == kTitleKey)
        title.clear();
    QvFilePanelRequest request;
    request.fTitle = QString::fromStdString(title);
    request.fCanChooseFiles = canChooseFiles;
    request.fAllowMultiplePaths = allowMultiplePaths;
    request.fAllowCreatingDirectories = allowCreatingDirectories;
    return QvPresentFilePanel(request);
}
