// The plain page of the main pane, in its default and error modes.

#include "ui/mainpane/LandingViewController.h"

#include "shell/AppDelegate.h"
#include "shell/ShellDeclarations.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Notifications.h"
#include "shell/style/ColorPalette.h"
#include "shell/style/FontStyle.h"
#include "ui/mainpane/JobResultLine.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/UiErrors.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// The page's statics: main thread only.
LandingViewController::DisplayMode gDisplayMode = LandingViewController::DisplayMode::kDefaultMode;
// Set only by showErrorModeFromNowOn and cleared by resetDisplayMode; an empty UUID means the
// error mode shows no result line.
std::string gErrorModeTitle;
std::string gErrorModeJobUUID;

} // namespace

LandingViewController::LandingViewController(QWidget* parent) : QvMainPaneController(parent)
{
    setObjectName(QString::fromLatin1(fStoryBoardID));
    fPageTitle->setAlignment(Qt::AlignCenter);
    // The result line sits under the title, and the stretch below keeps both at the top of the
    // page.
    fResultLine = new JobResultLine(QStringLiteral("fErrorModeResultLine"), QMargins(24, 12, 24, 12), fView);
    fPageLayout->addWidget(fResultLine);
    fPageLayout->addStretch(1);
    // Announced on the job's thread: the work runs on the main thread, dropped when the page is gone.
    QPointer<LandingViewController> self(this);
    fNotificationConnections.push_back({[self](const QvNotification&) {
                                            PerformOnMain(false, true, [self] {
                                                if (self)
                                                    self->showJobResultLine();
                                            });
                                        },
                                        QvNotifications::Internal::Name::kJobFinished});
}

LandingViewController::DisplayMode LandingViewController::displayMode()
{
    return gDisplayMode;
}

const std::string& LandingViewController::errorModeTitle()
{
    return gErrorModeTitle;
}

const std::string& LandingViewController::errorModeJobUUID()
{
    return gErrorModeJobUUID;
}

void LandingViewController::showErrorModeFromNowOn(const std::string& title, const std::string& jobUUID)
{
    gErrorModeTitle = title;
    gErrorModeJobUUID = jobUUID;
    gDisplayMode = DisplayMode::kErrorMode;
}

void LandingViewController::resetDisplayMode()
{
    gErrorModeTitle.clear();
    gErrorModeJobUUID.clear();
    gDisplayMode = DisplayMode::kDefaultMode;
}

void LandingViewController::viewWillAppear()
{
    QvMainPaneController::viewWillAppear();
    (void)loadInternalNotifications();
}

void LandingViewController::viewWillDisappear()
{
    QvMainPaneController::viewWillDisappear();
    (void)unloadInternalNotifications();
}

void LandingViewController::showJobResultLine()
{
    std::optional<QvPlistValue> job;
    // The delegate is asked only in error mode with a UUID. Its packet is for whatever job it
    // holds now, so the UUID check below drops a packet of another job.
    if (gDisplayMode == DisplayMode::kErrorMode && !gErrorModeJobUUID.empty() && fAppDelegate != nullptr)
        job = fAppDelegate->getJobInfo();
    QvError absent = kQvNoError;
    // The read error is not checked; the comparison alone decides.
    if (job && GetStringData(*job, "kUUIDFrameType", "kUUIDKey", &absent) != gErrorModeJobUUID)
        job.reset();
    // A null packet hides the line.
    fResultLine->showLineOf(job ? &*job : nullptr);
}

void LandingViewController::viewDidLoad()
{
    QvMainPaneController::viewDidLoad();
    // The stack page's setColor is called directly, bypassing this class's override, so the result
    // line's colours are not applied here.
    QvError error = QvStackViewController::setColor();
    if (error == 0) {
        // The mode is read once, at load; a later showErrorModeFromNowOn does not change a page
        // that is already made.
        if (gDisplayMode == DisplayMode::kDefaultMode)
            fPageTitle->hide();
        else
            error = setupErrorMode();
    }
    if (error != 0)
        DLog("viewDidLoad() error ", error);
}

QvError LandingViewController::setupErrorMode()
{
    fPageTitle->setText(QString::fromStdString(gErrorModeTitle));
    fPageTitle->show();
    // The result line is shown before the font lookup, so a missing font still leaves the title
    // and the line in place.
    showJobResultLine();
    QPalette palette = fPageTitle->palette();
    // Without a system grey the title keeps its current palette colour.
    if (const std::optional<QvColor> grey = ColorPalette::systemGray(); grey && grey->nsColor)
        palette.setColor(QPalette::WindowText, *grey->nsColor);
    fPageTitle->setPalette(palette);
    QvError error = 0;
    const std::optional<QFont> font = FontStyle::named(QStringLiteral("HelveticaNeue-Bold"), 23, &error);
    if (!font)
        return kQvFormNoFont;
    fPageTitle->setFont(*font);
    return 0;
}

QvError LandingViewController::setColor()
{
    // The result line is coloured only when the base colours succeed, and the first error is
    // returned.
    const QvError error = QvMainPaneController::setColor();
    return error != 0 ? error : fResultLine->setColor();
}
