// The common controls: hover box, pop-up title colour, switch, split view, window base, image helpers.

#include "shell/style/ColorPalette.h"
#include "support/qt/ForcedAppearance.h"
#include "ui/toolkit/ImageExtensions.h"
#include "ui/toolkit/QvBox.h"
#include "ui/toolkit/QvPopUpButton.h"
#include "ui/toolkit/QvSplitView.h"
#include "ui/toolkit/QvSwitch.h"
#include "ui/toolkit/QvWindowController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTest>

using Appearance = QvAppearanceProvider::Appearance;
using mavrel::test::ForcedAppearance;

namespace {

// Counts every repaint request while still repainting as the base box does, and exposes the box's
// protected hover and colour fields so the tests can read them.
class CountingBox : public QvBox
{
public:
    // Reset by the tests after setup, so that only the repaints caused by hover changes are
    // counted.
    int repaints = 0;
    using QvBox::fActiveBackgroundColor;
    using QvBox::fEffectiveBackgroundColor;
    using QvBox::fHoverColor;
    using QvBox::fIsEntered;
    using QvBox::fIsExited;

protected:
    void requestRepaint() override
    {
        ++repaints;
        QvBox::requestRepaint();
    }
};

// Sends a plain move with no button held, at a widget-local point and its matching screen
// position, so the box sees a hover and not a drag.
void MoveMouse(QWidget* widget, const QPoint& point)
{
    QMouseEvent move(QEvent::MouseMove, point, widget->mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// Sends the event a widget gets when the pointer leaves it, independent of any tracking area.
void Leave(QWidget* widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

// Yields 0 when the colour or its nsColor is absent; a QColor's rgb() carries an opaque alpha, so
// an absent colour never equals any colour expected here.
QRgb Rgb(const std::optional<QvColor>& colour)
{
    return colour && colour->nsColor ? colour->nsColor->rgb() : 0;
}

TEST(Controls, BoxRepaintsOnlyWhenItsHoverStateChanges)
{
    ForcedAppearance forced(Appearance::kAqua);
    CountingBox box;
    box.resize(200, 100);
    ASSERT_EQ(box.setColor(), 0);
    box.setTrackingArea(QRect(0, 0, 100, 100));
    // Setting the colour and the tracking area may already request repaints, so the count starts
    // over here.
    box.repaints = 0;

    MoveMouse(&box, {10, 10});
    MoveMouse(&box, {50, 50});
    // Both points lie inside the 100 by 100 tracking area: the first move enters and the second
    // changes nothing.
    EXPECT_EQ(box.repaints, 1) << "two moves inside enter once";
    EXPECT_TRUE(box.fIsEntered);
    EXPECT_EQ(Rgb(box.fEffectiveBackgroundColor), QColor(127, 127, 127).rgb());

    // x = 150 is still inside the 200-wide widget but outside the tracking area, which ends at x =
    // 99.
    MoveMouse(&box, {150, 50});
    EXPECT_EQ(box.repaints, 2) << "outside the tracking area is an exit";
    EXPECT_EQ(Rgb(box.fEffectiveBackgroundColor), QColor(204, 204, 204).rgb()) << "the active colour is back";
    Leave(&box);
    // The box had already exited at the last move, so leaving the widget requests no further
    // repaint.
    EXPECT_EQ(box.repaints, 2);

    MoveMouse(&box, {10, 10});
    Leave(&box);
    // Re-entering adds one and leaving adds another, bringing the count from 2 to 4.
    EXPECT_EQ(box.repaints, 4);
    EXPECT_TRUE(box.fIsExited);
}

TEST(Controls, BoxWithoutAPaletteColourKeepsWhatItHad)
{
    ForcedAppearance forced(Appearance::kDarkAqua);
    CountingBox box;
    // The first call runs in the dark appearance and fills every colour, so the calls below can
    // show which colours survive a failure.
    ASSERT_EQ(box.setColor(), 0);
    forced.set(Appearance::kAqua);
    {
        ColorPalette::ScopedMissing missing({"qvBoxBorder"});
        // With the border entry missing, the call reports a non-zero error and the checks below
        // find the dark values unchanged.
        EXPECT_EQ(box.setColor(), 2074);
        EXPECT_EQ(box.borderColor()->rgb(), QColor(52, 53, 55).rgb());
        EXPECT_EQ(Rgb(box.fHoverColor), QColor(60, 60, 60).rgb());
        EXPECT_EQ(Rgb(box.fEffectiveBackgroundColor), QColor(60, 60, 60).rgb());
    }
    {
        ColorPalette::ScopedMissing missing({"qvBoxHoverColor"});
        // With only the hover entry missing, the checks show the border has already been updated
        // to its light value, while the hover and active colours keep the dark ones.
        EXPECT_EQ(box.setColor(), 2074);
        EXPECT_EQ(box.borderColor()->rgb(), QColor(238, 242, 248).rgb()) << "the border was set first";
        EXPECT_EQ(Rgb(box.fHoverColor), QColor(60, 60, 60).rgb());
        EXPECT_EQ(Rgb(box.fActiveBackgroundColor), QColor(60, 60, 60).rgb());
    }
}

TEST(Controls, PopUpTitleTurnsGreyTheMomentItIsDisabled)
{
    ForcedAppearance forced(Appearance::kDarkAqua);
    QvPopUpButton popUp;
    popUp.setHeading(QStringLiteral("Checksum"));
    popUp.addItems({QStringLiteral("xxHash"), QStringLiteral("MD5")});
    // The dark appearance with the button enabled gives a white title.
    EXPECT_EQ(Rgb(popUp.titleColor()), QColor(Qt::white).rgb());
    popUp.setEnabled(false);
    EXPECT_EQ(Rgb(popUp.titleColor()), QColor(142, 142, 147).rgb());
    forced.set(Appearance::kAqua);
    // Enabling the button again after switching to the light appearance picks the light title
    // colour, black, rather than the white used before.
    popUp.setEnabled(true);
    EXPECT_EQ(Rgb(popUp.titleColor()), QColor(Qt::black).rgb());

    // The heading sits in the model as row 0, ahead of the items, so the rows checked below are
    // the heading and the first choice.
    auto* items = qobject_cast<QStandardItemModel*>(popUp.model());
    ASSERT_NE(items, nullptr);
    EXPECT_FALSE(items->item(0)->flags() & Qt::ItemIsEnabled) << "the heading is never chosen";
    EXPECT_TRUE(items->item(1)->flags() & Qt::ItemIsEnabled);
}

TEST(Controls, SwitchSplitViewAndWindowBase)
{
    QvSwitch toggle;
    toggle.resize(toggle.sizeHint());
    toggle.show();
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle.isChecked());

    QvSplitView split(Qt::Horizontal);
    split.addWidget(new QLabel("a"));
    split.addWidget(new QLabel("b"));
    // In a QSplitter, handle 0 is never shown; handle 1 is the one between the two labels.
    ASSERT_NE(split.handle(1), nullptr);
    EXPECT_EQ(split.handle(1)->cursor().shape(), Qt::ArrowCursor);

    QvWindowController window;
    window.setZoomButtonEnabled(false);
    EXPECT_FALSE(window.zoomButtonEnabled());
    window.setZoomButtonEnabled(true);
    EXPECT_TRUE(window.zoomButtonEnabled());
}

TEST(Controls, RotatingTurnsTheBoundingBoxAndTheContent)
{
    QImage image(20, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setPixelColor(0, 0, Qt::red); // top left
    // A 20 by 10 image turned by a quarter turn has a 10 by 20 bounding box; the red pixel at (0,
    // 0) must land at (9, 0).
    const QImage turned = rotateImageBy(image, 90);
    EXPECT_EQ(turned.size(), QSize(10, 20));
    // A quarter turn clockwise takes the top-left corner to the top right.
    EXPECT_GT(turned.pixelColor(9, 0).alpha(), 0);
    EXPECT_EQ(turned.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(rotateImageBy(image, -90).size(), QSize(10, 20));
    EXPECT_EQ(rotateImageBy(image, 180).size(), QSize(20, 10));
    EXPECT_EQ(resized(image, 40, 40).size(), QSize(40, 40));
    // A zero width gives a null image rather than a stretched one.
    EXPECT_TRUE(resized(image, 0, 40).isNull());
}

TEST(Controls, TintFillsTheShapeAndASegmentPastTheEndIs2049)
{
    QImage shape(8, 8, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    shape.setPixelColor(2, 2, Qt::black);
    // Only the opaque pixel at (2, 2) takes the tint colour; the transparent pixels stay
    // transparent.
    const QImage tinted = tint(shape, QColor(0, 0, 255));
    EXPECT_EQ(tinted.pixelColor(2, 2).rgba(), QColor(0, 0, 255).rgba());
    EXPECT_EQ(tinted.pixelColor(5, 5).alpha(), 0) << "outside the shape stays clear";

    QTabBar segments;
    segments.addTab(QIcon(QPixmap::fromImage(shape)), QString());
    segments.addTab(QStringLiteral("Label"));
    const qint64 before = segments.tabIcon(0).cacheKey();
    // With two tabs, index 2 is one past the last segment: the call returns 2049 and leaves the
    // first icon untouched, so its cache key stays the same.
    EXPECT_EQ(tintImage(&segments, Qt::blue, segments.count()), 2049);
    EXPECT_EQ(segments.tabIcon(0).cacheKey(), before);
    EXPECT_EQ(tintImage(&segments, Qt::blue, 0), 0);
    // Tinting segment 0 replaces its icon, which gives it a new cache key.
    EXPECT_NE(segments.tabIcon(0).cacheKey(), before);
    // Segment 1 has only a label, and the call still reports success.
    EXPECT_EQ(tintImage(&segments, Qt::blue, 1), 0) << "no icon to tint";

    EXPECT_TRUE(labelIsEmpty(&segments, 0));
    EXPECT_FALSE(labelIsEmpty(&segments, 1));
    // Index 2 is past the last segment and counts as having an empty label.
    EXPECT_TRUE(labelIsEmpty(&segments, 2));
}

} // namespace
