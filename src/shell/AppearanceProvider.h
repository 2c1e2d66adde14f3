#pragma once
// The program's one source of the light or dark appearance. Its name is "Aqua" or "DarkAqua",
// taken from the application palette's window colour (lightness below 128 is dark) when the
// provider is made and whenever the application palette changes; MAVREL_APPEARANCE ("light",
// "dark", or one of "Aqua", "DarkAqua", "VibrantLight", "VibrantDark") or forceAppearance (tests)
// fixes it instead. The program sets only per-widget palettes, never the application's, so the
// palette it reads is the desktop's.
//
// A change emits appearanceChanged once and bumps changeCount, which colour pairs compare to know
// that they must decide again. The name may be read from any thread; the provider itself lives on
// the main thread.

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>

class QvAppearanceProvider : public QObject
{
    Q_OBJECT
public:
    enum class Appearance : int
    {
        kAqua,
        kDarkAqua,
        kVibrantLight,
        kVibrantDark
    };

    // The provider of the running application, made on first use (needs the application object).
    static QvAppearanceProvider& shared();

    // "Aqua", "DarkAqua", "VibrantLight" or "VibrantDark".
    QString name() const;
    Appearance appearance() const { return static_cast<Appearance>(fAppearance.load()); }
    // The name is DarkAqua.
    bool isDarkAqua() const { return appearance() == Appearance::kDarkAqua; }
    // The nearer of Aqua and DarkAqua is DarkAqua (VibrantDark counts as dark).
    bool matchesDark() const;
    // Bumped on every change.
    uint64_t changeCount() const { return fChangeCount.load(); }

    // Fixes the appearance (tests); nullopt goes back to the environment or the palette.
    void forceAppearance(std::optional<Appearance> appearance);

    // The appearance a name or MAVREL_APPEARANCE value stands for; nullopt when it is none of them.
    static std::optional<Appearance> parseName(const QString& text);
    static QString nameOf(Appearance appearance);

signals:
    void appearanceChanged(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QvAppearanceProvider();
    Appearance decide() const;
    void update();

    std::atomic<int> fAppearance{0};
    std::atomic<uint64_t> fChangeCount{0};
    std::optional<Appearance> fForced;
};

// The name of the application's effective appearance ("Aqua" before the application exists).
QString QvCurrentAppearanceName();
