// The new-job page as a user first sees it, at the main window's first size, in the light and the
// dark appearance: one colour for the whole pane, panels with rounded corners, quiet lines between
// the rows, and no name or hint cut short.

#include "MainPaneRig.h"

#include "app/MavrelProgram.h"
#include "shell/AppearanceProvider.h"
#include "shell/style/ColorPalette.h"
#include "support/qt/JobPageReading.h"
#include "support/qt/Screenshots.h"
#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/QvHeaderButton.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

using namespace mavrel::test;

namespace {

using JobPageLook = MainPaneRig;

// The largest difference of one colour channel.
int Distance(const QColor& one, const QColor& other)
{
    return std::max({std::abs(one.red() - other.red()), std::abs(one.green() - other.green()),
                     std::abs(one.blue() - other.blue())});
}

// How far two colours stand apart in lightness, as accessibility guides measure it (1 to 21).
double Contrast(const QColor& one, const QColor& other)
{
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](int channel) {
            const double value = channel / 255.0;
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) + 0.0722 * linear(colour.blue());
    };
    const double a = luminance(one) + 0.05;
    const double b = luminance(other) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

// The colour most of the picture has.
QColor MostCommonColour(const QImage& picture)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ++counts[picture.pixel(x, y)];
    return QColor(std::max_element(counts.begin(), counts.end(), [](const auto& one, const auto& other) {
                      return one.second < other.second;
                  })->first);
}

TEST_F(JobPageLook, OnePaneColourRoundedPanelsQuietLinesAndNothingCut)
{
    QWidget* window = MavrelMainWindow();
    ASSERT_NE(window, nullptr);
    // At the size it opens with on a screen that has room for it (the test's screen is smaller, and
    // a shown window is fitted into it).
    window->resize(1200, 720);
    QApplication::processEvents();
    JobVC* page = shownJobPage();
    ASSERT_NE(page, nullptr);
    QvAppearanceProvider& provider = QvAppearanceProvider::shared();
    using Appearance = QvAppearanceProvider::Appearance;
    for (const auto& [appearance, name] : {std::pair{Appearance::kAqua, "light"}, {Appearance::kDarkAqua, "dark"}}) {
        SCOPED_TRACE(name);
        provider.forceAppearance(appearance);
        QApplication::processEvents();
        const QImage picture = window->grab().toImage();
        const auto pixel = [&](QWidget* widget, QPoint point) {
            return picture.pixelColor(widget->mapTo(window, point));
        };
        const QColor pane = *ColorPalette::mainPaneBackgroundColor()->nsColor;
        const QColor panel = *ColorPalette::infoStackColor()->nsColor;

        // Under the header, beside and below the panels: the header's colour.
        EXPECT_EQ(pixel(page->pageTitle(), QPoint(1, 1)), pane);
        InfoStack* destinations = FormStackOf(page, "kDestinationFrameType");
        EXPECT_EQ(pixel(destinations, QPoint(destinations->width() / 2, destinations->height() + 8)), pane);
        for (InfoStack* stack : {FormStackOf(page, "kJobFrameType"), FormStackOf(page, "kSourcesFrameType"),
                                 FormStackOf(page, "kChecksumsAndReportsFrameType")}) {
            SCOPED_TRACE(stack->objectName().toStdString());
            EXPECT_EQ(pixel(stack, QPoint(0, 0)), pane) << "the corners are rounded";
            EXPECT_EQ(pixel(stack, QPoint(stack->width() / 2, 2)), panel);
            EXPECT_EQ(pixel(stack->infoSet(), QPoint(stack->infoSet()->width() / 2, stack->infoSet()->height() - 2)),
                      panel)
                << "below the last row";
        }

        for (InfoStack* stack :
             {FormStackOf(page, "kJobFrameType"), FormStackOf(page, "kChecksumsAndReportsFrameType")}) {
            for (int index = 0; index < stack->infoSet()->numberOfRows(); ++index) {
                InfoItem* row = stack->infoSet()->existingRowView(index);
                ASSERT_NE(row, nullptr);
                SCOPED_TRACE(row->rawName().value_or(""));
                if (QFrame* line = row->findChild<QFrame*>("fHorizontalBottomLine");
                    line != nullptr && line->isVisible()) {
                    EXPECT_LE(Distance(pixel(line, QPoint(line->width() / 2, 0)), panel), 24)
                        << "a line between rows is a shade off the panel";
                }
                if (QLabel* label = row->nameLabel(); label != nullptr && label->isVisible()) {
                    EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
                        << label->text().toStdString();
                }
                if (QLineEdit* field = row->inputText(); field != nullptr && field->isVisible()) {
                    // The hint shows whole inside the field's frame and text margins.
                    EXPECT_GE(field->width() - 12, field->fontMetrics().horizontalAdvance(field->placeholderText()))
                        << field->placeholderText().toStdString();
                }
            }
        }
    }
    provider.forceAppearance(std::nullopt);
}

