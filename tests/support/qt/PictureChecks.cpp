// The checks a person would make on a page's pictures, made on the pictures and on the widgets.

#include "support/qt/PictureChecks.h"

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

namespace mavrel::test {

namespace {

// The width the control leaves for its text.
int TextRoom(QWidget* widget)
{
    // The push button's room is the width of the style's contents rectangle, less the icon's width
    // when it has an icon: a contents rectangle 100 wide with a 16-pixel icon leaves 84.
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        // Push buttons draw their text inside the style's margins and beside their icon.
        QStyleOptionButton option;
        option.initFrom(button);
        int room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
        if (!button->icon().isNull())
            room -= button->iconSize().width();
        return room;
    }
    return widget->contentsRect().width();
}

void CheckText(QWidget* widget, const QString& text, std::vector<std::string>& wide)
{
    // An empty text has nothing that could overflow.
    if (text.isEmpty() || text.contains(QLatin1Char('\n')))
        return;
    // The text is measured in the widget's own font, so a 130-pixel text in a 120-pixel room is
    // reported as "QPushButton 'Save all': 130 > 120".
    const int width = QFontMetrics(widget->font()).horizontalAdvance(text);
    const int room = TextRoom(widget);
    if (width > room) {
        wide.push_back(std::string(widget->metaObject()->className()) + " '" + text.toStdString() +
                       "': " + std::to_string(width) + " > " + std::to_string(room));
    }
}

} // namespace

double MeanLightness(const std::string& file)
{
    // Grayscale8 gives one byte per pixel from 0 to 255; a missing or unreadable file gives a null
    // image and so -1.
    const QImage image = QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_Grayscale8);
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return -1;
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        // Each row is read through its own scan line because rows may be padded past the image
        // width.
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            sum += line[x];
    }
    // For a 2 by 2 picture with pixels 0, 0, 255 and 255 the mean is 510 / 4 = 127.5.
    return sum / (double(image.width()) * image.height());
}

std::vector<std::string> TextsWiderThanTheirControls(QWidget* root)
{
    std::vector<std::string> wide;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // findChildren returns every descendant but not the root itself, hence the prepend.
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        // A widget that is hidden, or sits under a hidden ancestor, is not on screen and is
        // skipped.
        if (!widget->isVisible())
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // Rich text is skipped, since its markup is not the width shown.
            if (!label->wordWrap() && label->textFormat() != Qt::RichText && !Qt::mightBeRichText(label->text()))
                CheckText(label, label->text(), wide);
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            CheckText(button, button->text(), wide);
        }
    }
    return wide;
}

void ExpectReadablePictures(QWidget* widget, const std::vector<std::string>& files)
{
    // ASSERT_* returns from this function on failure, so a missing picture stops the checks before
    // the lightness comparison; -1 from MeanLightness fails the two ASSERT_GE lines.
    ASSERT_EQ(files.size(), 2u);
    const double light = MeanLightness(files[0]);
    const double dark = MeanLightness(files[1]);
    ASSERT_GE(light, 0) << files[0];
    ASSERT_GE(dark, 0) << files[1];
    EXPECT_GT(light, dark) << "the dark picture is not darker than the light one: " << files[1];
    // Each overflowing text is its own non-fatal failure, so one run lists them all.
    for (const std::string& wide : TextsWiderThanTheirControls(widget))
        ADD_FAILURE() << "text wider than its control: " << wide;
}

} // namespace mavrel::test
