// Stand-ins for the interface's shared instances, registered on the shell's links.

#include "support/qt/FakeLinks.h"

namespace mavrel::test {

FakeJobList::FakeJobList()
{
    // Registers on the job-list link as soon as it is built, so the shell reaches this object
    // while it lives.
    QvShellLinks::jobList().set(this, this);
}

QvPlistValue FakeJobList::warnDuplicateFiles(const QString& jobUUID, const QvPlistValue& conflicts, QvError* error)
{
    // Records which job asked, clears any error the caller passed and answers with the conflicts
    // unchanged.
    fConflictJobs.push_back(jobUUID.toStdString());
    if (error != nullptr)
        *error = kQvNoError;
    return conflicts;
}

FakePresetList::FakePresetList()
{
    QvShellLinks::presetList().set(this, this);
}

FakeSidebar::FakeSidebar(QvJobListLink* jobList) : fJobList(jobList)
{
    // Both buttons are made checkable, so they keep a checked state that a test can read.
    fSettingsButton.setCheckable(true);
    fCreatePresetButton.setCheckable(true);
    QvShellLinks::sidebar().set(this, this);
}

FakeLogWindow::FakeLogWindow()
{
    // The object name lets a test find this window among widgets by name.
    setObjectName(QStringLiteral("LogWindow"));
    QvShellLinks::logWindow().set(this, this);
}

QvError FakeLogWindow::updateLogContent(const std::string& text)
{
    // Text is appended, so successive updates build up the whole log until clearLogContent empties
    // it.
    fContent += text;
    return kQvNoError;
}

FakeMainWindowLink::FakeMainWindowLink(QWidget* window) : fWindow(window)
{
    QvShellLinks::mainWindow().set(this, this);
}

} // namespace mavrel::test
