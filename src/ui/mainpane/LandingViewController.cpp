#include "ui/mainpane/LandingViewController.h"

#include "shell/ShellDeclarations.h"
#include "shell/style/ColorPalette.h"
#include "shell/style/FontStyle.h"
#include "ui/toolkit/forms/FormErrors.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// The page's statics: main thread only.
LandingViewController::DisplayMode gDisplayMode = LandingViewController::DisplayMode::kDefaultMode;
std::string gErrorModeTitle;

} // namespace

LandingViewController::LandingViewController(QWidget* parent) : QvMainPaneController(parent)
{
    setObjectName(QString::fromLatin1(fStoryBoardID));
    fPageTitle->setAlignment(Qt::AlignCenter);
    fPageLayout->addStretch(1);
}

LandingViewController::DisplayMode LandingViewController::displayMode()
{
    return gDisplayMode;
}

const std::string& LandingViewController::errorModeTitle()
{
    return gErrorModeTitle;
}

void LandingViewController::showErrorModeFromNowOn(const std::string& title)
{
    gErrorModeTitle = title;
    gDisplayMode = DisplayMode::kErrorMode;
}

void LandingViewController::resetDisplayMode()
{
    gErrorModeTitle.clear();
    gDisplayMode = DisplayMode::kDefaultMode;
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
    QPalette palette = fPageTitle->palette();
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
