// The software-licences window.

#include "ui/windows/ThirdPartySoftwareWindowController.h"
#include "ui/windows/TextWindowStyle.h"

#include "platform/ResourcePaths.h"
#include "ui/toolkit/UiErrors.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <iostream>

ThirdPartySoftwareView::ThirdPartySoftwareView(QWidget* parent) : QvView(parent) {}

// Each resize re-applies the window's colours through the controller, but only after windowDidLoad
// has handed the controller over. The QPointer goes null if the controller is destroyed, so a late
// resize then does nothing.
void ThirdPartySoftwareView::resizeEvent(QResizeEvent* event)
{
    QvView::resizeEvent(event);
    if (fThirdPartySoftwareWindowController)
        (void)fThirdPartySoftwareWindowController->setWindowColor(); // a colour not found leaves the last one
}

ThirdPartySoftwareWindowController::ThirdPartySoftwareWindowController(QWidget* parent) : QvWindowController(parent)
{
    setObjectName(QStringLiteral("ThirdPartySoftwareWindowController"));
    resize(680, 560);
    // fView fills the window with no margins. Inside it the title sits above the text view, whose
    // stretch of 1 gives it all extra height. windowDidLoad runs last because it checks that these
    // widgets exist.
    fView = new QvView(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(fView);
    auto* layout = new QVBoxLayout(fView);
    layout->setContentsMargins(16, 12, 16, 16);
    fTitle = new QLabel(fView);
    layout->addWidget(fTitle);
    fThirdPartySoftwareView = new ThirdPartySoftwareView(fView);
    auto* content = new QVBoxLayout(fThirdPartySoftwareView);
    content->setContentsMargins(0, 0, 0, 0);
    fContent = new QPlainTextEdit(fThirdPartySoftwareView);
    fContent->setObjectName(QStringLiteral("Notices"));
    fContent->setUndoRedoEnabled(false);
    content->addWidget(fContent);
    layout->addWidget(fThirdPartySoftwareView, 1);
    windowDidLoad();
}

std::optional<QString> ThirdPartySoftwareWindowController::noticesText()
{
    // The whole file is read and decoded as UTF-8. A file that cannot be opened gives no value,
    // while an empty file gives an empty text.
    QFile file(QString::fromStdString(QvPlatformResourcesFolder()) + QStringLiteral("/licences/Notices.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

void ThirdPartySoftwareWindowController::windowDidLoad()
{
    // Each step runs only while every earlier one succeeded, so the first failing code is the one
    // kept, and what earlier steps set stays set. For example, a missing notices file leaves the
    // title, colours and text settings in place and records kQvLicencesNoNotices.
    QvError error = kQvNoError;
    if (fThirdPartySoftwareView == nullptr || fContent == nullptr || fTitle == nullptr)
        error = kQvNoView;
    if (error == kQvNoError)
        error = setWindowTitle();
    if (error == kQvNoError)
        error = setWindowColor();
    if (error == kQvNoError)
        error = setupContent();
    if (error == kQvNoError) {
        const std::optional<QString> notices = noticesText();
        if (notices)
            fContent->setPlainText(*notices);
        else
            error = kQvLicencesNoNotices;
    }
    // The view gets the controller even when loading failed, so resizes still re-apply the
    // colours. The code is kept for loadError(), and a failing code is printed.
    if (fThirdPartySoftwareView != nullptr)
        fThirdPartySoftwareView->setThirdPartySoftwareWindowController(this);
    fLoadError = error;
    if (error != kQvNoError)
        std::cout << "Error loading third-party software window " << error << std::endl;
}

QvError ThirdPartySoftwareWindowController::setWindowTitle()
{
    return QvStyleTextWindowTitle(this, fTitle, "kThirdPartySoftwareTitle");
}

QvError ThirdPartySoftwareWindowController::setColor()
{
    return QvSqueegeeSetColor(this, fView, fAppDelegate != nullptr);
}

QvError ThirdPartySoftwareWindowController::setWindowColor()
{
    return QvStyleTextWindowColours(this, fView, fTitle, fContent, fAppDelegate != nullptr);
}

QvError ThirdPartySoftwareWindowController::setupContent()
{
    return QvSetupTextWindowContent(fContent);
}
