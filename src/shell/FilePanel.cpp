#include "shell/FilePanel.h"

#include "shell/core/ModalLoops.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <memory>
#include <utility>

namespace {

// Accepts whatever exists, files and folders alike; the stock dialog would open a folder instead.
class FilesAndFoldersDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (chosen.isEmpty())
            return;
        for (const QString& path : chosen)
            if (!QFileInfo::exists(path))
                return;
        QDialog::accept();
    }
};

QvFilePanelPresenter& Installed()
{
    static QvFilePanelPresenter presenter = QvDefaultFilePanelPresenter;
    return presenter;
}

} // namespace

QvFilePanelPresenter QvFilePanelPresenterInstall(QvFilePanelPresenter presenter)
{
    if (!presenter)
        presenter = QvDefaultFilePanelPresenter;
    return std::exchange(Installed(), std::move(presenter));
}

QvFilePanelAnswer QvPresentFilePanel(const QvFilePanelRequest& request)
{
    // The panel runs modally: a quit request meanwhile waits until it has closed.
    const QvModalLoopScope loop;
    return Installed()(request);
}

QFileDialog* QvMakeFilePanelDialog(const QvFilePanelRequest& request, QWidget* parent)
{
    QFileDialog* dialog = request.fCanChooseFiles ? new FilesAndFoldersDialog(parent) : new QFileDialog(parent);
    dialog->setObjectName(QStringLiteral("FilePanel"));
    dialog->setWindowTitle(request.fTitle);
    dialog->setSizeGripEnabled(true);
    // The stock dialog's own widgets are needed for the folder-or-file rule and read-only mode.
    QFileDialog::Options options = QFileDialog::DontUseNativeDialog | QFileDialog::DontResolveSymlinks;
    if (!request.fAllowCreatingDirectories)
        options |= QFileDialog::ReadOnly;
    if (request.fCanChooseFiles)
        dialog->setFileMode(request.fAllowMultiplePaths ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    else
        dialog->setFileMode(QFileDialog::Directory);
    dialog->setOptions(options);
    dialog->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    return dialog;
}

std::vector<std::string> QvFilePanelChosenPaths(const QFileDialog& dialog)
{
    std::vector<std::string> paths;
    for (const QString& path : dialog.selectedFiles())
        paths.push_back(QFile::encodeName(path).toStdString());
    return paths;
}

QvFilePanelAnswer QvDefaultFilePanelPresenter(const QvFilePanelRequest& request)
{
    std::unique_ptr<QFileDialog> dialog(QvMakeFilePanelDialog(request, nullptr));
    if (!dialog || dialog->exec() != QDialog::Accepted)
        return std::nullopt;
    return QvFilePanelChosenPaths(*dialog);
}
