// The keyboard focus ring of the standard controls.

#include "shell/style/QvFocusRingStyle.h"

#include "shell/style/QvContrast.h"

#include <QPainter>
#include <QStyleOption>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <array>

namespace {

constexpr double kRingWidth = 2.0;
constexpr double kRingRadius = 4.0;
// The least contrast asked of the parts of a control a user has to see.
constexpr double kLeastContrast = 3.0;

void PaintRing(QPainter* painter, const QRect& rect, const QColor& colour)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(colour, kRingWidth));
    painter->setBrush(Qt::NoBrush);
    const double half = kRingWidth / 2;
    painter->drawRoundedRect(QRectF(rect).adjusted(half, half, -half, -half), kRingRadius, kRingRadius);
    painter->restore();
}

// The option without the focus, for the style under this one to draw the control.
template <class Option>
Option WithoutFocus(const Option& option)
{
    Option copy(option);
    copy.state &= ~QStyle::State_HasFocus;
    return copy;
}

bool Focused(const QStyleOption* option, const QWidget* widget)
{
    return widget != nullptr && option != nullptr && (option->state & QStyle::State_HasFocus) &&
           (option->state & QStyle::State_Enabled);
}

} // namespace

QColor QvSurfaceColourBehind(const QWidget* widget)
{
    if (widget == nullptr)
        return Qt::white;
    for (const QWidget* around = widget->parentWidget(); around != nullptr; around = around->parentWidget()) {
        if (const QVariant painted = around->property(kQvSurfaceColourProperty); painted.canConvert<QColor>()) {
            const QColor colour = painted.value<QColor>();
            if (colour.isValid() && colour.alpha() > 0)
                return colour;
        }
        // A panel that paints itself from its palette's window colour (a form section).
        if (around->palette().isBrushSet(QPalette::Active, QPalette::Window) &&
            (around->autoFillBackground() || around->isWindow()))
            return around->palette().color(QPalette::Window);
        if (around->isWindow())
            break;
    }
    return widget->palette().color(QPalette::Window);
}

QColor QvFocusRingColour(const QColor& surface, const QColor& face)
{
    static const std::array<QColor, 5> kCandidates = {QColor(10, 132, 255), QColor(0, 84, 180), QColor(120, 190, 255),
                                                      QColor(Qt::black), QColor(Qt::white)};
    QColor best = kCandidates.front();
    double bestLeast = 0;
    for (const QColor& candidate : kCandidates) {
        const double least = std::min(QvContrastRatio(candidate, surface), QvContrastRatio(candidate, face));
        if (least >= kLeastContrast)
            return candidate;
        if (least > bestLeast) {
            bestLeast = least;
            best = candidate;
        }
    }
    return best;
}

QvFocusRingStyle::QvFocusRingStyle() = default;

void QvFocusRingStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const
{
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    const bool ours = element == CE_PushButton || element == CE_CheckBox || element == CE_RadioButton;
    if (!ours || button == nullptr || !Focused(option, widget)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const QStyleOptionButton drawn = WithoutFocus(*button);
    QProxyStyle::drawControl(element, &drawn, painter, widget);
    const QColor surface = QvSurfaceColourBehind(widget);
    // A push button's face is its own; a check box or a radio button sits on the surface.
    const bool flat = element != CE_PushButton || (button->features & QStyleOptionButton::Flat);
    const QColor face = flat ? surface : option->palette.color(QPalette::Button);
    PaintRing(painter, option->rect, QvFocusRingColour(surface, face));
}

void QvFocusRingStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                          const QWidget* widget) const
{
    if (!Focused(option, widget)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QColor surface = QvSurfaceColourBehind(widget);
    QColor face = surface;
    if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option); control == CC_ToolButton && tool) {
        const auto drawn = WithoutFocus(*tool);
        QProxyStyle::drawComplexControl(control, &drawn, painter, widget);
        // A raised tool button shows its face only under the pointer.
        if (!(option->state & State_AutoRaise))
            face = option->palette.color(QPalette::Button);
    } else if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
               control == CC_ComboBox && combo) {
        const auto drawn = WithoutFocus(*combo);
        QProxyStyle::drawComplexControl(control, &drawn, painter, widget);
        face = option->palette.color(combo->editable ? QPalette::Base : QPalette::Button);
    } else if (const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
               control == CC_SpinBox && spin) {
        const auto drawn = WithoutFocus(*spin);
        QProxyStyle::drawComplexControl(control, &drawn, painter, widget);
        face = option->palette.color(QPalette::Base);
    } else if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
               control == CC_Slider && slider) {
        const auto drawn = WithoutFocus(*slider);
        QProxyStyle::drawComplexControl(control, &drawn, painter, widget);
    } else {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    PaintRing(painter, option->rect, QvFocusRingColour(surface, face));
}
