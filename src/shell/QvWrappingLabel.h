#pragma once
// A text field that wraps its text at word boundaries and, where a word (a long path) is wider
// than the field, inside the word, so no text is ever cut off or widens its window beyond bounds.
// Its preferred width is the text on one line, capped by the preferred-width limit when one is set.

#include <QLabel>

class QvWrappingLabel : public QLabel
{
    Q_OBJECT
public:
    explicit QvWrappingLabel(QWidget* parent = nullptr);

    // The widest the field asks to be; 0 (the default) asks for the text on one line.
    void setPreferredWidthLimit(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSizeF layoutText(double width, bool draw, QPainter* painter) const;
    int fPreferredWidthLimit = 0;
};
