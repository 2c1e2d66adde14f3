#pragma once
// A button of a main-pane page header: flat, filled with its own colour, with a corner radius on the
// corners it is given. Two of them side by side, one rounded on its left and one on its right, read
// as one segmented control. The look is kept in fields so that every colour change repaints from
// them. Main thread.

#include <QColor>
#include <QFont>
#include <QPushButton>

#include <optional>

class QvHeaderButton : public QPushButton
{
public:
    // Which corners are rounded: the left pair (minimum x), the right pair (maximum x), or all four.
    enum Corners
    {
        kNoCorners = 0,
        kMinXCorners = 1,
        kMaxXCorners = 2,
        kAllCorners = kMinXCorners | kMaxXCorners,
    };

    explicit QvHeaderButton(QWidget* parent = nullptr);

    void setCornerRadius(double radius, Corners corners);
    // The fill, the title's colour and the title's font.
    void setLook(const QColor& background, const QColor& title, const QFont& font);

    double cornerRadius() const { return fCornerRadius; }      // tests read this
    Corners roundedCorners() const { return fRoundedCorners; } // tests read this
    // None until setLook gave them.
    const std::optional<QColor>& backgroundColor() const { return fBackgroundColor; } // tests read this
    const std::optional<QColor>& titleColor() const { return fTitleColor; }           // tests read this

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyStyle();

    double fCornerRadius = 0;
    Corners fRoundedCorners = kNoCorners;
    std::optional<QColor> fBackgroundColor;
    std::optional<QColor> fTitleColor;
};
