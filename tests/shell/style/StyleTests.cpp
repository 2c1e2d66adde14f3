// The style tables under each of the four appearance names, fonts by language, the images on disk.

#include "platform/ResourcePaths.h"
#include "shell/style/ColorPalette.h"
#include "shell/style/FontStyle.h"
#include "shell/style/QvAppearance.h"
#include "shell/style/QvFilter.h"
#include "shell/style/QvImages.h"
#include "shell/style/QvWindowAppearance.h"
#include "support/TestSupport.h"
#include "support/qt/ForcedAppearance.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QFontInfo>
#include <QImage>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using Appearance = QvAppearanceProvider::Appearance;
using mavrel::test::ForcedAppearance;
using mavrel::test::RunShell;
using mavrel::test::ScopedEnv;
using mavrel::test::ScopedTempDir;

namespace {

// The order here is load-bearing: AppearanceCase::expected is indexed by position in this array
// (Aqua, DarkAqua, VibrantLight, VibrantDark).
constexpr Appearance kAllAppearances[] = {Appearance::kAqua, Appearance::kDarkAqua, Appearance::kVibrantLight,
                                          Appearance::kVibrantDark};

QColor Rgb(int red, int green, int blue)
{
    return QColor(red, green, blue);
}

// Builds a neutral colour with all three components equal, so Grey(28) is (28, 28, 28).
QColor Grey(int grey)
{
    return QColor(grey, grey, grey);
}

// One getter of each palette group; light and dark values as 8-bit components.
struct ColourCase
{
    const char* name;
    // Yields nullopt when the colour is unavailable, as ScopedMissing shows further down.
    std::function<std::optional<QvColor>()> getter;
    QColor light;
    QColor dark;
};

// Each colour is read under all four appearances and must match its light value everywhere except
// kDarkAqua; kVibrantDark still expects the light value.
TEST(Style, PaletteTakesItsDarkValueOnlyUnderDarkAqua)
{
    const std::vector<ColourCase> cases = {
        {"mainPaneBackgroundColor", ColorPalette::mainPaneBackgroundColor, Rgb(238, 242, 248), Grey(28)},
        {"splashWindowBackground", ColorPalette::splashWindowBackground, Rgb(35, 94, 163), Grey(33)},
        {"namingConflictTitle", ColorPalette::namingConflictTitle, Rgb(35, 94, 163), Qt::white},
        {"qvBoxHoverColor", ColorPalette::qvBoxHoverColor, Grey(127), Grey(60)},
        {"qvBoxPendingColor", ColorPalette::qvBoxPendingColor, Grey(204), Grey(60)},
        {"qvBoxBorder", ColorPalette::qvBoxBorder, Rgb(238, 242, 248), Rgb(52, 53, 55)},
        {"infoStackColor", ColorPalette::infoStackColor, Qt::white, Rgb(38, 38, 39)},
        {"jobVCDiscardButton", ColorPalette::jobVCDiscardButton, Qt::white, Grey(72)},
        {"pageButtonTitle", ColorPalette::pageButtonTitle, Qt::black, Qt::white},
        {"alertWindowText", ColorPalette::alertWindowText, Qt::black, Qt::white},
        {"popUpButtonCellTitleColorEnabled", ColorPalette::popUpButtonCellTitleColorEnabled, Qt::black, Qt::white},
    };
    for (Appearance appearance : kAllAppearances) {
        ForcedAppearance forced(appearance);
        // Only kDarkAqua counts as dark here; kVibrantDark takes the light column.
        const bool dark = appearance == Appearance::kDarkAqua;
        for (const ColourCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " under " + QvAppearanceProvider::nameOf(appearance).toStdString());
            const std::optional<QvColor> colour = c.getter();
            // Both representations must be present before they are dereferenced below; ASSERT ends
            // the whole test on the first missing one.
            ASSERT_TRUE(colour && colour->nsColor && colour->cgColor);
            // The two representations of one palette entry must agree on their RGB value.
            EXPECT_EQ(colour->nsColor->toRgb(), colour->cgColor->toRgb());
            // Comparing rgba() also checks alpha, so the expected values must be fully opaque, as
            // Rgb, Grey and the Qt globals are.
            EXPECT_EQ(colour->nsColor->toRgb().rgba(), (dark ? c.dark : c.light).rgba());
        }
    }
}

