// The named appearances with their palettes, and the appearance of each kind of control.

#include "shell/style/QvAppearance.h"

#include "shell/AppearanceProvider.h"
#include "shell/style/ColorPalette.h"

#include <QWidget>

namespace {

// QvStyleIsDark is true only for DarkAqua, so under VibrantDark the light name is chosen. The
// result is none only if named() rejects that name.
std::optional<QvNamedAppearance> DarkOrLight(const char* dark, const char* light)
{
    return QvNamedAppearance::named(QLatin1String(QvStyleIsDark() ? dark : light));
}

QPalette LightPalette()
{
    // Roles that are not set keep the colours of a default-constructed QPalette.
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(236, 236, 236));
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(245, 245, 245));
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::PlaceholderText, QColor(117, 117, 117));
    palette.setColor(QPalette::Button, QColor(246, 246, 246));
    palette.setColor(QPalette::ButtonText, Qt::black);
    // This is the same blue as ColorPalette::kHeaderBlue.
    palette.setColor(QPalette::Highlight, QColor(35, 94, 163));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(255, 255, 220));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    palette.setColor(QPalette::Light, Qt::white);
    palette.setColor(QPalette::Mid, QColor(190, 190, 190));
    palette.setColor(QPalette::Dark, QColor(160, 160, 160));
    // setColor without a colour group sets every group. This loop therefore runs last and
    // overrides only the Disabled group for the three text roles.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(150, 150, 150));
    return palette;
}

QPalette DarkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(40, 40, 41));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(30, 30, 31));
    palette.setColor(QPalette::AlternateBase, QColor(45, 45, 46));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(140, 140, 140));
    palette.setColor(QPalette::Button, QColor(60, 60, 62));
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(64, 128, 204));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(50, 50, 52));
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::Light, QColor(80, 80, 82));
    palette.setColor(QPalette::Mid, QColor(50, 50, 52));
    palette.setColor(QPalette::Dark, QColor(20, 20, 21));
    // Same order as the light palette: every group is set first, then disabled text is greyed.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(110, 110, 110));
    return palette;
}

} // namespace

std::optional<QvNamedAppearance> QvNamedAppearance::named(const QString& name)
{
    // parseName must accept the name, and "light" and "dark" are also refused in any letter case.
    // Only the remaining names become appearances, each kept exactly as given.
    if (!QvAppearanceProvider::parseName(name) || name.compare(QLatin1String("light"), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("dark"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return QvNamedAppearance(name);
}

bool QvNamedAppearance::isDark() const
{
    // Exact, case-sensitive comparison. Only these two names give the dark palette.
    return fName == QLatin1String("DarkAqua") || fName == QLatin1String("VibrantDark");
}

QPalette QvNamedAppearance::palette() const
{
    // Built once each, on the main thread.
    static const QPalette light = LightPalette();
    static const QPalette dark = DarkPalette();
    return isDark() ? dark : light;
}

void QvNamedAppearance::applyTo(QWidget* widget) const
{
    // A null widget is ignored.
    if (widget != nullptr)
        widget->setPalette(palette());
}

std::optional<QvNamedAppearance> QvAppearance::buttonAppearance()
{
    return DarkOrLight("DarkAqua", "Aqua");
}
std::optional<QvNamedAppearance> QvAppearance::intStepperAppearance()
{
    return DarkOrLight("DarkAqua", "Aqua");
}
std::optional<QvNamedAppearance> QvAppearance::infoItemInputText()
{
    return DarkOrLight("DarkAqua", "Aqua");
}

std::optional<QvNamedAppearance> QvAppearance::switchAppearance()
{
    return DarkOrLight("VibrantDark", "VibrantLight");
}
std::optional<QvNamedAppearance> QvAppearance::logContent()
{
    return DarkOrLight("VibrantDark", "VibrantLight");
}
std::optional<QvNamedAppearance> QvAppearance::aboutWindow()
{
    return DarkOrLight("VibrantDark", "VibrantLight");
}
std::optional<QvNamedAppearance> QvAppearance::tagTextFieldText()
{
    return DarkOrLight("VibrantDark", "VibrantLight");
}
std::optional<QvNamedAppearance> QvAppearance::updateAvailableAppearance()
{
    return DarkOrLight("VibrantDark", "VibrantLight");
}
std::optional<QvNamedAppearance> QvAppearance::scroller()
{
    return DarkOrLight("VibrantDark", "VibrantLight");
}

std::optional<QvNamedAppearance> QvAppearance::dialogWindowAppearance()
{
    // Reads the current name itself instead of QvStyleIsDark. Only VibrantLight gives DarkAqua;
    // DarkAqua, Aqua and VibrantDark all give Aqua.
    const QString current = QvCurrentAppearanceName();
    return QvNamedAppearance::named(QLatin1String(current == QLatin1String("VibrantLight") ? "DarkAqua" : "Aqua"));
}

std::optional<QvNamedAppearance> QvAppearance::sidebarTitleAppearance()
{
    // In the light case this gives VibrantLight rather than Aqua, unlike the button getters.
    return DarkOrLight("DarkAqua", "VibrantLight");
}

std::optional<QvNamedAppearance> QvAppearance::progressAppearance()
{
    // Only VibrantLight gives VibrantDark; every other name gives VibrantLight. Under DarkAqua
    // this is VibrantLight while progressHoverAppearance gives VibrantDark. Under VibrantLight the
    // two are swapped. Under Aqua and VibrantDark both give VibrantLight.
    const QString current = QvCurrentAppearanceName();
    return QvNamedAppearance::named(
        QLatin1String(current == QLatin1String("VibrantLight") ? "VibrantDark" : "VibrantLight"));
}

std::optional<QvNamedAppearance> QvAppearance::progressHoverAppearance()
{
    return DarkOrLight("VibrantDark", "VibrantLight");
}