// The header's plain buttons ("Results" before there are results, "Discard") are white with dark
// titles in the light appearance and dark controls with light titles in the dark one, never light
// grey blocks on the dark pane. "Results" stays quieter than "Discard" (it leads nowhere yet).
TEST_F(JobPageLook, TheHeadersPlainButtonsFollowTheAppearance)
{
    QWidget* window = MavrelMainWindow();
    JobVC* page = shownJobPage();
    ASSERT_NE(page, nullptr);
    const auto lightness = [](const QColor& colour) { return colour.toHsl().lightness(); };
    QvAppearanceProvider& provider = QvAppearanceProvider::shared();
    using Appearance = QvAppearanceProvider::Appearance;
    for (const auto& [appearance, name] : {std::pair{Appearance::kAqua, "light"}, {Appearance::kDarkAqua, "dark"}}) {
        SCOPED_TRACE(name);
        provider.forceAppearance(appearance);
        QApplication::processEvents();
        const QImage picture = window->grab().toImage();
        auto* results = page->findChild<QvHeaderButton*>("fTaskViewButton");
        auto* discard = static_cast<QvHeaderButton*>(page->actionButtonOne());
        for (QvHeaderButton* button : {results, discard}) {
            SCOPED_TRACE(button->text().toStdString());
            const QColor fill = picture.pixelColor(button->mapTo(window, QPoint(6, button->height() / 2)));
            if (appearance == Appearance::kDarkAqua)
                EXPECT_LT(lightness(fill), 110) << fill.name().toStdString();
            else
                EXPECT_GT(lightness(fill), 240) << fill.name().toStdString();
        }
        const int fill = lightness(*discard->backgroundColor());
        EXPECT_GT(std::abs(lightness(*discard->titleColor()) - fill), 150) << "Discard reads clearly";
        EXPECT_GT(std::abs(lightness(*results->titleColor()) - fill), 40) << "Results can be read";
        EXPECT_LT(std::abs(lightness(*results->titleColor()) - fill),
                  std::abs(lightness(*discard->titleColor()) - fill))
            << "Results reads quieter than Discard";
    }
    provider.forceAppearance(std::nullopt);
}

// The keyboard's ring on a button filled with the header's blue, "Job Info" (the page's selected
// segment) and "Start" (its default button), stands out of the fill all around the button, at
// least 3:1 in lightness on each side, in both appearances, and its outer edge out of the page above
// the button by as much.
TEST_F(JobPageLook, TheFocusRingStandsOutOfABlueFill)
{
    QWidget* window = MavrelMainWindow();
    JobVC* page = shownJobPage();
    ASSERT_NE(page, nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* segment = page->findChild<QvHeaderButton*>("fJobViewButton");
    auto* start = static_cast<QvHeaderButton*>(page->actionButtonTwo());
    ASSERT_NE(segment, nullptr);
    QvAppearanceProvider& provider = QvAppearanceProvider::shared();
    using Appearance = QvAppearanceProvider::Appearance;
    for (const auto& [appearance, name] : {std::pair{Appearance::kAqua, "light"}, {Appearance::kDarkAqua, "dark"}}) {
        provider.forceAppearance(appearance);
        QApplication::processEvents();
        for (QvHeaderButton* button : {segment, start}) {
            SCOPED_TRACE(std::string(name) + " " + button->text().toStdString());
            ASSERT_TRUE(button->isVisible());
            button->clearFocus();
            QApplication::processEvents();
            const QColor fill = MostCommonColour(button->grab().toImage());
            EXPECT_EQ(fill, ColorPalette::kHeaderBlue) << fill.name().toStdString();
            button->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(button->hasFocus());
            QApplication::processEvents();
            const QImage focused = button->grab().toImage();
            const QImage around = window->grab().toImage();
            const QColor outside = around.pixelColor(button->mapTo(window, QPoint(button->width() / 2, -3)));

            // From the middle of each side inwards, over the ring's width and a little more.
            const int w = focused.width();
            const int h = focused.height();
            const struct
            {
                const char* side;
                QPoint from;
                QPoint step;
            } sides[] = {{"top", {w / 2, 0}, {0, 1}},
                         {"bottom", {w / 2, h - 1}, {0, -1}},
                         {"left", {0, h / 2}, {1, 0}},
                         {"right", {w - 1, h / 2}, {-1, 0}}};
            for (const auto& [side, from, step] : sides) {
                double fromFill = 1;
                double fromPage = 1;
                for (int depth = 0; depth < 6; ++depth) {
                    const QColor pixel = focused.pixelColor(from + step * depth);
                    fromFill = std::max(fromFill, Contrast(pixel, fill));
                    if (depth < 2)
                        fromPage = std::max(fromPage, Contrast(pixel, outside));
                }
                EXPECT_GE(fromFill, 3.0) << side << ": the ring melts into the fill";
                if (std::string(side) == "top") {
                    EXPECT_GE(fromPage, 3.0) << "the ring's edge melts into the page " << outside.name().toStdString();
                }
            }
        }
    }
    provider.forceAppearance(std::nullopt);
    // For people to look at: the ring on the selected segment and on Start.
    segment->setFocus(Qt::TabFocusReason);
    SaveScreenshots(page, "mainpane", "FocusOnJobInfo");
    start->setFocus(Qt::TabFocusReason);
    SaveScreenshots(page, "mainpane", "FocusOnStart");
}

} // namespace
