// The choices, text and stepper rows of InfoItem.

#include "foundation/QvString.h"
#include "shell/core/FrontEndUtilities.h"
#include "ui/toolkit/QvPopUpButton.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/FormLook.h"
#include "ui/toolkit/forms/FormValueRules.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QToolButton>

// ---- Choices ----

QvError InfoItem::loadChoices()
{
    // The list is disabled in a read-only set, but the arrow is always enabled; handleArrowClick
    // checks the list itself.
    if (fChoices == nullptr) {
        return kQvNoView;
    }
    fChoices->setEnabled(!isInReadOnlySet());
    fChoices->show();
    if (fChoicesArrow == nullptr) {
        return kQvNoView;
    }
    QvError error = kQvNoError;
    // A missing arrow image leaves the button's icon as it was.
    if (const std::optional<QIcon> arrow = FormLook::image(FormLook::Image::kArrowButton, &error)) {
        fChoicesArrow->setIcon(*arrow);
    }
    fChoicesArrow->setEnabled(true);
    fChoicesArrow->show();
    if ((error = setName()) != kQvNoError) {
        return error;
    }
    const QvPlistDictionary* payload = fPayload.dictionary();
    const QvPlistValue description = payload->get("Description");
    // A missing "Description" fails; a present non-string one gives an empty heading.
    if (description.isNone()) {
        return kQvFormNoHeading;
    }
    fChoices->clear();
    const std::string heading = description.isString() ? localised(*description.string()) : std::string();
    fChoices->setHeading(QString::fromStdString(heading));
    const QvPlistValue list = payload->get("List");
    if (!list.isArray()) {
        return kQvFormBadList;
    }
    // Any non-string element fails the load with the items added so far still in the list.
    for (size_t index = 0; index < list.array()->size(); ++index) {
        const QvPlistValue& element = list.array()->at(index);
        if (!element.isString()) {
            return kQvFormBadList;
        }
        // An untranslated choice shows its key.
        fChoices->addItem(QString::fromStdString(localised(*element.string())));
    }
    const QvPlistValue data = payload->get("Data");
    if (data.isNone()) {
        return kQvFormBadNumber;
    }
    // Index 0 is the heading, so each choice sits one further down: a stored choice 2 selects
    // combo index 3.
    fChoices->setCurrentIndex(QvStoredChoiceIndex(data, static_cast<int>(list.array()->size())) + 1);
    return kQvNoError;
}

void InfoItem::updatePayloadWithCurrentChosenItem()
{
    QvPlistDictionary* payload = fPayload.dictionary();
    // Nothing is written while the heading is selected, so "Data" keeps its last choice.
    if (payload == nullptr || fChoices == nullptr || fChoices->currentIndex() < 1) {
        return; // the heading is never a choice
    }
    payload->set("Data", QvPlistValue::MakeInteger(fChoices->currentIndex() - 1));
}

QvError InfoItem::handleChoiceChange()
{
    updatePayloadWithCurrentChosenItem();
    return notifyStack();
}

// Opens the list only while it is enabled, since the arrow itself is never disabled.
void InfoItem::handleArrowClick()
{
    if (fChoices != nullptr && fChoices->isEnabled()) {
        fChoices->showPopup();
    }
}

// ---- Text ----

QvError InfoItem::loadTextValue()
{
    if (fInputText == nullptr) {
        return kQvNoView;
    }
    fInputText->setEnabled(true);
    fInputText->show();
    // The field stays enabled but is read-only in a read-only set, so its text can still be
    // selected.
    fInputText->setReadOnly(isInReadOnlySet());
    fInputText->setFrame(false);
    QvError error = kQvNoError;
    // The data type is read from the payload itself, not from fDataType.
    const std::optional<uint32_t> dataType = GetDataType(fPayload, &error);
    if (!dataType) {
        return kQvNoDataType;
    }
    const QvPlistDictionary* payload = fPayload.dictionary();
    // Data type 3 rows are tethered: they keep the ID under kTetheredIDKey and start empty; other
    // rows show "Data" with the cursor at its start, so its beginning is in view.
    if (*dataType == 3) {
        const QvPlistValue tethered = payload->get(kTetheredIDKey);
        if (!tethered.isString()) {
            return kQvFormNoTetheredID;
        }
        fTetheredID = *tethered.string();
        fInputText->clear();
    } else {
        const QvPlistValue data = payload->get("Data");
        if (!data.isString()) {
            return kQvFormNoRowIdentifier;
        }
        fInputText->setText(QString::fromStdString(*data.string()));
        fInputText->setCursorPosition(0);
    }
    if (fName != nullptr && (error = setName()) != kQvNoError) {
        return error;
    }
    const std::optional<QFont> face = FormLook::font("Helvetica", 14, &error);
    if (!face) {
        return kQvFormNoFont;
    }
    fInputText->setFont(*face);
    // Without a string "Description" the field has no placeholder and the load still succeeds.
    const QvPlistValue description = payload->get("Description");
    if (description.isString()) {
        return setPlaceholderString(QString::fromStdString(localised(*description.string())));
    }
    return kQvNoError;
}

