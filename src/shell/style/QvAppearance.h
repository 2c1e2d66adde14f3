#pragma once
// The appearance each kind of control is drawn with. An appearance is one of the four names
// ("Aqua", "DarkAqua", "VibrantLight", "VibrantDark") with the widget palette it stands for; a
// control takes it with applyTo. Each getter decides at every call from the application's
// appearance. Main thread.

#include <QPalette>
#include <QString>

#include <optional>

class QWidget;

class QvNamedAppearance
{
public:
    // None for a name that is none of the four (2092 for the callers that report it).
    static std::optional<QvNamedAppearance> named(const QString& name);

    const QString& name() const { return fName; }
    // DarkAqua and VibrantDark draw light on dark.
    bool isDark() const;
    QPalette palette() const;
    // Sets the palette on the widget (its children inherit it).
    void applyTo(QWidget* widget) const;

    bool operator==(const QvNamedAppearance& other) const { return fName == other.fName; }

private:
    explicit QvNamedAppearance(QString name) : fName(std::move(name)) {}
    QString fName;
};

class QvAppearance
{
public:
    // dark: DarkAqua; light: Aqua
    static std::optional<QvNamedAppearance> buttonAppearance();
    static std::optional<QvNamedAppearance> intStepperAppearance();
    static std::optional<QvNamedAppearance> infoItemInputText();

    // dark: VibrantDark; light: VibrantLight
    static std::optional<QvNamedAppearance> switchAppearance();
    static std::optional<QvNamedAppearance> logContent();
    static std::optional<QvNamedAppearance> aboutWindow();
    static std::optional<QvNamedAppearance> tagTextFieldText();
    static std::optional<QvNamedAppearance> updateAvailableAppearance();
    static std::optional<QvNamedAppearance> scroller();

    // DarkAqua: Aqua; VibrantLight: DarkAqua; any other: Aqua
    static std::optional<QvNamedAppearance> dialogWindowAppearance();
    // dark: DarkAqua; light: VibrantLight
    static std::optional<QvNamedAppearance> sidebarTitleAppearance();
    // DarkAqua: VibrantLight; VibrantLight: VibrantDark; any other: VibrantLight
    static std::optional<QvNamedAppearance> progressAppearance();
    // dark: VibrantDark; light: VibrantLight
    static std::optional<QvNamedAppearance> progressHoverAppearance();
};
