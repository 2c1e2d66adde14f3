#pragma once
// A box with a border, a background colour and a hover colour: the mouse entering its tracking
// area paints the hover colour, leaving it the active colour again. Only a change of the hover
// state repaints.

#include "foundation/QvError.h"
#include "shell/style/QvColor.h"
#include "ui/toolkit/Tracker.h"

#include <QFrame>

#include <optional>

class QvBox : public QFrame, public Tracker
{
public:
    explicit QvBox(QWidget* parent = nullptr);

    // Border from the palette, hover, effective and active colours; 2074 at the first colour the
    // palette lacks (what was set before stays).
    [[nodiscard]] virtual QvError setColor();

    bool isTransparent() const { return fIsTransparent; }
    void setTransparent(bool transparent);

    const std::optional<QColor>& borderColor() const { return fBorderColor; }
    void setEffectiveBackgroundColor(const std::optional<QvColor>& color);

protected:
    bool fIsEntered = false;
    bool fIsExited = true;
    bool fIsTransparent = false;
    std::optional<QvColor> fEffectiveBackgroundColor;
    std::optional<QvColor> fActiveBackgroundColor;
    std::optional<QvColor> fHoverColor;

    void mouseEntered() override;
    void mouseExited() override;
    // Asks for a repaint of the whole box.
    virtual void requestRepaint();

    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::optional<QColor> fBorderColor;
};
