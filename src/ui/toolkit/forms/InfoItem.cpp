// One row of a form: the payload's name and the one control its data type asks for.

#include "ui/toolkit/forms/InfoItem.h"

#include "foundation/QvString.h"
#include "shell/AppearanceProvider.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/style/QvAppearance.h"
#include "ui/toolkit/FocusMark.h"
#include "ui/toolkit/QvPopUpButton.h"
#include "ui/toolkit/QvSwitch.h"
#include "ui/toolkit/QvTextField.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/FormLook.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A row's name: in a column of at least 160 points so that the names of a form line up, and never
// narrower than its text (a later change of text or font included): on a narrow page the control
// beside it gives way, and the page scrolls sideways when even that is not enough.
class InfoItemName : public QLabel
{
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override
    {
        const QSize text = QLabel::minimumSizeHint();
        return QSize(std::max(160, text.width()), text.height());
    }
};

} // namespace

InfoItemControls InfoItemControls::all()
{
    InfoItemControls controls;
    controls.name = controls.inputText = controls.switchControl = controls.choices = controls.image = true;
    controls.stepper = controls.fsDisplayPath = controls.button = controls.tagText = controls.bottomLine = true;
    return controls;
}

InfoItemStepper::InfoItemStepper(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    fUp = new QToolButton(this);
    fUp->setArrowType(Qt::UpArrow);
    fUp->setObjectName(QStringLiteral("kInfoItemStepperUp"));
    fDown = new QToolButton(this);
    fDown->setArrowType(Qt::DownArrow);
    fDown->setObjectName(QStringLiteral("kInfoItemStepperDown"));
    for (QToolButton* arrow : {fUp, fDown}) {
        arrow->setFixedSize(16, 12);
        column->addWidget(arrow);
    }
    QObject::connect(fUp, &QToolButton::clicked, this, [this] {
        if (fOnPress) {
            fOnPress(+1);
        }
    });
    QObject::connect(fDown, &QToolButton::clicked, this, [this] {
        if (fOnPress) {
            fOnPress(-1);
        }
    });
}

