// The path, switch and switch-with-folder rows of InfoItem.

#include "foundation/QvFileSystem.h"
#include "foundation/QvLocalisation.h"
#include "foundation/QvString.h"
#include "shell/ShellRegistry.h"
#include "shell/core/InterfaceRequests.h"
#include "ui/toolkit/PlainToolTip.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/FSPopOverHost.h"
#include "ui/toolkit/forms/FormAlert.h"
#include "ui/toolkit/forms/FormBatch.h"
#include "ui/toolkit/forms/FormLook.h"
#include "ui/toolkit/forms/FormPathQuestion.h"
#include "ui/toolkit/forms/FormValueRules.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include "foundation/ShellServices.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include <cstdio>

// Shows a payload's path in a form row: readPath takes the "Data" string and its display name,
// loadFileSystemRepresentation asks the file system what the path is and stores that in
// fFileSystemType for loadFileSystemImage to pick the icon, announces a drive-typed path as a
// volume and may attach the volume-details pop-over that handleShowMountedVolumeDetails shows
// later. The switch rows read "Data" as on or off; the descriptive row keeps its folder under
// "Description", set by handleButtonPress, which then tells the stack.
std::optional<std::string> InfoItem::shownPath() const
{
    const QvPlistDictionary* payload = fPayload.dictionary();
    // Only data types 9 and 14 hold a path; any other row, or a payload that is no dictionary,
    // gives none.
    if (payload == nullptr || (fDataType != 9u && fDataType != 14u)) {
        return std::nullopt;
    }
    const QvPlistValue data = payload->get("Data");
    return data.isString() ? std::optional<std::string>(*data.string()) : std::nullopt;
}

// Path and name are filled even when the name comes out empty, which then answers
// kQvFormEmptyPath; a null pointer skips that output.
QvError InfoItem::readPath(const QvPlistValue& payload, std::string* path, std::string* name)
{
    const QvPlistDictionary* entries = payload.dictionary();
    const QvPlistValue* data = entries != nullptr ? entries->find("Data") : nullptr;
    if (data == nullptr || !data->isString()) {
        return kQvNoPathText;
    }
    std::string shownName = QvFormPathName(*data->string());
    const bool named = !shownName.empty();
    if (path != nullptr) {
        *path = *data->string();
    }
    if (name != nullptr) {
        *name = std::move(shownName);
    }
    return named ? kQvNoError : kQvFormEmptyPath;
}

