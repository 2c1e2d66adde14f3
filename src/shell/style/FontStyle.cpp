// The program's fonts by the names the pages use, and their sizes.

#include "shell/style/FontStyle.h"

#include "foundation/QvLocalisation.h"

#include <QFontDatabase>
#include <QStringList>

#include <algorithm>

namespace {

// Holds the table that FontStyle::ScopedTable puts in place for a scope. While it is empty,
// named() uses defaultTable().
std::optional<std::map<QString, QvFontFace>>& ReplacedTable()
{
    static std::optional<std::map<QString, QvFontFace>> table;
    return table;
}

// Sends every fixed design name through named(), so the page fonts share one lookup and one error
// report.
std::optional<QFont> Sized(const char* name, double points, QvError* error)
{
    return FontStyle::named(QLatin1String(name), points, error);
}

} // namespace

std::map<QString, QvFontFace> FontStyle::defaultTable()
{
    const QString sans = QStringLiteral("DejaVu Sans");
    return {
        {QStringLiteral("Helvetica"), {sans, QStringLiteral("Book")}},
        {QStringLiteral("Helvetica-Bold"), {sans, QStringLiteral("Bold")}},
        {QStringLiteral("HelveticaNeue"), {sans, QStringLiteral("Book")}},
        {QStringLiteral("HelveticaNeue-Bold"), {sans, QStringLiteral("Bold")}},
        {QStringLiteral("HelveticaNeue-Thin"), {sans, QStringLiteral("ExtraLight")}},
    };
}

std::optional<QFont> FontStyle::named(const QString& name, double points, QvError* error)
{
    // The table is copied at each call. A ScopedTable therefore takes effect at the next call, and
    // the copy stays the same for the rest of this call.
    const std::map<QString, QvFontFace> table = ReplacedTable() ? *ReplacedTable() : defaultTable();
    const auto face = table.find(name);
    // All four checks must pass. The name must be in the table, the size must be above zero, the
    // family must be installed and that family must have the style. Otherwise the result is none
    // and *error is 2078. A null error pointer is allowed on both paths.
    const bool known = face != table.end() && points > 0 && QFontDatabase::families().contains(face->second.family) &&
                       QFontDatabase::styles(face->second.family).contains(face->second.style);
    if (!known) {
        if (error != nullptr)
            *error = 2078;
        return std::nullopt;
    }
    // The 12 given here is replaced by the pixel size set on the next line. qRound with a floor of
    // 1 gives 18.5 → 19 px and 0.3 → 1 px.
    QFont font = QFontDatabase::font(face->second.family, face->second.style, 12);
    font.setPixelSize(std::max(1, qRound(points)));
    if (error != nullptr)
        *error = 0;
    return font;
}

std::string FontStyle::currentLanguage()
{
    return QvLocalisationTable::languageFromEnvironment();
}

double FontStyle::jobListTitleSize()
{
    // Spanish gives 18.5, which becomes 19 pixels in named(). Every other language gives 20.
    return currentLanguage() == "es" ? 18.5 : 20.0;
}

double FontStyle::presetListTitleSize()
{
    return currentLanguage() == "de" ? 13.0 : 14.0;
}

double FontStyle::headerTitleStringSize()
{
    const std::string language = currentLanguage();
    // Spanish and French get 12, Japanese gets 13, and every other language gets 14.
    return language == "es" || language == "fr" ? 12.0 : language == "ja" ? 13.0 : 14.0;
}

double FontStyle::archiveBoxDisplayStatusCodeStringSize()
{
    const std::string language = currentLanguage();
    // German 11.2 becomes 11 px. Spanish 12.95 rounds to 13 px, the same pixel size as the other
    // languages, so the difference only shows in the exact ...Size value.
    return language == "de" ? 11.2 : language == "es" ? 12.95 : 13.0;
}

double FontStyle::splashWindowTitleSize()
{
    return 42.0;
}

std::optional<QFont> FontStyle::jobListTitle(QvError* error)
{
    return Sized("Helvetica-Bold", jobListTitleSize(), error);
}

std::optional<QFont> FontStyle::presetListTitle(QvError* error)
{
    return Sized("Helvetica-Bold", presetListTitleSize(), error);
}

std::optional<QFont> FontStyle::headerTitleString(QvError* error)
{
    return Sized("Helvetica", headerTitleStringSize(), error);
}

std::optional<QFont> FontStyle::archiveBoxDisplayStatusCodeString(QvError* error)
{
    return Sized("Helvetica", archiveBoxDisplayStatusCodeStringSize(), error);
}

std::optional<QFont> FontStyle::splashWindowTitle(QvError* error)
{
    return Sized("HelveticaNeue-Thin", splashWindowTitleSize(), error);
}

// Saves the override that was current, which may itself come from an outer ScopedTable, before
// replacing it. Nested scopes restore correctly only if they end in reverse order.
FontStyle::ScopedTable::ScopedTable(std::map<QString, QvFontFace> table) : fPrevious(ReplacedTable())
{
    ReplacedTable() = std::move(table);
}

FontStyle::ScopedTable::~ScopedTable()
{
    ReplacedTable() = fPrevious;
}