InfoItem::InfoItem(const InfoItemControls& controls, QWidget* parent) : QWidget(parent)
{
    // The controls are made here; their layout is made when the row first gets its size or is
    // shown (layOutControls): a drop of thousands of paths makes thousands of rows at once, and each
    // is then laid out once, in its place.
    if (controls.image) {
        fImage = new QLabel(this);
        fImage->setFixedSize(20, 20);
    }
    if (controls.name) {
        fName = new InfoItemName(this);
    }
    if (controls.inputText) {
        fInputText = new QvTextField(this);
        QObject::connect(fInputText, &QLineEdit::textEdited, this, [this] {
            saveInputTextValue();
            if (InfoStack* owner = stack()) {
                (void)owner->notifyTextEdit(false); // a signal has no caller to answer
            }
        });
        QObject::connect(fInputText, &QLineEdit::editingFinished, this, [this] {
            if (InfoStack* owner = stack()) {
                (void)owner->notifyTextEdit(true); // a signal has no caller to answer
            }
        });
    }
    if (controls.stepper) {
        fIntStepperInputText = new QLineEdit(this);
        fIntStepperInputText->setFixedWidth(60);
        QObject::connect(fIntStepperInputText, &QLineEdit::textEdited, this, [this] {
            if (readIntStepperText() == kQvNoError) {
                (void)notifyStack(); // a signal has no caller to answer
            }
        });
        fIntStepper = new InfoItemStepper(this);
        // A press has no caller to answer.
        fIntStepper->setOnPress([this](int step) { (void)handleStepperPress(step); });
    }
    if (controls.choices) {
        fChoices = new QvPopUpButton(this);
        // A signal has no caller to answer.
        QObject::connect(fChoices, &QComboBox::activated, this, [this] { (void)handleChoiceChange(); });
        fChoicesArrow = new QToolButton(this);
        QObject::connect(fChoicesArrow, &QToolButton::clicked, this, [this] { handleArrowClick(); });
    }
    if (controls.fsDisplayPath) {
        fFSDisplayPath = new QLabel(this);
        fFSDisplayPath->setTextFormat(Qt::PlainText);
        fFSDisplayPath->setMinimumWidth(40);
        fFSDisplayPath->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    if (controls.tagText) {
        fTagTextField = new QvTagTextView(this);
    }
    if (controls.switchControl) {
        fSwitch = new QvSwitch(this);
        fSwitch->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        QObject::connect(fSwitch, &QAbstractButton::clicked, this, [this] { handleSwitchStateChange(); });
    }
    if (controls.button) {
        fButton = new InfoItemButton(this);
        // A signal has no caller to answer.
        QObject::connect(fButton, &QPushButton::clicked, this, [this] { (void)handleButtonPress(); });
    }
    if (controls.bottomLine) {
        fHorizontalBottomLine = new QFrame(this);
        fHorizontalBottomLine->setObjectName(QStringLiteral("fHorizontalBottomLine"));
        fHorizontalBottomLine->setFrameShape(QFrame::HLine);
        // One line in the grid colour (setColor), not the style's two-tone groove.
        fHorizontalBottomLine->setFrameShadow(QFrame::Plain);
        fHorizontalBottomLine->setFixedHeight(1);
    }
    initProperties();
}

void InfoItem::layOutControls()
{
    if (layout() != nullptr) {
        return;
    }
    // The controls of the row on one line, in this order, the path, text, choices and tags taking
    // the width left; the bottom line under them.
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(8, 0, 8, 0);
    rows->setSpacing(0);
    auto* line = new QHBoxLayout();
    line->setSpacing(8);
    rows->addLayout(line, 1);
    const std::pair<QWidget*, int> controls[] = {
        {fImage, 0},        {fName, 0},    {fInputText, 1},    {fIntStepperInputText, 0},
        {fIntStepper, 0},   {fChoices, 1}, {fChoicesArrow, 0}, {fFSDisplayPath, 1},
        {fTagTextField, 1}, {fSwitch, 0},  {fButton, 0},
    };
    for (const auto& [control, stretch] : controls) {
        if (control != nullptr) {
            line->addWidget(control, stretch);
        }
    }
    if (fHorizontalBottomLine != nullptr) {
        rows->addWidget(fHorizontalBottomLine);
    }
    rows->activate();
    // The stack's width follows what its rows need.
    if (InfoStack* owner = stack()) {
        owner->updateGeometry();
    }
}

void InfoItem::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOutControls();
}

void InfoItem::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    layOutControls();
}

void InfoItem::keyPressEvent(QKeyEvent* event)
{
    if (fInfoSetRef && fInfoSetRef->handleRowKey(this, *event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void InfoItem::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        QvPaintFocusMarkFor(painter, this, QRectF(rect()), 6);
    }
}

void InfoItem::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // A row reached by Tab in a list that scrolls shows whole.
    if (fInfoSetRef) {
        fInfoSetRef->ensureWidgetVisible(this, 0, 0);
    }
}

bool InfoItem::focusNextPrevChild(bool next)
{
    InfoSet* set = fInfoSetRef.data();
    // A row with stops of its own (a switch, a button) keeps the window's order through them.
    const QList<QWidget*> controls = findChildren<QWidget*>();
    const bool ownStops = std::any_of(controls.begin(), controls.end(), [this](QWidget* control) {
        return control->isVisibleTo(this) && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus) != 0;
    });
    if (!hasFocus() || ownStops || set == nullptr || !set->holdsRowsByKey() || !fUUID) {
        return QWidget::focusNextPrevChild(next);
    }
    const int tableRow = set->indexOfKey(fUUID->toString(QUuid::WithoutBraces).toUpper());
    const int neighbour = tableRow + (next ? 1 : -1);
    if (tableRow < 0 || neighbour < 0 || neighbour >= set->QvTableView::numberOfRows()) {
        return QWidget::focusNextPrevChild(next);
    }
    QWidget* row = set->makeRowView(neighbour);
    if (row == nullptr) {
        return QWidget::focusNextPrevChild(next);
    }
    // Scrolled into view first: a row out of view loses its widget at the next placing of the rows.
    set->ensureWidgetVisible(row, 0, 0);
    row->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