// The hover colour's light value is Grey(127). Its red component must equal 127/255 (about 0.498)
// rounded to float precision, not the exact double.
TEST(Style, GreyHalfIsOneHundredTwentySevenOverTwoFiftyFive)
{
    ForcedAppearance forced(Appearance::kAqua);
    const QColor hover = *ColorPalette::qvBoxHoverColor()->nsColor;
    EXPECT_DOUBLE_EQ(hover.redF(), static_cast<float>(127 / 255.0));
}

struct AppearanceCase
{
    const char* name;
    std::function<std::optional<QvNamedAppearance>()> getter;
    // Indexed in kAllAppearances order, so expected[1] is the answer under DarkAqua.
    const char* expected[4]; // under Aqua, DarkAqua, VibrantLight, VibrantDark
};

TEST(Style, AppearanceRulesUnderAllFourNames)
{
    const std::vector<AppearanceCase> cases = {
        {"buttonAppearance", QvAppearance::buttonAppearance, {"Aqua", "DarkAqua", "Aqua", "Aqua"}},
        {"switchAppearance",
         QvAppearance::switchAppearance,
         {"VibrantLight", "VibrantDark", "VibrantLight", "VibrantLight"}},
        {"dialogWindowAppearance", QvAppearance::dialogWindowAppearance, {"Aqua", "Aqua", "DarkAqua", "Aqua"}},
        {"sidebarTitleAppearance",
         QvAppearance::sidebarTitleAppearance,
         {"VibrantLight", "DarkAqua", "VibrantLight", "VibrantLight"}},
        {"progressAppearance",
         QvAppearance::progressAppearance,
         {"VibrantLight", "VibrantLight", "VibrantDark", "VibrantLight"}},
        {"progressHoverAppearance",
         QvAppearance::progressHoverAppearance,
         {"VibrantLight", "VibrantDark", "VibrantLight", "VibrantLight"}},
    };
    // A numeric index is used instead of a range loop so that expected[index] lines up with
    // kAllAppearances[index].
    for (size_t index = 0; index < 4; ++index) {
        ForcedAppearance forced(kAllAppearances[index]);
        for (const AppearanceCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " under " +
                         QvAppearanceProvider::nameOf(kAllAppearances[index]).toStdString());
            const std::optional<QvNamedAppearance> appearance = c.getter();
            ASSERT_TRUE(appearance.has_value());
            EXPECT_EQ(appearance->name().toStdString(), c.expected[index]);
        }
    }
}

// Unknown names, including a lowercase "dark", give nullopt. Lightness 128 splits the 0–255 range,
// so the light names must paint a Window colour above it and the dark names one below it.
TEST(Style, NamedAppearanceRefusesUnknownNamesAndPaintsDarkOnlyForDarkNames)
{
    EXPECT_FALSE(QvNamedAppearance::named(QStringLiteral("Graphite")).has_value());
    EXPECT_FALSE(QvNamedAppearance::named(QStringLiteral("dark")).has_value());
    for (const char* name : {"Aqua", "VibrantLight"})
        EXPECT_GT(QvNamedAppearance::named(QLatin1String(name))->palette().color(QPalette::Window).lightness(), 128)
            << name;
    for (const char* name : {"DarkAqua", "VibrantDark"})
        EXPECT_LT(QvNamedAppearance::named(QLatin1String(name))->palette().color(QPalette::Window).lightness(), 128)
            << name;
}

