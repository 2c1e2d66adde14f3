// The keyboard focus ring of the standard controls.

#include "shell/style/QvFocusRingStyle.h"

#include "shell/style/QvContrast.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QStyleOption>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>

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

// The colours just inside where the ring goes, from a picture of the control drawn without the
// focus on its surface: what the ring is seen against besides the surface (a button's shaded face,
// a default button's tinted one, a field's base). The rounded corners are left out.
std::vector<QColor> InsideTheRing(const QPainter* painter, const QRect& rect, const QColor& surface,
                                  const std::function<void(QPainter*)>& draw)
{
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
    QImage picture((QSizeF(rect.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return {};
    picture.setDevicePixelRatio(ratio);
    picture.fill(surface);
    {
        QPainter scratch(&picture);
        scratch.translate(-rect.topLeft());
        draw(&scratch);
    }
    const int inset = int(std::ceil(kRingWidth * ratio));
    const int corner = int(std::ceil((kRingRadius + kRingWidth) * ratio));
    const int width = picture.width();
    const int height = picture.height();
    std::vector<QColor> colours;
    const auto take = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            colours.emplace_back(picture.pixel(x, y));
    };
    for (int x = corner; x < width - corner; ++x) {
        take(x, inset);
        take(x, height - 1 - inset);
    }
    for (int y = corner; y < height - corner; ++y) {
        take(inset, y);
        take(width - 1 - inset, y);
    }
    return colours;
}

// Draws the control without the focus, then the ring in the colour that stands out of the surface
// and of the control as drawn.
void DrawWithRing(QPainter* painter, const QRect& rect, const QWidget* widget,
                  const std::function<void(QPainter*)>& draw)
{
    draw(painter);
    const QColor surface = QvSurfaceColourBehind(widget);
    PaintRing(painter, rect, QvFocusRingColour(surface, InsideTheRing(painter, rect, surface, draw)));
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

QColor QvFocusRingColour(const QColor& surface, const std::vector<QColor>& inside)
{
    static const std::array<QColor, 5> kCandidates = {QColor(10, 132, 255), QColor(0, 84, 180), QColor(120, 190, 255),
                                                      QColor(Qt::black), QColor(Qt::white)};
    QColor best = kCandidates.front();
    double bestLeast = -1;
    std::vector<double> contrasts;
    for (const QColor& candidate : kCandidates) {
        contrasts.clear();
        for (const QColor& colour : inside)
            contrasts.push_back(QvContrastRatio(candidate, colour));
        // A glyph's stroke crossing the ring's inside does not count: one in twenty is let go.
        double least = QvContrastRatio(candidate, surface);
        if (!contrasts.empty()) {
            const auto counted = contrasts.begin() + std::ptrdiff_t(contrasts.size() / 20);
            std::nth_element(contrasts.begin(), counted, contrasts.end());
            least = std::min(least, *counted);
        }
        if (least >= kLeastContrast)
            return candidate;
        if (least > bestLeast) {
            bestLeast = least;
            best = candidate;
        }
    }
    return best;
}

QColor QvFocusRingColour(const QColor& surface, const QColor& face)
{
    return QvFocusRingColour(surface, std::vector<QColor>{face});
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
    DrawWithRing(painter, option->rect, widget,
                 [&](QPainter* on) { QProxyStyle::drawControl(element, &drawn, on, widget); });
}

void QvFocusRingStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                          const QWidget* widget) const
{
    if (!Focused(option, widget)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const auto drawWithoutFocus = [&](const auto& original) {
        const auto drawn = WithoutFocus(original);
        DrawWithRing(painter, option->rect, widget,
                     [&](QPainter* on) { QProxyStyle::drawComplexControl(control, &drawn, on, widget); });
    };
    if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option); control == CC_ToolButton && tool)
        drawWithoutFocus(*tool);
    else if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
             control == CC_ComboBox && combo)
        drawWithoutFocus(*combo);
    else if (const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option); control == CC_SpinBox && spin)
        drawWithoutFocus(*spin);
    else if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option); control == CC_Slider && slider)
        drawWithoutFocus(*slider);
    else
        QProxyStyle::drawComplexControl(control, option, painter, widget);
}
