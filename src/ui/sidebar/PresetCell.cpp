// One row of the preset list.

#include "ui/sidebar/PresetCell.h"

#include "foundation/QvString.h"
#include "shell/AppearanceProvider.h"
#include "shell/ShellDeclarations.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/style/ColorPalette.h"
#include "shell/style/FontStyle.h"
#include "ui/sidebar/SidebarTexts.h"
#include "ui/toolkit/PlainToolTip.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/UiErrors.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QThread>

namespace {

// The only data type a preset row accepts; setup rejects any other with kQvBadDataType.
constexpr uint32_t kSwitchDataType = 5;

} // namespace

PresetCell::PresetCell(QWidget* parent) : SidebarCell(parent)
{
    setObjectName(QString::fromLatin1(kNibName));
    setFixedHeight(kHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    fView = new QvView(this);
    fView->setObjectName(QStringLiteral("fView"));
    // Clicks and hovers pass through the content view to the row itself.
    fView->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(fView);
    auto* content = new QHBoxLayout(fView);
    content->setContentsMargins(12, 0, 12, 0);
    fName = new QLabel(fView);
    fName->setObjectName(QStringLiteral("fName"));
    fName->setTextFormat(Qt::PlainText);
    content->addWidget(fName);
    // Connected only when an application object exists. The connection ends when this row is
    // destroyed.
    if (QCoreApplication::instance() != nullptr)
        connect(&QvAppearanceProvider::shared(), &QvAppearanceProvider::appearanceChanged, this, [this] {
            // The row repaints only when the recolouring succeeded; on failure it keeps its last
            // colours.
            if (setColor() == kQvNoError)
                update();
        });
}

QvError PresetCell::setup(const QvPlistValue& payload, const std::string& uuid)
{
    // Every set-up starts the row afresh.
    fUUID = uuid;
    setProperty("presetUUID", QString::fromStdString(uuid));
    fIsEntered = false;
    fIsExited = true;
    fDataType.reset();
    fIsActivated.reset();
    fNameText.clear();
    QvSetLabelText(fName, QString());
    // If the tracking area cannot be set, setup ends with -1 before any other check; the row keeps
    // the cleared state above.
    if (!setTrackingArea(rect()))
        return -1;
    if (fView == nullptr || fName == nullptr)
        return kQvNoView;
    if (const QvError error = setColor(); error != kQvNoError)
        return error;
    if (const QvError error = setFont(); error != kQvNoError)
        return error;
    QvError error = kQvNoError;
    // A payload with no readable type ends setup with GetDataType's error, leaving fDataType
    // empty.
    fDataType = GetDataType(payload, &error);
    if (!fDataType)
        return error;
    if (*fDataType != kSwitchDataType)
        return kQvBadDataType;
    const QvPlistDictionary* entries = payload.dictionary();
    // The description is optional: a missing or non-string one leaves the name empty and setup
    // goes on.
    const QvPlistValue description = entries != nullptr ? entries->get("Description") : QvPlistValue();
    if (description.isString()) {
        fNameText = QString::fromStdString(*description.string());
        QvSetLabelText(fName, fNameText);
    }
    // Data must be a boolean. Without it, setup fails with kQvValueMissing, though the name is
    // already shown.
    const std::optional<bool> activated = entries != nullptr ? entries->get("Data").boolean() : std::nullopt;
    if (!activated)
        return kQvValueMissing;
    fIsActivated = activated;
    // The stored flag picks the row's state, its colour and its tool tip.
    if (*activated)
        select();
    else
        unselect();
    return kQvNoError;
}

QvError PresetCell::setFont()
{
    // Fonts are made only on the application's thread. Before the application exists, or on any
    // other thread, setFont returns kQvNoDelegate.
    if (QCoreApplication::instance() == nullptr || QThread::currentThread() != QCoreApplication::instance()->thread())
        return kQvNoDelegate;
    QvError error = kQvNoError;
    const std::optional<QFont> font = FontStyle::named(QStringLiteral("Helvetica"), 15, &error);
    if (!font)
        return kQvFormNoFont;
    // The font is set only when it differs, so repeated set-ups cause no needless relayout.
    if (fName->font() != *font)
        fName->setFont(*font);
    return kQvNoError;
}

QvError PresetCell::setColor()
{
    if (const QvError error = SidebarCell::setColor(); error != kQvNoError)
        return error;
    // White at 90 percent opacity for the name, whatever the appearance.
    QColor text(Qt::white);
    text.setAlphaF(0.9f);
    QvSetTextColour(fName, text);
    fBackgroundColor = ColorPalette::sidebarOffset();
    if (!fBackgroundColor)
        return kQvNoColour;
    // The row keeps its state's colour through a recolouring.
    fEffectiveBackgroundColor = fIsSelected ? fSelectedColor : (fIsEntered ? fHoverColor : fBackgroundColor);
    return kQvNoError;
}

void PresetCell::setToolTipFor(const char* key)
{
    QString text;
    if (QvLocalised(key, &text) != kQvNoError)
        return;
    // Tool tip text is the localised verb, a space, then the preset name. If the lookup fails, the
    // old tool tip stays.
    setToolTip(QvPlainToolTip(text + u' ' + fNameText));
}

void PresetCell::select()
{
    // A selected row offers to disable the preset; unselect offers to enable it.
    setToolTipFor("kDisable");
    fIsSelected = true;
    fEffectiveBackgroundColor = fSelectedColor;
    update();
}

void PresetCell::unselect()
{
    setToolTipFor("kEnable");
    fIsSelected = false;
    fEffectiveBackgroundColor = fBackgroundColor;
    update();
}

void PresetCell::mouseEntered()
{
    // Repeated enter events are ignored; a selected row keeps its selected colour while hovered.
    if (fIsEntered)
        return;
    fIsEntered = true;
    fIsExited = false;
    if (fIsSelected)
        return;
    fEffectiveBackgroundColor = fHoverColor;
    update();
}

void PresetCell::mouseExited()
{
    // Repeated exit events are ignored; a selected row keeps its selected colour after the pointer
    // leaves.
    if (fIsExited)
        return;
    fIsExited = true;
    fIsEntered = false;
    if (fIsSelected)
        return;
    fEffectiveBackgroundColor = fBackgroundColor;
    update();
}

void PresetCell::resizeEvent(QResizeEvent* event)
{
    SidebarCell::resizeEvent(event);
    // The tracking area follows the row's new size.
    setTrackingArea(rect());
}
