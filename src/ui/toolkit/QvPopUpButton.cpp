// A pop-up of choices headed by an item that cannot be chosen.

#include "ui/toolkit/QvPopUpButton.h"

#include "shell/AppearanceProvider.h"
#include "shell/style/ColorPalette.h"

#include <QEvent>
#include <QStandardItemModel>
#include <QStylePainter>

QvPopUpButton::QvPopUpButton(QWidget* parent) : QComboBox(parent), fTitleColor(QvColor::make(Qt::black))
{
    // The title colour is re-read on every appearance change; the connection ends with this
    // button.
    connect(&QvAppearanceProvider::shared(), &QvAppearanceProvider::appearanceChanged, this, [this] { setColor(); });
    setColor();
}

void QvPopUpButton::setHeading(const QString& heading)
{
    // An empty box gets the heading as a new item 0; otherwise item 0's text is overwritten,
    // whatever that item was.
    if (count() == 0)
        addItem(heading);
    else
        setItemText(0, heading);
    // The heading can be made unchoosable only when the model is a QStandardItemModel, the combo
    // box's default. With any other model it stays choosable.
    if (auto* items = qobject_cast<QStandardItemModel*>(model()))
        if (QStandardItem* item = items->item(0))
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
}

void QvPopUpButton::setColor()
{
    // Runs at construction, on each enabled-state change and on appearance changes, so the colour
    // follows the current state.
    fTitleColor = isEnabled() ? ColorPalette::popUpButtonCellTitleColorEnabled() : ColorPalette::systemGray();
    update();
}

void QvPopUpButton::changeEvent(QEvent* event)
{
    // The base class handles the event first, then the colour is updated for the new enabled
    // state.
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        setColor();
}

void QvPopUpButton::paintEvent(QPaintEvent* /*event*/)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Removing the arrow sub-control draws the box without its drop-down arrow.
    option.subControls &= ~QStyle::SC_ComboBoxArrow;
    // Without a colour the title keeps the style's own.
    if (fTitleColor && fTitleColor->nsColor)
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            // All three groups get the colour, so the style's disabled palette never replaces it;
            // the grey comes from setColor.
            option.palette.setColor(group, QPalette::ButtonText, *fTitleColor->nsColor);
            option.palette.setColor(group, QPalette::Text, *fTitleColor->nsColor);
        }
    // The box is drawn first and the label on top of it.
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // The focus ring is the style's (QvFocusRingStyle), as for every standard control.
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