QvError InfoItem::loadFileSystemRepresentation()
{
    if (fImage != nullptr) {
        fImage->show();
    }
    if (fFSDisplayPath == nullptr) {
        return kQvNoView;
    }
    fFSDisplayPath->show();
    std::string path;
    std::string name;
    // A path without a display name also stops here, before its type, icon or text are set.
    if (const QvError error = readPath(fPayload, &path, &name); error != kQvNoError) {
        return error;
    }
    // From here on the path is known: whatever fails, the row shows it, so the user can see and
    // remove it; the failure goes to the log.
    QvError error = kQvNoError;
    QvFileSystemType type = QvFileSystemGetType(path.c_str(), &error);
    if (error != kQvNoError) {
        // A missing path goes unlogged; any failure falls back to type -1, which
        // loadFileSystemImage draws as a file.
        if (error != kMissingPath) {
            QvLog("A form row cannot tell what %s is (%d); it shows as a file", path.c_str(), static_cast<int>(error));
        }
        type = -1;
    }
    fFileSystemType = type;
    if ((error = loadFileSystemImage()) != kQvNoError) {
        QvLog("A form row has no icon for %s (%d)", path.c_str(), static_cast<int>(error));
    }
    // fAnnouncedVolume is kept only when requests exist and the announcement succeeds; without
    // requests nothing is announced and no error is raised.
    if (type == 2) {
        InterfaceRequests* requests = fInfoSetRef ? fInfoSetRef->requests() : nullptr;
        error = requests != nullptr ? requests->addVolumeAt(path) : kQvNoError;
        if (error != kQvNoError) {
            QvLog("The volume at %s could not be announced (%d)", path.c_str(), static_cast<int>(error));
        } else if (requests != nullptr) {
            fAnnouncedVolume = path;
        }
        if (fDataType == 9u && fInfoSetRef && fInfoSetRef->enablesFSPopover()) {
            // The pop-over belongs to the row: it goes with the row (see initProperties), never
            // outlives it in the window.
            QvError made = kQvNoError;
            QWidget* popover = QvShellRegistry::shared().make(kFSPopOverIdentifier, this, kQvNoView, &made);
            auto* host = dynamic_cast<FSPopOverHost*>(popover);
            made = host == nullptr ? kQvNoView : host->setupWith(path);
            // A widget that is no FSPopOverHost, or fails setupWith, is deleted and alerted, and
            // fFSPopOver keeps its earlier value.
            if (made != kQvNoError) {
                delete popover;
                QvLog("The volume details of %s cannot be offered (%d)", path.c_str(), static_cast<int>(made));
                QvFormAlert(kQvAlertTypeVolumeDetails, std::nullopt, made);
            } else {
                fFSPopOver = popover;
            }
        }
    }
    QvError fontError = kQvNoError;
    // A font that cannot be had leaves the label's current font.
    if (const std::optional<QFont> face = FormLook::font("Helvetica", 13.8, &fontError)) {
        fFSDisplayPath->setFont(*face);
    }
    const bool presetDestination =
        fDataType == 14u && fInfoSetRef && fInfoSetRef->rawFrameType() == std::string(kPresetDestinationFrameType);
    const QString full = QString::fromStdString(path);
    // With an icon the label shows the short name, except in the preset-destination frame;
    // otherwise, and in the tool tip always, it shows the full path.
    fFSDisplayPath->setText(fImage != nullptr && !presetDestination ? QString::fromStdString(name) : full);
    fFSDisplayPath->setToolTip(QvPlainToolTip(full));
    // Data type 14 paths are drawn in the system red, or in the preset-destination colour inside
    // that frame.
    if (fDataType == 14u) {
        QPalette palette = fFSDisplayPath->palette();
        const std::optional<QColor> red = FormLook::colour(presetDestination ? FormLook::Colour::kPresetDestinationPath
                                                                             : FormLook::Colour::kSystemRed);
        palette.setColor(QPalette::WindowText, *red);
        fFSDisplayPath->setPalette(palette);
    }
    if (fName != nullptr) {
        fName->hide();
    }
    return kQvNoError;
}

QvError InfoItem::loadFileSystemImage()
{
    if (fImage == nullptr) {
        return kQvNoError;
    }
    // Types 0 and -1 draw as a file, 1 as a folder, 2 as a drive; any other type answers
    // kQvNoImage and keeps the old pixmap, while a pixmap that cannot be made clears the icon.
    FormLook::Image name = FormLook::Image::kFile;
    switch (fFileSystemType) {
    case 1:
        name = FormLook::Image::kFolder;
        break;
    case 2:
        name = FormLook::Image::kDrive;
        break;
    case 0:
    case -1:
        break;
    default:
        return kQvNoImage;
    }
    QvError error = kQvNoError;
    const std::optional<QPixmap> picture = FormLook::pixmap(name, fImage->size(), &error);
    if (!picture) {
        fImage->clear();
        return kQvNoImage;
    }
    fImage->setPixmap(*picture);
    return kQvNoError;
}

// Needs the pop-over made while loading and a shown path; each failure, including one from
// showing, is also put before the user as an alert.
QvError InfoItem::handleShowMountedVolumeDetails()
{
    QvError error = kQvNoError;
    auto* host = dynamic_cast<FSPopOverHost*>(fFSPopOver.data());
    if (host == nullptr) {
        error = kQvNoView;
    } else if (!shownPath()) {
        error = kQvNoPathText;
    } else {
        error = host->showRelativeTo(rect(), this, 2);
    }
    if (error != kQvNoError) {
        QvFormAlert(kQvAlertTypeVolumeDetails, std::nullopt, error);
    }
    return error;
}

