// The program's source of the light or dark appearance and its changes.

#include "shell/AppearanceProvider.h"

#include "shell/core/FrontEndUtilities.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>

#include <cstdlib>

QvAppearanceProvider& QvAppearanceProvider::shared()
{
    // Made on the main thread by the first caller after the application object exists, and kept
    // for the process: it watches the application object.
    static QvAppearanceProvider* provider = new QvAppearanceProvider;
    return *provider;
}

// Decides and publishes the first name without emitting appearanceChanged or bumping changeCount.
// Without an application object no filter is installed, so later palette changes are never seen.
QvAppearanceProvider::QvAppearanceProvider()
{
    // Stored as an int in an atomic so other threads can read appearance() while the main thread
    // updates it.
    fAppearance = static_cast<int>(decide());
    QvSetApplicationAppearanceName(nameOf(appearance()).toStdString());
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

std::optional<QvAppearanceProvider::Appearance> QvAppearanceProvider::parseName(const QString& text)
{
    // Only "light" and "dark" ignore case; the full names must match exactly. Example: "DARK"
    // gives kDarkAqua, but "darkaqua" gives nullopt.
    if (text.compare(QLatin1String("light"), Qt::CaseInsensitive) == 0 || text == QLatin1String("Aqua"))
        return Appearance::kAqua;
    if (text.compare(QLatin1String("dark"), Qt::CaseInsensitive) == 0 || text == QLatin1String("DarkAqua"))
        return Appearance::kDarkAqua;
    if (text == QLatin1String("VibrantLight"))
        return Appearance::kVibrantLight;
    if (text == QLatin1String("VibrantDark"))
        return Appearance::kVibrantDark;
    return std::nullopt;
}

QString QvAppearanceProvider::nameOf(Appearance appearance)
{
    switch (appearance) {
    case Appearance::kDarkAqua:
        return QStringLiteral("DarkAqua");
    case Appearance::kVibrantLight:
        return QStringLiteral("VibrantLight");
    case Appearance::kVibrantDark:
        return QStringLiteral("VibrantDark");
    case Appearance::kAqua:
        break;
    }
    // Reached by kAqua and by any value outside the four enumerators.
    return QStringLiteral("Aqua");
}

QString QvAppearanceProvider::name() const
{
    return nameOf(appearance());
}

bool QvAppearanceProvider::matchesDark() const
{
    const Appearance current = appearance();
    // VibrantLight counts as light here.
    return current == Appearance::kDarkAqua || current == Appearance::kVibrantDark;
}

QvAppearanceProvider::Appearance QvAppearanceProvider::decide() const
{
    // Precedence: the forced value, then a parsable MAVREL_APPEARANCE, then the palette, then
    // Aqua. A set but unparsable variable falls through to the palette.
    if (fForced)
        return *fForced;
    if (const char* value = std::getenv("MAVREL_APPEARANCE"); value != nullptr && *value != '\0')
        if (const auto parsed = parseName(QString::fromUtf8(value)))
            return *parsed;
    // A QCoreApplication that is not a QApplication has no GUI palette, so it gives Aqua.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        const QColor window = QApplication::palette().color(QPalette::Window);
        // Lightness runs 0 to 255; a window colour of lightness 127 gives DarkAqua, 128 gives
        // Aqua.
        return window.lightness() < 128 ? Appearance::kDarkAqua : Appearance::kAqua;
    }
    return Appearance::kAqua;
}

void QvAppearanceProvider::update()
{
    const Appearance next = decide();
    // An unchanged result neither emits nor bumps the count, so repeated palette events that keep
    // the same choice stay silent.
    if (static_cast<int>(next) == fAppearance.load())
        return;
    // State, published name and count are all updated before the signal, so slots see the new
    // values.
    fAppearance = static_cast<int>(next);
    QvSetApplicationAppearanceName(nameOf(next).toStdString());
    ++fChangeCount;
    emit appearanceChanged(nameOf(next));
}

void QvAppearanceProvider::forceAppearance(std::optional<Appearance> appearance)
{
    fForced = appearance;
    update();
}

bool QvAppearanceProvider::eventFilter(QObject* watched, QEvent* event)
{
    // Only the application object's palette change triggers a decision; the base result is
    // returned so the event is not consumed.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        update();
    return QObject::eventFilter(watched, event);
}

QString QvCurrentAppearanceName()
{
    // Avoids creating the provider before the application exists, since its constructor needs it
    // to install the event filter.
    if (QCoreApplication::instance() == nullptr)
        return QStringLiteral("Aqua");
    return QvAppearanceProvider::shared().name();
}
