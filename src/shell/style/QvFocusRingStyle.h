#pragma once
// The keyboard focus of the standard controls (push, tool, check and radio buttons, combo and spin
// boxes, sliders): a 2-px ring along the control's edge in place of the style's thin frame, in a
// colour standing out at least 3:1 from what surrounds it (the surface the control sits on, and the
// control as drawn just inside the ring: a button's shaded face, a default button's tinted one), in
// the light and the dark appearance alike. The accent where it stands out; else a darker or lighter
// accent, else black or white. A focused button thereby never looks like the default one, whose
// frame the style draws. Installed over the application's style.
//
// The surface a control sits on is the nearest colour a widget around it painted under
// kQvSurfaceColourProperty, else its window's palette. Main thread.

#include <QColor>
#include <QProxyStyle>

#include <vector>

class QWidget;

inline constexpr const char* kQvSurfaceColourProperty = "qvSurfaceColour";

class QvFocusRingStyle : public QProxyStyle
{
public:
    QvFocusRingStyle();

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

// The colour the widget sits on (see above).
QColor QvSurfaceColourBehind(const QWidget* widget);

// The ring's colour against the surface and the colours just inside the ring: the first of the
// accent, a darker and a lighter accent, black and white that stands 3:1 out of the surface and of
// nearly all (nineteen in twenty) of those inside; else the one whose least such contrast is the
// highest.
QColor QvFocusRingColour(const QColor& surface, const std::vector<QColor>& inside);
QColor QvFocusRingColour(const QColor& surface, const QColor& face);
