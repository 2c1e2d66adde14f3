// The main pane's registrations in the shell's registry, and the job page's rows.

#include "ui/mainpane/MainPaneRegistrations.h"

#include "shell/ShellRegistry.h"
#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/LandingViewController.h"
#include "ui/mainpane/QvSplitViewController.h"
#include "ui/mainpane/TaskAndConflictRegistrations.h"
#include "ui/toolkit/forms/InfoItem.h"

namespace {

// The job page's rows: the job ID; the options (texts, switches, choices, the report folder); paths.
InfoItemControls JobInfoControls()
{
    // Name, text input and a separating bottom line.
    InfoItemControls controls;
    controls.name = controls.inputText = controls.bottomLine = true;
    return controls;
}

// The fullest row: name, text input, switch, choices, a displayed path with its button, and a
// bottom line.
InfoItemControls ChecksumReportsControls()
{
    InfoItemControls controls;
    controls.name = controls.inputText = controls.switchControl = controls.choices = true;
    controls.fsDisplayPath = controls.button = controls.bottomLine = true;
    return controls;
}

// Icon, displayed path and bottom line, with no name or input.
InfoItemControls FileSystemControls()
{
    InfoItemControls controls;
    controls.image = controls.fsDisplayPath = controls.bottomLine = true;
    return controls;
}

// viewDidLoad runs straight after construction, so every page the registry makes arrives already
// loaded.
template <typename Page>
QWidget* LoadPage(QWidget* parent)
{
    auto* page = new Page(parent);
    page->viewDidLoad();
    return page;
}

} // namespace

void QvRegisterMainPaneFactories(QvShellRegistry& registry)
{
    // Each factory is keyed by the class's own identifier string, read as Latin-1.
    registry.registerFactory(QString::fromLatin1(QvSplitViewController::kIdentifier), LoadPage<QvSplitViewController>);
    registry.registerFactory(QString::fromLatin1(JobVC::fStoryBoardID), LoadPage<JobVC>);
    registry.registerFactory(QString::fromLatin1(LandingViewController::fStoryBoardID),
                             LoadPage<LandingViewController>);
    registry.registerFactory(QString::fromLatin1(kJobInfoItemNibName),
                             [](QWidget* parent) -> QWidget* { return new InfoItem(JobInfoControls(), parent); });
    registry.registerFactory(QString::fromLatin1(kChecksumReportsNibName), [](QWidget* parent) -> QWidget* {
        return new InfoItem(ChecksumReportsControls(), parent);
    });
    registry.registerFactory(QString::fromLatin1(kFileSystemInfoItemNibName),
                             [](QWidget* parent) -> QWidget* { return new InfoItem(FileSystemControls(), parent); });
    // The task and conflict templates go into the same registry last.
    QvRegisterTaskAndConflictFactories(registry);
}