QvError InfoItem::setPlaceholderString(const std::optional<QString>& text)
{
    // No text or no field answers kQvNoTitleText without touching the field.
    if (!text || fInputText == nullptr) {
        return kQvNoTitleText;
    }
    QPalette palette = fInputText->palette();
    // The hint is drawn in a fixed grey whatever the appearance.
    palette.setColor(QPalette::PlaceholderText, QColor(117, 117, 117));
    fInputText->setPalette(palette);
    fInputText->setPlaceholderText(*text);
    // The field is never narrower than its hint, with its frame and text margins.
    fInputText->setMinimumWidth(fInputText->fontMetrics().horizontalAdvance(*text) + 16);
    return kQvNoError;
}

void InfoItem::saveInputTextValue()
{
    QvPlistDictionary* payload = fPayload.dictionary();
    // Only data type 2 rows write the field's text back.
    if (payload == nullptr || fInputText == nullptr || fDataType != 2u) {
        return; // tethered rows never write "Data"
    }
    payload->set("Data", QvPlistValue::MakeString(fInputText->text().toStdString()));
}

// ---- Stepper ----

QvError InfoItem::loadStepper()
{
    // Both views must exist before the name is set.
    if (fIntStepper == nullptr || fIntStepperInputText == nullptr) {
        return kQvNoView;
    }
    QvError error = setName();
    if (error != kQvNoError) {
        return error;
    }
    const QvPlistDictionary* payload = fPayload.dictionary();
    // A "Data" that QvStoredStepperNumber cannot read fails before anything is shown.
    const std::optional<int32_t> number = QvStoredStepperNumber(payload->get("Data"));
    if (!number) {
        return kQvFormBadNumber;
    }
    fIntStepperInputText->setText(QString::number(*number));
    if ((error = setToolTipFromDescription()) != kQvNoError) {
        return error;
    }
    fIntStepper->setValue(*number);
    fIntStepper->setRange(kQvStepperMinimum, kQvStepperMaximum);
    fIntStepper->show();
    fIntStepperInputText->show();
    fIntStepper->setEnabled(!isInReadOnlySet());
    fIntStepperInputText->setReadOnly(isInReadOnlySet());
    return kQvNoError;
}

QvError InfoItem::readIntStepperText()
{
    if (fIntStepper == nullptr || fIntStepperInputText == nullptr) {
        return kQvNoView;
    }
    QvError error = kQvNoError;
    // Unreadable text answers the parser's code and leaves the stepper, field and payload
    // unchanged.
    const std::optional<QvTypedStepperNumber> typed = QvReadTypedStepperNumber(fIntStepperInputText->text(), &error);
    if (!typed) {
        return error;
    }
    fIntStepper->setValue(typed->value);
    if (typed->cut) {
        // The value shown is the value kept: a saved maximum never differs from the screen.
        fIntStepperInputText->setText(QString::number(typed->value));
        fIntStepperInputText->setToolTip(QString::fromStdString(localised("kMaxValueDescription")) + u' ' +
                                         QString::number(typed->value));
    }
    // The payload is written here without telling the stack, unlike the stepper buttons.
    if (QvPlistDictionary* payload = fPayload.dictionary()) {
        payload->set("Data", QvPlistValue::MakeInteger(typed->value));
    }
    return kQvNoError;
}

QvError InfoItem::handleStepperPress(int step)
{
    if (fIntStepper == nullptr || fIntStepperInputText == nullptr) {
        return kQvNoView;
    }
    const int before = fIntStepper->value();
    int value = before + step;
    // Steps past the maximum stop at it, unless the value is already above it and stays; steps
    // below the minimum stop there only from a value at or above it. With a maximum of 100, 98
    // plus 5 gives 100; with a minimum of 0, 2 minus 5 gives 0.
    if (step > 0 && value > fIntStepper->maximum()) {
        value = std::max(before, fIntStepper->maximum());
    } else if (step < 0 && value < fIntStepper->minimum() && before >= fIntStepper->minimum()) {
        value = fIntStepper->minimum();
    }
    // A result below zero fails before the stepper, field or payload change.
    if (value < 0) {
        return kQvFormNegativeStepper;
    }
    fIntStepper->setValue(value);
    fIntStepperInputText->setText(QString::number(value));
    if (QvPlistDictionary* payload = fPayload.dictionary()) {
        payload->set("Data", QvPlistValue::MakeInteger(value));
    }
    (void)notifyStack(); // the payload holds the change already
    return kQvNoError;
}
