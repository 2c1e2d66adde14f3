// A text field that acts as a web link.

#include "shell/ClickableTextField.h"

#include "shell/DesktopOpener.h"

#include <QFontMetrics>
#include <QMouseEvent>

ClickableTextField::ClickableTextField(QWidget* parent) : QLabel(parent)
{
    // Needed so mouseMoveEvent arrives without a pressed button, which the cursor change relies
    // on.
    setMouseTracking(true);
    setTextFormat(Qt::PlainText);
}

void ClickableTextField::setStringValue(const QString& text)
{
    fText = text;
    // Left empty without an address, so contains() is false and hover and clicks are ignored.
    fTextFieldRect = QRect();
    QFont font = this->font();
    font.setUnderline(fURL_Ptr.has_value());
    setFont(font);
    setText(text);
    if (fURL_Ptr) {
        const QFontMetrics metrics(font);
        // Measured at the widget's origin as one line in the underlined font.
        fTextFieldRect = QRect(QPoint(0, 0), metrics.size(Qt::TextSingleLine, text));
    }
}

void ClickableTextField::setURL_Ptr(const std::optional<QUrl>& url)
{
    // Only a change in presence restyles; replacing one address with another keeps the current
    // underline and rectangle.
    const bool changed = url.has_value() != fURL_Ptr.has_value();
    fURL_Ptr = url;
    if (changed && !fText.isEmpty())
        setStringValue(fText);
}

void ClickableTextField::setURL_WithString(const QString& text)
{
    const QUrl url(text);
    // Empty or invalid text clears the address.
    setURL_Ptr(url.isValid() && !text.isEmpty() ? std::optional<QUrl>(url) : std::nullopt);
}

void ClickableTextField::centerText()
{
    // Example: a field 200 wide with text 120 wide moves right by 40.
    move(x() + (width() - fTextFieldRect.width()) / 2, y());
}

void ClickableTextField::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && fURL_Ptr && fTextFieldRect.contains(event->position().toPoint()))
        QvOpenUrl(*fURL_Ptr);
    QLabel::mouseReleaseEvent(event);
}

void ClickableTextField::mouseMoveEvent(QMouseEvent* event)
{
    const bool overLink = fURL_Ptr && fTextFieldRect.contains(event->position().toPoint());
    setCursor(overLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QLabel::mouseMoveEvent(event);
}