// copyProgress turns the hue by 0 and leaves colours unchanged. verifyProgress and reportProgress
// both hold a single CIHueAdjust filter with angle 4.
TEST(Style, ProgressFiltersTurnTheHueByTheirAngle)
{
    const auto copy = QvFilter::copyProgress();
    const auto verify = QvFilter::verifyProgress();
    ASSERT_TRUE(copy && verify && QvFilter::reportProgress());
    ASSERT_EQ(copy->size(), 1u);
    EXPECT_EQ(copy->front(), (QvImageFilter{QStringLiteral("CIHueAdjust"), 0}));
    EXPECT_EQ(*verify, (std::vector<QvImageFilter>{{QStringLiteral("CIHueAdjust"), 4}}));
    EXPECT_EQ(*verify, *QvFilter::reportProgress());

    const QColor blue(35, 94, 163);
    EXPECT_EQ(QvApplyFilters(copy, blue).rgba(), blue.rgba());
    // 4 radians is 229.18 degrees; the lightness stays.
    const QColor turned = QvApplyFilters(verify, blue);
    // For the blue (35, 94, 163), the hue is about 212.3°. Adding 4 radians (229.18°) gives
    // 441.5°, which fmod wraps to about 81.5°. The result must then land within 1° of that.
    const double expectedHue = std::fmod(blue.hslHueF() * 360.0 + 4.0 * 180.0 / M_PI, 360.0);
    EXPECT_NEAR(turned.hslHueF() * 360.0, expectedHue, 1.0);
    EXPECT_NEAR(turned.lightnessF(), blue.lightnessF(), 0.01);
    // A grey has no hue to turn.
    EXPECT_EQ(QvApplyFilters(verify, QColor(90, 90, 90)).rgba(), QColor(90, 90, 90).rgba());
}

struct FontCase
{
    const char* language; // nullptr: no language in the environment
    // Expected sizes for the four language-dependent fonts. The font pixel sizes are checked
    // against their qRound values.
    double jobList, presetList, header, archiveStatus;
};

TEST(Style, FontSizesFollowTheLanguage)
{
    // Rounding matters below. qRound(18.5) is 19, qRound(12.95) is 13 and qRound(11.2) is 11. The
    // nullptr row gives the sizes used when no language is set.
    const FontCase cases[] = {
        {"es", 18.5, 14.0, 12.0, 12.95}, {"de", 20.0, 13.0, 14.0, 11.2},    {"ja", 20.0, 14.0, 13.0, 13.0},
        {"fr", 20.0, 14.0, 12.0, 13.0},  {nullptr, 20.0, 14.0, 14.0, 13.0},
    };
    for (const FontCase& c : cases) {
        SCOPED_TRACE(c.language != nullptr ? c.language : "none");
        // LANGUAGE is set to the case's value, or unset for nullptr. LC_ALL, LC_MESSAGES and LANG
        // are unset so that no other locale variable feeds the choice.
        ScopedEnv language("LANGUAGE", c.language);
        ScopedEnv all("LC_ALL", nullptr);
        ScopedEnv messages("LC_MESSAGES", nullptr);
        ScopedEnv lang("LANG", nullptr);
        EXPECT_DOUBLE_EQ(FontStyle::jobListTitleSize(), c.jobList);
        EXPECT_DOUBLE_EQ(FontStyle::presetListTitleSize(), c.presetList);
        EXPECT_DOUBLE_EQ(FontStyle::headerTitleStringSize(), c.header);
        EXPECT_DOUBLE_EQ(FontStyle::archiveBoxDisplayStatusCodeStringSize(), c.archiveStatus);
        // The splash title size is the same for every language.
        EXPECT_DOUBLE_EQ(FontStyle::splashWindowTitleSize(), 42.0);
        // Starting at -1 proves the call wrote the error, since success must leave it at 0.
        QvError error = -1;
        const std::optional<QFont> jobList = FontStyle::jobListTitle(&error);
        ASSERT_TRUE(jobList.has_value());
        EXPECT_EQ(error, 0);
        EXPECT_EQ(jobList->pixelSize(), qRound(c.jobList));
        EXPECT_TRUE(jobList->bold());
        // The error out-parameter is reused and must again read 0 after the second lookup.
        EXPECT_EQ(FontStyle::archiveBoxDisplayStatusCodeString(&error)->pixelSize(), qRound(c.archiveStatus));
        EXPECT_EQ(error, 0);
    }
}

