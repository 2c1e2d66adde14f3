#pragma once
// The program's fonts. Texts name fonts by the names the program's pages use ("Helvetica",
// "Helvetica-Bold", "HelveticaNeue", "HelveticaNeue-Bold", "HelveticaNeue-Thin"); a table maps each
// to a face that a Debian desktop has (DejaVu Sans, its ExtraLight face from fonts-dejavu-extra).
// A name the table lacks, or a face the machine lacks, gives no font and 2078. Sizes of some texts
// depend on the user's language (the language of the localisation). A size in points is taken as
// that many pixels (rounded); the ...Size functions give the exact value. Main thread.

#include "foundation/QvError.h"

#include <QFont>
#include <QString>

#include <map>
#include <optional>
#include <string>

struct QvFontFace
{
    QString family;
    QString style; // as the font database names it ("Book", "Bold", "ExtraLight")
};

class FontStyle
{
public:
    static std::optional<QFont> jobListTitle(QvError* error);
    static std::optional<QFont> presetListTitle(QvError* error);
    static std::optional<QFont> headerTitleString(QvError* error);
    static std::optional<QFont> archiveBoxDisplayStatusCodeString(QvError* error);
    static std::optional<QFont> splashWindowTitle(QvError* error);

    // The exact sizes, in points, of the fonts above in the current language.
    static double jobListTitleSize();
    static double presetListTitleSize();
    static double headerTitleStringSize();
    static double archiveBoxDisplayStatusCodeStringSize();
    static double splashWindowTitleSize();

    // The font of a design name at a size in points; none and 2078 when it cannot be made.
    static std::optional<QFont> named(const QString& name, double points, QvError* error);

    // The language the sizes follow ("en" when none is set).
    static std::string currentLanguage();

    static std::map<QString, QvFontFace> defaultTable();

    // Tests: for the scope, fonts come from `table` instead.
    class ScopedTable
    {
    public:
        explicit ScopedTable(std::map<QString, QvFontFace> table);
        ~ScopedTable();
        ScopedTable(const ScopedTable&) = delete;
        ScopedTable& operator=(const ScopedTable&) = delete;

    private:
        std::optional<std::map<QString, QvFontFace>> fPrevious;
    };
};