InfoItem::~InfoItem()
{
    if (fTagTextField != nullptr) {
        fTagTextField->setDelegate(nullptr);
    }
    // A field losing its focus while the row is taken down tells no one.
    if (fInputText != nullptr) {
        QObject::disconnect(fInputText, nullptr, this, nullptr);
    }
    // The volume pop-over is a window of its own (its owner is the row's window): it goes with the
    // row.
    delete fFSPopOver.data();
}

void InfoItem::setInfoSet(InfoSet* set)
{
    fInfoSetRef = set;
}

InfoStack* InfoItem::stack() const
{
    return fInfoSetRef ? fInfoSetRef->infoStack() : nullptr;
}

bool InfoItem::isInReadOnlySet() const
{
    return fInfoSetRef && fInfoSetRef->isReadOnly();
}

void InfoItem::setBottomLineVisible(bool visible)
{
    if (fHorizontalBottomLine != nullptr) {
        fHorizontalBottomLine->setVisible(visible);
    }
}

std::string InfoItem::localised(const std::string& key) const
{
    return QvStringGetLocalizeNSString(key.c_str());
}

QvError InfoItem::setToolTipFromDescription()
{
    // The bridge writes an empty "Description" for a payload without one: no tool tip then.
    const QvPlistValue description = fPayload.dictionary()->get("Description");
    if (!description.isString() || description.string()->empty()) {
        return kQvNoError;
    }
    const std::string text = localised(*description.string());
    if (text == *description.string()) {
        return kQvUntranslated;
    }
    setToolTip(QString::fromStdString(text));
    return kQvNoError;
}

QvError InfoItem::notifyStack()
{
    InfoStack* owner = stack();
    return owner != nullptr ? owner->notifyChanges() : kQvNoError;
}

// ---- Set-up, loading, enabling ----

QvError InfoItem::readPayload(const QvPlistValue& payload, PayloadFacts* facts)
{
    *facts = PayloadFacts();
    const QvPlistDictionary* entries = payload.dictionary();
    if (entries == nullptr) {
        return kQvNoPayload;
    }
    // Read in place: a form of thousands of rows is read at each change.
    const QvPlistValue* uuid = entries->find(kUUIDKey);
    const std::string* uuidText = uuid != nullptr ? uuid->string() : nullptr;
    const QUuid parsed =
        uuidText != nullptr ? QUuid::fromString(QUtf8StringView(uuidText->data(), uuidText->size())) : QUuid();
    if (parsed.isNull()) {
        return kQvFormUUIDMismatch;
    }
    facts->uuid = parsed;
    const QvPlistValue* key = entries->find("Key");
    if (key == nullptr || !key->isString()) {
        return kQvNoKey;
    }
    facts->key = key->string();
    QvError error = kQvNoError;
    facts->dataType = GetDataType(payload, &error);
    return facts->dataType ? kQvNoError : kQvNoDataType;
}

QvError InfoItem::setup()
{
    PayloadFacts facts;
    const QvError read = readPayload(fPayload, &facts);
    if (read == kQvNoPayload) {
        return read;
    }
    // The fields as far as the payload could be read; the first one missing ends the set-up.
    fUUID = facts.uuid;
    if (!fUUID) {
        return read;
    }
    if (facts.key == nullptr) {
        fRawName.reset();
        return read;
    }
    fRawName = *facts.key;
    fDataType = facts.dataType;
    if (!fDataType) {
        return read;
    }
    initProperties();
    setObjectName(QString::fromStdString(*fRawName));
    setAccessibleName(QString::fromStdString(*fRawName));
    return kQvNoError;
}