// The splash title must resolve to the installed DejaVu Sans family with a weight lighter than
// QFont::Normal.
TEST(Style, ThinTitleIsTheExtraLightFace)
{
    QvError error = -1;
    const std::optional<QFont> thin = FontStyle::splashWindowTitle(&error);
    ASSERT_TRUE(thin.has_value());
    EXPECT_EQ(error, 0);
    const QFontInfo info(*thin);
    EXPECT_EQ(info.family().toStdString(), "DejaVu Sans");
    EXPECT_LT(info.weight(), QFont::Normal);
}

TEST(Style, MissingFaceGivesNoFontAnd2078)
{
    // The table is replaced for this scope. One entry names a family that does not exist, and the
    // other names an existing family with a style that does not exist; both must fail the same
    // way.
    FontStyle::ScopedTable table(
        {{QStringLiteral("Helvetica-Bold"), {QStringLiteral("No Such Family"), QStringLiteral("Bold")}},
         {QStringLiteral("Helvetica"), {QStringLiteral("DejaVu Sans"), QStringLiteral("NoSuchStyle")}}});
    QvError error = 0;
    EXPECT_FALSE(FontStyle::jobListTitle(&error).has_value());
    EXPECT_EQ(error, 2078);
    error = 0;
    EXPECT_FALSE(FontStyle::headerTitleString(&error).has_value());
    EXPECT_EQ(error, 2078);
    error = 0;
    // splashWindowTitle's face is absent from the replaced table, and that also gives nullopt and
    // 2078.
    EXPECT_FALSE(FontStyle::splashWindowTitle(&error).has_value()) << "a name the table lacks";
    EXPECT_EQ(error, 2078);
}

// The other font tests depend on these fontconfig patterns. RunShell giving nullopt means the
// command failed, while empty output means the face is absent.
TEST(Style, TheDesktopHasTheStandInFaces)
{
    for (const char* pattern : {"DejaVu Sans", "DejaVu Sans:style=ExtraLight"}) {
        const std::optional<std::string> found = RunShell(std::string("fc-list '") + pattern + "'");
        ASSERT_TRUE(found.has_value()) << "fc-list failed";
        EXPECT_FALSE(found->empty()) << pattern << " is not installed (fonts-dejavu-extra)";
    }
}

// Every getter returns its Black name except under kDarkAqua, where the White name is expected.
// The name must also load through QvImages::named without error.
TEST(Style, ImageNamesTakeTheWhiteVariantOnlyUnderDarkAqua)
{
    const std::vector<std::pair<std::function<QString()>, const char*>> getters = {
        {QvImages::arrowButton, "ArrowBlack"},
        {QvImages::folder, "FolderBlack"},
        {QvImages::file, "FileBlack"},
        {QvImages::drive, "DriveBlack"},
        {QvImages::addButton, "AddBlack"},
        {QvImages::imageFile, "ImageFileTypeBlack"},
        {QvImages::videoFile, "VideoFileTypeBlack"},
        {QvImages::audioFile, "AudioFileTypeBlack"},
        {QvImages::checkMark, "CheckBlack"},
        {QvImages::trash, "TrashBlack"},
    };
    for (Appearance appearance : kAllAppearances) {
        ForcedAppearance forced(appearance);
        for (const auto& [getter, black] : getters) {
            QString expected = QLatin1String(black);
            // QString::replace swaps every occurrence, so ImageFileTypeBlack becomes
            // ImageFileTypeWhite.
            if (appearance == Appearance::kDarkAqua)
                expected.replace(QLatin1String("Black"), QLatin1String("White"));
            EXPECT_EQ(getter().toStdString(), expected.toStdString());
            QvError error = -1;
            // getter() is called again so the loaded name is the live one for the forced
            // appearance.
            EXPECT_FALSE(QvImages::named(getter(), &error).isNull()) << expected.toStdString();
            EXPECT_EQ(error, 0);
        }
    }
}

