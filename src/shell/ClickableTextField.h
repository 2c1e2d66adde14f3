#pragma once
// A text field that acts as a web link: with an address its text is underlined, the pointer over
// the text becomes a hand and a click inside the text's rectangle opens the address through the
// desktop opener; without one it is plain text.

#include <QLabel>
#include <QRect>
#include <QUrl>

#include <optional>

class ClickableTextField : public QLabel
{
    Q_OBJECT
public:
    explicit ClickableTextField(QWidget* parent = nullptr);

    // Shows the text; with an address as a link, and the text's rectangle is measured anew.
    void setStringValue(const QString& text);
    QString stringValue() const { return fText; }
    // Stores the address; when the field has text and the presence of an address changes, the text
    // is shown again so its styling follows.
    void setURL_Ptr(const std::optional<QUrl>& url);
    void setURL_WithString(const QString& text);
    const std::optional<QUrl>& url() const { return fURL_Ptr; }
    // The linked text's rectangle (origin zero); empty without an address.
    QRect textFieldRect() const { return fTextFieldRect; }
    // Moves the field right by half of (field width - text width).
    void centerText();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QString fText;
    std::optional<QUrl> fURL_Ptr;
    QRect fTextFieldRect;
};