void InfoItem::initProperties()
{
    // Every load starts from here, so a reused row shows only its new kind.
    // A fresh row skips the resets that would change nothing (a drop makes thousands).
    if (fName != nullptr) {
        if (!fName->text().isEmpty()) {
            fName->clear();
        }
        fName->setObjectName(kInfoItemNameID);
    }
    if (fSwitch != nullptr) {
        fSwitch->setCheckable(true);
        fSwitch->setChecked(false);
        fSwitch->setEnabled(false);
        fSwitch->hide();
        fSwitch->setObjectName(kInfoItemSwitchID);
    }
    if (fChoices != nullptr) {
        fChoices->setEnabled(false);
        fChoices->hide();
        if (fChoices->count() > 0) {
            fChoices->clear();
        }
        fChoices->setObjectName(kInfoItemChoicesID);
    }
    if (fTagTextField != nullptr) {
        fTagTextField->hide();
        fTagTextField->setObjectName(kInfoItemTokenFieldID);
    }
    if (fInputText != nullptr) {
        fInputText->setEnabled(false);
        fInputText->hide();
        if (!fInputText->placeholderText().isEmpty()) {
            fInputText->setPlaceholderText(QString());
        }
        fInputText->setObjectName(kInfoItemInputTextID);
    }
    if (fImage != nullptr) {
        fImage->hide();
        fImage->setObjectName(kInfoItemImageID);
    }
    if (fIntStepper != nullptr) {
        fIntStepper->hide();
        fIntStepper->setObjectName(kInfoItemStepperID);
    }
    if (fIntStepperInputText != nullptr) {
        fIntStepperInputText->hide();
        if (!fIntStepperInputText->toolTip().isEmpty()) {
            fIntStepperInputText->setToolTip(QString());
        }
        fIntStepperInputText->setObjectName(kInfoItemStepperInputID);
    }
    if (fButton != nullptr) {
        fButton->hide();
        fButton->setObjectName(kInfoItemButtonID);
    }
    if (fChoicesArrow != nullptr) {
        fChoicesArrow->hide();
        fChoicesArrow->setObjectName(kInfoItemChoicesArrowID);
    }
    if (fFSDisplayPath != nullptr) {
        fFSDisplayPath->hide();
        if (!fFSDisplayPath->toolTip().isEmpty()) {
            fFSDisplayPath->setToolTip(QString());
        }
        fFSDisplayPath->setObjectName(kInfoItemFSDisplayPathID);
    }
    if (!toolTip().isEmpty()) {
        setToolTip(QString());
    }
    fTetheredID.reset();
    fAnnouncedVolume.reset();
    // A reloaded row makes the pop-over of what it shows now.
    delete fFSPopOver.data();
}

QvError InfoItem::load()
{
    QvError error = kQvBadDataType;
    // Colours first: the loaders then set what depends on the payload (a red path, the icon).
    (void)setColor(); // a colour not found leaves the last one
    switch (fDataType.value_or(0)) {
    case 2:
    case 3:
        error = loadTextValue();
        break;
    case 4:
        error = loadStepper();
        break;
    case 5:
        error = loadSwitch();
        break;
    case 6:
        error = loadChoices();
        break;
    case 9:
    case 14:
        error = loadFileSystemRepresentation();
        break;
    case 13:
        error = loadDescriptiveFileSystem();
        break;
    case 15:
        error = loadTagTextField();
        break;
    default:
        break;
    }
    (void)checkIfEnabled(); // the row keeps the state it has
    return error;
}

QvError InfoItem::checkIfEnabled()
{
    bool allowed = true;
    InfoStack* owner = stack();
    if (owner != nullptr && owner->stackDelegate() != nullptr && fInfoSetRef) {
        QvError error = kQvNoError;
        const std::optional<bool> answer =
            owner->stackDelegate()->canInfoItemBeEnabled(owner, fInfoSetRef.data(), this, &error);
        if (answer) {
            if (error != kQvNoError) {
                return error;
            }
            allowed = *answer;
        }
    }
    if (fName != nullptr && !fName->isHidden()) {
        const std::optional<QColor> colour =
            FormLook::colour(allowed ? FormLook::Colour::kInfoItemName : FormLook::Colour::kSystemGray);
        QPalette palette = fName->palette();
        if (colour) {
            palette.setColor(QPalette::WindowText, *colour);
        }
        fName->setPalette(palette);
    }
    const bool editable = allowed && !isInReadOnlySet();
    for (QWidget* control : std::initializer_list<QWidget*>{fSwitch, fChoices, fInputText, fIntStepper,
                                                            fIntStepperInputText, fChoicesArrow}) {
        if (control != nullptr) {
            control->setEnabled(!control->isHidden() && editable);
        }
    }
    // A switch with a folder follows the same rule, with its path and Browse button: a read-only
    // page never changes the folder of the next job.
    if (fDataType == 13u) {
        const bool on = fSwitch != nullptr && fSwitch->isChecked();
        if (fButton != nullptr) {
            fButton->setEnabled(editable && on);
        }
        if (fFSDisplayPath != nullptr) {
            fFSDisplayPath->setEnabled(editable && on);
        }
    }
    return kQvNoError;
}

