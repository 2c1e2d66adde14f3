#include "ui/toolkit/forms/FormPathQuestion.h"

#include <QFileDialog>

#include <utility>

namespace {

std::optional<std::vector<std::string>> AskWithPanel(const QvFormPathQuestion& question)
{
    QFileDialog panel;
    panel.setFileMode(question.canChooseFiles
                          ? (question.allowMultiplePaths ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile)
                          : QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly, !question.canChooseFiles);
    panel.setOption(QFileDialog::ReadOnly, !question.allowCreatingDirectories);
    if (panel.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    std::vector<std::string> paths;
    for (const QString& file : panel.selectedFiles()) {
        paths.push_back(file.toStdString());
    }
    return paths;
}

QvFormPathAsker& Asker()
{
    static QvFormPathAsker asker = AskWithPanel;
    return asker;
}

} // namespace

std::optional<std::vector<std::string>> QvFormAskUserForPath(const QvFormPathQuestion& question)
{
    return Asker()(question);
}

QvFormPathAsker QvSetFormPathAsker(QvFormPathAsker asker)
{
    return std::exchange(Asker(), std::move(asker));
}