TEST(Style, EveryNamedImageShipsAsAPicture)
{
    // Named constants and literal badge names are checked alike. Each must load with error 0 and
    // be at least 64 pixels wide.
    for (const QString& name : {QvImages::kGearWhite, QvImages::kAddWhite, QvImages::kLogo, QvImages::kHistory,
                                QStringLiteral("DialogStopBadge"), QStringLiteral("DialogInfoBadge"),
                                QStringLiteral("DialogCautionBadge"), QStringLiteral("StandardDriveIcon")}) {
        QvError error = -1;
        const QPixmap image = QvImages::named(name, &error);
        EXPECT_EQ(error, 0) << name.toStdString();
        EXPECT_GE(image.width(), 64) << name.toStdString();
        // Not a blank square: some pixel is opaque.
        const QImage pixels = image.toImage();
        // The alphas at the centre and three quarters down are summed, so the check passes if
        // either sampled pixel has any opacity.
        EXPECT_GT(pixels.pixelColor(pixels.width() / 2, pixels.height() / 2).alpha() +
                      pixels.pixelColor(pixels.width() / 2, pixels.height() * 3 / 4).alpha(),
                  0)
            << name.toStdString();
    }
}

TEST(Style, MissingImageGives2082)
{
    // An empty temporary folder becomes the resources folder, so no image can be found for this
    // scope.
    ScopedTempDir empty;
    QvScopedResourcesFolder resources(empty.path());
    QvError error = 0;
    EXPECT_TRUE(QvImages::named(QvImages::kLogo, &error).isNull());
    EXPECT_EQ(error, 2082);
    error = 0;
    // A name with a parent-directory part also yields a null pixmap and 2082 here.
    EXPECT_TRUE(QvImages::named(QStringLiteral("../images/AppIcon"), &error).isNull());
    EXPECT_EQ(error, 2082);
}

} // namespace

namespace {

// ScopedMissing removes only the listed colour, and only until the block closes. Afterwards the
// colour reads as present again, and unlisted colours stay present throughout.
TEST(Style, ATakenColourAnswersNoneForItsScopeOnly)
{
    {
        ColorPalette::ScopedMissing missing({"qvBoxBorder"});
        EXPECT_FALSE(ColorPalette::qvBoxBorder().has_value());
        EXPECT_TRUE(ColorPalette::qvBoxHoverColor().has_value());
    }
    EXPECT_TRUE(ColorPalette::qvBoxBorder().has_value());
}

} // namespace

namespace {

// The follower object reacts to appearance changes. A plain widget's Window colour tracks each
// switch, while a dialog given an explicit Aqua palette keeps it. The unique_ptr deletes the
// follower when the test ends.
TEST(Style, WindowsWithoutAPaletteOfTheirOwnFollowTheAppearance)
{
    ForcedAppearance forced(Appearance::kDarkAqua);
    std::unique_ptr<QObject> follower(QvFollowAppearanceInWindows());
    ASSERT_NE(follower, nullptr);
    QWidget window;
    QDialog ownPalette;
    QPalette light = QvNamedAppearance::named("Aqua")->palette();
    ownPalette.setPalette(light);
    window.show();
    ownPalette.show();
    EXPECT_LT(window.palette().color(QPalette::Window).lightness(), 128);
    EXPECT_GT(ownPalette.palette().color(QPalette::Window).lightness(), 128) << "its own palette stays";
    // Switching the forced appearance at runtime must repaint the plain window light and then, at
    // the next switch, dark again.
    forced.set(Appearance::kAqua);
    EXPECT_GT(window.palette().color(QPalette::Window).lightness(), 128);
    forced.set(Appearance::kDarkAqua);
    EXPECT_LT(window.palette().color(QPalette::Window).lightness(), 128);
    EXPECT_GT(ownPalette.palette().color(QPalette::Window).lightness(), 128);
}

} // namespace
