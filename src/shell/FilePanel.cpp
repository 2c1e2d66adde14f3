// The file panel that asks the user for files or folders, and its installed presenter.

#include "shell/FilePanel.h"

#include "platform/MountTable.h"
#include "shell/core/ModalLoops.h"

#include <QDir>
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

// Main thread only, like the panels.
QString& LastFolder()
{
    static QString folder;
    return folder;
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
    const QString start = QvFilePanelStartFolder();
    QFileDialog* dialog = request.fCanChooseFiles ? new FilesAndFoldersDialog(parent, request.fTitle, start)
                                                  : new QFileDialog(parent, request.fTitle, start);
    dialog->setObjectName(QStringLiteral("FilePanel"));
    dialog->setSizeGripEnabled(true);
    QFileDialog::Options options = QFileDialog::DontResolveSymlinks;
    // The files-or-folders rule needs the stock dialog's own widgets.
    if (request.fCanChooseFiles)
        options |= QFileDialog::DontUseNativeDialog;
    if (!request.fAllowCreatingDirectories)
        options |= QFileDialog::ReadOnly;
    if (request.fCanChooseFiles)
        dialog->setFileMode(request.fAllowMultiplePaths ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    else
        dialog->setFileMode(QFileDialog::Directory);
    dialog->setOptions(options);
    dialog->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setSidebarUrls(QvFilePanelPlaces());
    return dialog;
}

std::vector<std::string> QvFilePanelChosenPaths(const QFileDialog& dialog)
{
    std::vector<std::string> paths;
    const QStringList chosen = dialog.selectedFiles();
    for (const QString& path : chosen)
        paths.push_back(QFile::encodeName(path).toStdString());
    if (!chosen.isEmpty())
        LastFolder() = QFileInfo(chosen.front()).absolutePath();
    return paths;
}

QString QvFilePanelStartFolder()
{
    const QString& last = LastFolder();
    // A card taken out since leaves the panel at home rather than in a folder that is gone.
    return !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
}

QList<QUrl> QvFilePanelPlaces()
{
    // The computer (the file system's root) first, as Qt's dialog lists it.
    QList<QUrl> places = {QUrl(QStringLiteral("file:")), QUrl::fromLocalFile(QDir::homePath())};
    std::vector<QvMountEntry> entries;
    if (!QvMountTableProviderCurrent()->copyEntries(entries))
        return places;
    for (const std::string& mountPoint : QvMountTableCardsAndDrives(entries)) {
        const QUrl place = QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(mountPoint)));
        if (!places.contains(place))
            places.append(place);
    }
    return places;
}

QvFilePanelAnswer QvDefaultFilePanelPresenter(const QvFilePanelRequest& request)
{
    std::unique_ptr<QFileDialog> dialog(QvMakeFilePanelDialog(request, nullptr));
    if (!dialog || dialog->exec() != QDialog::Accepted)
        return std::nullopt;
    return QvFilePanelChosenPaths(*dialog);
}
