// The About window: logo, copyright, version, links and build information.

#include "ui/windows/AboutWindowController.h"

#include "MavrelVersion.h"
#include "foundation/CFUtilities.h"
#include "foundation/QvString.h"
#include "platform/ResourcePaths.h"
#include "shell/AppDelegate.h"
#include "shell/ShellDeclarations.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/style/ColorPalette.h"
#include "shell/style/FontStyle.h"
#include "shell/style/QvAppearance.h"
#include "shell/style/QvImages.h"
#include "ui/sidebar/SidebarTexts.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/UiErrors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSysInfo>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The configured address, or the named page in the resources folder.
std::string AddressOr(const std::string& configured, const char* page)
{
    // An empty configured address falls back to a page shipped in the resources folder, turned
    // into a file URL. For example, with an empty setting and the page "support.html", the path is
    // the resources folder plus "/support.html", and fully encoded form turns any space in it into
    // "%20".
    if (!configured.empty())
        return configured;
    const QString path = QString::fromStdString(QvPlatformResourcesFolder()) + QLatin1Char('/') + QLatin1String(page);
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toStdString();
}

} // namespace

// The logo is flat and never takes keyboard focus, so tabbing through the window skips it.
QvLogo::QvLogo(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
}

void QvLogo::paintEvent(QPaintEvent* event)
{
    // Drawn as a plain button, never pressed.
    setDown(false);
    QPushButton::paintEvent(event);
}

// The text view has no frame, no layout margins and a fixed height of 80 pixels for the four lines
// of buildText.
BuildInfoVC::BuildInfoVC(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    fDescription = new QPlainTextEdit(this);
    fDescription->setObjectName(QStringLiteral("BuildInfo"));
    fDescription->setFrameShape(QFrame::NoFrame);
    fDescription->setFixedHeight(80);
    layout->addWidget(fDescription);
}

std::function<QString()>& BuildInfoVC::hostNameSource()
{
    // This is a function-local static, so every caller shares one source; assigning through the
    // returned reference replaces it for the whole program.
    static std::function<QString()> source = [] { return QSysInfo::machineHostName(); };
    return source;
}

QString BuildInfoVC::buildText()
{
    // The source is checked before it is called, so an emptied function yields "Unknown" instead
    // of throwing std::bad_function_call.
    QString host = hostNameSource() ? hostNameSource()() : QString();
    if (host.isEmpty())
        host = QStringLiteral("Unknown");
    return QStringLiteral("Build date: ") + QString::fromStdString(QvStringGetBuildDateNSString()) +
           QStringLiteral("\nBuild time: ") + QString::fromStdString(QvStringGetBuildTimeNSString()) +
           QStringLiteral("\nLSources Commit Hash: ") + QString::fromStdString(QvStringGetRawLibraryHashNSString()) +
           QStringLiteral("\nBuild Machine: ") + host;
}

// The text is rebuilt on every call and does nothing until the text view exists; showEvent calls
// it on each show.
void BuildInfoVC::viewWillAppear()
{
    if (fDescription == nullptr)
        return;
    fDescription->setReadOnly(true);
    fDescription->setPlainText(buildText());
}

void BuildInfoVC::showEvent(QShowEvent* event)
{
    viewWillAppear();
    // The text is filled before the appearance is applied, and both happen before the base class
    // handles the show.
    if (const std::optional<QvNamedAppearance> appearance = QvAppearance::aboutWindow())
        appearance->applyTo(this);
    QWidget::showEvent(event);
}

AboutWindowController::AboutWindowController(QWidget* parent) : QvWindowController(parent)
{
    setObjectName(QString::fromLatin1(kNibName));
    fView = new QvView(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(fView);
    auto* layout = new QVBoxLayout(fView);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);

    fLogo = new QvLogo(fView);
    // A missing logo image does not fail the window: the code is not read and the button just
    // stays without an icon.
    QvError imageError = kQvNoError;
    const QPixmap logo = QvImages::named(QvImages::kLogo, &imageError);
    if (!logo.isNull()) {
        fLogo->setIcon(QIcon(logo));
        fLogo->setIconSize(QSize(96, 96));
    }
    layout->addWidget(fLogo, 0, Qt::AlignHCenter);
    fVersionDescription = new QLabel(fView);
    fVersionDescription->setObjectName(QStringLiteral("VersionDescription"));
    layout->addWidget(fVersionDescription, 0, Qt::AlignHCenter);
    fCopyrightText = new QLabel(fView);
    fCopyrightText->setObjectName(QStringLiteral("CopyrightText"));
    fCopyrightText->setWordWrap(true);
    fCopyrightText->setAlignment(Qt::AlignHCenter);
    layout->addWidget(fCopyrightText);
    auto* links = new QHBoxLayout();
    fSupportLink = new QPushButton(fView);
    fSupportLink->setObjectName(QStringLiteral("SupportLink"));
    fWebsiteLink = new QPushButton(fView);
    fWebsiteLink->setObjectName(QStringLiteral("WebsiteLink"));
    for (QPushButton* link : {fSupportLink, fWebsiteLink}) {
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        links->addWidget(link);
    }
    layout->addLayout(links);
    fBuildInfo = new BuildInfoVC(fView);
    layout->addWidget(fBuildInfo);
    // The window is the context of both connections, so they are dropped when it is destroyed.
    connect(fSupportLink, &QPushButton::clicked, this, [this] { handleSupportLinkPress(); });
    connect(fWebsiteLink, &QPushButton::clicked, this, [this] { handleWebsitePress(); });
    resize(420, 400);
    windowDidLoad();
}