QvError InfoItem::setColor()
{
    // Only the controls the row has are asked for: a path row has none of these.
    auto apply = [](QWidget* widget, std::optional<QvNamedAppearance> (*appearance)()) {
        if (widget == nullptr) {
            return;
        }
        if (const std::optional<QvNamedAppearance> named = appearance()) {
            named->applyTo(widget);
        }
    };
    apply(fInputText, &QvAppearance::infoItemInputText);
    apply(fIntStepperInputText, &QvAppearance::intStepperAppearance);
    apply(fIntStepper, &QvAppearance::intStepperAppearance);
    apply(fButton, &QvAppearance::buttonAppearance);
    apply(fSwitch, &QvAppearance::switchAppearance);
    auto paint = [](QWidget* widget, QPalette::ColorRole role, FormLook::Colour name) {
        if (widget == nullptr) {
            return;
        }
        QPalette palette = widget->palette();
        const std::optional<QColor> colour = FormLook::colour(name);
        if (colour && palette.isBrushSet(QPalette::Active, role) && palette.color(role) == *colour) {
            return; // already painted so (a reloaded row)
        }
        if (colour) {
            palette.setColor(role, *colour);
        }
        widget->setPalette(palette);
    };
    paint(fInputText, QPalette::Text, FormLook::Colour::kInfoItemInputText);
    paint(fInputText, QPalette::Base, FormLook::Colour::kInfoStackColor);
    paint(fIntStepperInputText, QPalette::Text, FormLook::Colour::kIntStepperText);
    if (fFSDisplayPath != nullptr && fDataType != 14u) {
        paint(fFSDisplayPath, QPalette::WindowText, FormLook::Colour::kDescriptiveFileSystem);
    }
    paint(fHorizontalBottomLine, QPalette::WindowText, FormLook::Colour::kGrid);
    if (fTagTextField != nullptr) {
        fTagTextField->setColor();
    }
    if (fImage != nullptr && !fImage->isHidden()) {
        (void)loadFileSystemImage();
    }
    return kQvNoError;
}

QvError InfoItem::setName()
{
    QvError error = kQvNoError;
    const std::optional<QFont> face = FormLook::font("Helvetica", 13.8, &error);
    if (!face) {
        return kQvFormNoFont;
    }
    if (fName == nullptr) {
        return kQvNoView;
    }
    fName->setFont(*face);
    // A name without a translation stays empty: the raw key means nothing to the user.
    QString name;
    if (fRawName) {
        const std::string text = localised(*fRawName);
        if (text != *fRawName) {
            name = QString::fromStdString(text);
        }
    }
    fName->setText(name);
    fName->show();
    return kQvNoError;
}

void InfoItem::setState(bool on)
{
    if (fSwitch != nullptr) {
        fSwitch->setChecked(on);
    }
    if (fDataType == 13u) {
        const bool editable = !isInReadOnlySet();
        if (fButton != nullptr) {
            fButton->setEnabled(on && editable);
        }
        if (fFSDisplayPath != nullptr) {
            fFSDisplayPath->setEnabled(on && editable);
        }
    }
}

void InfoItem::updatePayloadWithCurrentSwitchState()
{
    if (QvPlistDictionary* payload = fPayload.dictionary()) {
        payload->set("Data", QvPlistValue::MakeBoolean(fSwitch != nullptr && fSwitch->isChecked()));
    }
}

void InfoItem::handleSwitchStateChange()
{
    setState(fSwitch != nullptr && fSwitch->isChecked());
    updatePayloadWithCurrentSwitchState();
    InfoStack* owner = stack();
    if (owner == nullptr || owner->stackDelegate() == nullptr) {
        return;
    }
    if (fDataType == 13u && fFSDisplayPath != nullptr && fFSDisplayPath->text().isEmpty()) {
        return; // no folder chosen yet
    }
    (void)owner->notifyChanges(); // the payload holds the change already
}