QvError InfoItem::loadSwitch()
{
    if (fSwitch == nullptr) {
        return kQvNoView;
    }
    fSwitch->setEnabled(!isInReadOnlySet());
    fSwitch->show();
    QvError error = kQvNoError;
    if (fName != nullptr && (error = setName()) != kQvNoError) {
        return error;
    }
    if ((error = setToolTipFromDescription()) != kQvNoError) {
        return error;
    }
    const QvPlistValue data = fPayload.dictionary()->get("Data");
    // A missing "Data" fails after name and tool tip are set, leaving the switch as it was.
    if (data.isNone()) {
        return kQvFormBadNumber;
    }
    // On when "Data" reads as the boolean true or the integer 1; a value reading as neither leaves
    // it off.
    fSwitch->setChecked(data.boolean().value_or(false) || data.int64().value_or(0) == 1);
    return kQvNoError;
}

QvError InfoItem::loadDescriptiveFileSystem()
{
    QvError error = kQvNoError;
    // The name is set before the views are checked, so it shows even if one of them is missing.
    if (fName != nullptr && (error = setName()) != kQvNoError) {
        return error;
    }
    if (fSwitch == nullptr || fFSDisplayPath == nullptr || fButton == nullptr) {
        return kQvNoView;
    }
    fSwitch->show();
    fFSDisplayPath->show();
    fButton->show();
    fSwitch->setEnabled(!isInReadOnlySet());
    const std::optional<QFont> face = FormLook::font("Helvetica", 14, &error);
    if (!face) {
        return kQvFormNoFont;
    }
    fFSDisplayPath->setFont(*face);
    const std::string browse = localised("kBrowse");
    // A result equal to its key counts as untranslated and fails the load, leaving the button's
    // earlier text.
    if (browse == "kBrowse") {
        return kQvUntranslated;
    }
    fButton->setText(QString::fromStdString(browse));
    const QvPlistDictionary* payload = fPayload.dictionary();
    // Here "Data" must be a boolean for the switch; the folder lives under "Description", and
    // without it the label keeps its text.
    const std::optional<bool> on = payload->get("Data").boolean();
    if (!on) {
        return kQvFormBadNumber;
    }
    const QvPlistValue description = payload->get("Description");
    if (description.isString()) {
        fFSDisplayPath->setText(QString::fromStdString(*description.string()));
        fFSDisplayPath->setToolTip(QvPlainToolTip(fFSDisplayPath->text()));
    }
    setState(*on);
    // The "de" language gets a fixed 100-pixel button; every other one clears both limits, undoing
    // a fixed width left from an earlier load.
    if (QvLocalisationTable::languageFromEnvironment() == "de") {
        fButton->setFixedWidth(100);
    } else {
        fButton->setMinimumWidth(0);
        fButton->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    return kQvNoError;
}

QvError InfoItem::handleButtonPress()
{
    QvFormPathQuestion question;
    const std::optional<std::vector<std::string>> answer = QvFormAskUserForPath(question);
    // None or several paths cancel, reported on standard output; an empty answer clears the label
    // but keeps "Description", and a single path is normalised, stored under "Description" and
    // shown.
    if (!answer || answer->size() > 1) {
        std::printf("Browse gave no folder (%d)\n", static_cast<int>(kQvCancelledOrNotMade));
        std::fflush(stdout);
        return kQvCancelledOrNotMade;
    }
    if (answer->empty()) {
        if (fFSDisplayPath != nullptr) {
            fFSDisplayPath->clear();
            fFSDisplayPath->setToolTip(QString());
        }
    } else {
        const std::string path = QvNormalisedFormPath(answer->front());
        if (QvPlistDictionary* payload = fPayload.dictionary()) {
            payload->set("Description", QvPlistValue::MakeString(path));
        }
        if (fFSDisplayPath != nullptr) {
            fFSDisplayPath->setText(QString::fromStdString(path));
            fFSDisplayPath->setToolTip(QvPlainToolTip(QString::fromStdString(path)));
        }
    }
    (void)notifyStack(); // the payload holds the change already
    return kQvNoError;
}
