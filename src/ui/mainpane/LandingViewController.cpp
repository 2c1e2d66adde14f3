#include "ui/mainpane/LandingViewController.h"

#include "jobcenter/jobs/FailureTexts.h"
#include "shell/AppDelegate.h"
#include "shell/ShellDeclarations.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Notifications.h"
#include "shell/style/ColorPalette.h"
#include "shell/style/FontStyle.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/forms/FormErrors.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// The page's statics: main thread only.
LandingViewController::DisplayMode gDisplayMode = LandingViewController::DisplayMode::kDefaultMode;
std::string gErrorModeTitle;
std::string gErrorModeJobUUID;

} // namespace

LandingViewController::LandingViewController(QWidget* parent) : QvMainPaneController(parent)
{
    setObjectName(QString::fromLatin1(fStoryBoardID));
    fPageTitle->setAlignment(Qt::AlignCenter);
    fResultLine = new QLabel(fView);
    fResultLine->setObjectName(QStringLiteral("fErrorModeResultLine"));
    fResultLine->setTextFormat(Qt::PlainText);
    fResultLine->setWordWrap(true);
    fResultLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fResultLine->setContentsMargins(24, 12, 24, 12);
    fResultLine->hide();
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
    loadInternalNotifications();
}

void LandingViewController::viewWillDisappear()
{
    QvMainPaneController::viewWillDisappear();
    unloadInternalNotifications();
}

void LandingViewController::showJobResultLine()
{
    std::optional<std::string> line;
    if (gDisplayMode == DisplayMode::kErrorMode && !gErrorModeJobUUID.empty() && fAppDelegate != nullptr) {
        const std::optional<QvPlistValue> job = fAppDelegate->getJobInfo();
        QvError absent = kQvNoError;
        if (job && GetStringData(*job, "kUUIDFrameType", "kUUIDKey", &absent) == gErrorModeJobUUID)
            line = GetStringData(*job, kJobResultFrameType, kJobResultLineKey, &absent);
    }
    fResultLine->setText(line ? QString::fromStdString(*line) : QString());
    fResultLine->setVisible(line.has_value() && !line->empty());
}

void LandingViewController::viewDidLoad()
{
    QvMainPaneController::viewDidLoad();
    QvError error = QvStackViewController::setColor();
    if (error == 0) {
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
    showJobResultLine();
    QPalette palette = fPageTitle->palette();
    if (const std::optional<QvColor> grey = ColorPalette::systemGray(); grey && grey->nsColor)
        palette.setColor(QPalette::WindowText, *grey->nsColor);
    fPageTitle->setPalette(palette);
    QvError error = 0;
    const std::optional<QFont> font = FontStyle::named(QStringLiteral("HelveticaNeue-Bold"), 23, &error);
    if (!font)
        return kQvFormNoFont;
    fPageTitle->setFont(*font);
    const std::optional<QFont> lineFont = FontStyle::named(QStringLiteral("Helvetica"), 13, &error);
    if (!lineFont)
        return kQvFormNoFont;
    fResultLine->setFont(*lineFont);
    return 0;
}

QvError LandingViewController::setColor()
{
    const QvError error = QvMainPaneController::setColor();
    if (error != 0)
        return error;
    const std::optional<QvColor> text = ColorPalette::taskPageTitle();
    if (!text || !text->nsColor)
        return kQvFormNoColour;
    QPalette palette = fResultLine->palette();
    palette.setColor(QPalette::WindowText, *text->nsColor);
    fResultLine->setPalette(palette);
    return 0;
}