// The steps run in the listed order, and each runs only while no earlier one has failed. For
// example, if setCopyrightStatement returns kQvAboutNoCopyright, the version and links stay empty,
// the zoom button stays enabled, and loadError reports that code.
void AboutWindowController::windowDidLoad()
{
    QvError error = kQvNoError;
    if (fLogo == nullptr || fCopyrightText == nullptr)
        error = kQvNoView;
    for (auto step : {&AboutWindowController::setWindowColor, &AboutWindowController::setCopyrightStatement,
                      &AboutWindowController::setVersionDescription, &AboutWindowController::setupLinks})
        if (error == kQvNoError)
            error = (this->*step)();
    if (error == kQvNoError)
        setZoomButtonEnabled(false);
    fLoadError = error;
    if (error != kQvNoError)
        DLog("Error in windowDidLoad(), ", error);
}

QvError AboutWindowController::setWindowColor()
{
    QvError error = kQvNoError;
    const std::optional<QvColor> background = ColorPalette::aboutWindowBackground();
    // A missing palette entry and an entry without a colour both give kQvNoColour, and nothing is
    // changed.
    if (!background || !background->nsColor) {
        error = kQvNoColour;
    } else {
        fView->setEffectiveBackgroundColor(background);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, *background->nsColor);
        setPalette(palette);
        const std::optional<QvNamedAppearance> appearance = QvAppearance::dialogWindowAppearance();
        if (!appearance) {
            error = kQvNoAppearance;
        } else {
            appearance->applyTo(this);
            // The palette is set again after the appearance is applied, so the background chosen
            // here wins over whatever applyTo set.
            setPalette(palette);
        }
    }
    return error;
}

QvError AboutWindowController::setCopyrightStatement()
{
    // Several cases give kQvAboutNoCopyright and leave the label untouched: an unreadable list, a
    // root that is not a dictionary, a missing key, or a value that is not a string.
    const std::string path = QvPlatformResourcesFolder() + "/Info.plist";
    const QvPlistValue information = CreateCFDictionaryWithContentsOfFile(path.c_str());
    const QvPlistDictionary* dictionary = information.dictionary();
    const QvPlistValue* copyright = dictionary != nullptr ? dictionary->find("NSHumanReadableCopyright") : nullptr;
    if (copyright == nullptr || copyright->string() == nullptr)
        return kQvAboutNoCopyright;
    fCopyrightText->setText(QString::fromStdString(*copyright->string()));
    QvSetTextColour(fCopyrightText, Qt::white);
    return kQvNoError;
}

QvError AboutWindowController::setVersionDescription()
{
    QvError error = kQvNoError;
    // A failure here returns before any text is set.
    const std::string version = GetVersionString(&error);
    if (error != kQvNoError)
        return error;
    fVersionDescription->setText(QString::fromStdString(version));
    QvSetTextColour(fVersionDescription, Qt::white);
    const std::optional<QFont> font = FontStyle::named(QStringLiteral("Helvetica-Bold"), 16, &error);
    // At this point the version text is already shown and only the font is missing. The code from
    // FontStyle is preferred, and kQvFormNoFont is used when none was given.
    if (!font)
        return error != kQvNoError ? error : kQvFormNoFont;
    fVersionDescription->setFont(*font);
    return kQvNoError;
}

QvError AboutWindowController::setupLinks()
{
    // The links are filled in order, so a missing translation for the support key returns before
    // the website link gets its text.
    for (const auto& [link, key] : {std::pair{fSupportLink, "kSupportLink2"}, std::pair{fWebsiteLink, "kWebsite"}}) {
        QString text;
        if (QvLocalised(key, &text) != kQvNoError)
            return kQvUntranslated;
        link->setText(text);
        QFont font = link->font();
        font.setUnderline(true);
        link->setFont(font);
        QvSetTextColour(link, Qt::white);
    }
    return kQvNoError;
}

std::string AboutWindowController::supportAddress()
{
    return AddressOr(MAVREL_SUPPORT_URL, "support.html");
}

std::string AboutWindowController::websiteAddress()
{
    return AddressOr(MAVREL_WEBSITE_URL, "website.html");
}

void AboutWindowController::handleSupportLinkPress()
{
    // Without an app delegate nothing opens and kQvNoView is logged. Either way the outcome goes
    // only to the debug log.
    const QvError error = fAppDelegate != nullptr ? fAppDelegate->openUrlString(supportAddress()) : kQvNoView;
    DLog("handleSupportLinkPress(_:) ended in ", error);
}

void AboutWindowController::handleWebsitePress()
{
    const QvError error = fAppDelegate != nullptr ? fAppDelegate->openUrlString(websiteAddress()) : kQvNoView;
    DLog("handleWebsitePress(_:) ended in ", error);
}
