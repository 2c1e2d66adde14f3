#pragma once
// The seam through which the program asks the user for files or folders: a request in, the chosen
// paths out (none when the user cancelled or no panel could be made). The program's panel is a
// QFileDialog; tests install a recording panel that answers from a script. Main thread.

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;
class QWidget;

struct QvFilePanelRequest
{
    QString fTitle;
    bool fCanChooseFiles = false; // folders are always selectable
    bool fAllowMultiplePaths = false;
    bool fAllowCreatingDirectories = false;
};

// Paths as the file system's bytes (QFile::encodeName), so any file name survives.
using QvFilePanelAnswer = std::optional<std::vector<std::string>>;
using QvFilePanelPresenter = std::function<QvFilePanelAnswer(const QvFilePanelRequest&)>;

// Installs the panel and returns the one it replaces; an empty one installs the program's.
QvFilePanelPresenter QvFilePanelPresenterInstall(QvFilePanelPresenter presenter);

// Asks through the installed panel.
QvFilePanelAnswer QvPresentFilePanel(const QvFilePanelRequest& request);

// The program's panel, made but not shown: hidden files not listed, symbolic links not resolved,
// files, multiple selection and folder creation as the request says. With files allowed, a chosen
// folder is an answer too (opening a folder is a double click); that takes Qt's own dialog, since
// the desktop's choosers offer files or folders, never both. A folder-only panel is the desktop's
// where it has one. Every panel opens in QvFilePanelStartFolder(), and Qt's lists the places of
// QvFilePanelPlaces().
QFileDialog* QvMakeFilePanelDialog(const QvFilePanelRequest& request, QWidget* parent);

// The paths an accepted panel chose. Their folder is where the next panel of this run opens.
std::vector<std::string> QvFilePanelChosenPaths(const QFileDialog& dialog);

// The folder of the last answer in this run while it exists, else the home folder.
QString QvFilePanelStartFolder();

// The computer, the home folder and every card and drive mounted now, in the mount table's order.
QList<QUrl> QvFilePanelPlaces();

// The program's panel, run modally.
QvFilePanelAnswer QvDefaultFilePanelPresenter(const QvFilePanelRequest& request);
