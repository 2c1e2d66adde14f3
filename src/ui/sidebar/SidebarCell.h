#pragma once
// The base of the sidebar's rows (the job row, the preset row): the row's colours, its hover and
// selection state, and the background every sidebar row paints, a rounded rectangle of the
// effective colour. Hover arrives as enter, move and leave events through the row's tracking
// rectangle. Main thread.

#include "foundation/QvError.h"
#include "platform/QvPlistValue.h"
#include "shell/style/QvColor.h"
#include "ui/toolkit/Tracker.h"

#include <QWidget>

#include <optional>
#include <utility>

class QvView;

// The sidebar rows' background drawing: the rectangle filled with the colour, the row's corners
// rounded by 5 points; nothing is filled without a colour.
void QvComposerDraw(QWidget* view, const QRect& dirty, const std::optional<QvColor>& colour);

class SidebarCell : public QWidget, public Tracker
{
public:
    explicit SidebarCell(QWidget* parent = nullptr);

    // The selected, hover and rest colours of the palette (2074 at the first that is missing, the
    // ones before it kept); the rest colour becomes the effective one.
    [[nodiscard]] virtual QvError setColor();

    // The row's packet dictionary; the row's set-up reads it.
    void setData(QvPlistValue data) { fData = std::move(data); }
    bool isSelected() const { return fIsSelected; }
    // The colour the row is painted in now, and whether the mouse is over it; tests read these.
    const std::optional<QvColor>& effectiveBackgroundColor() const { return fEffectiveBackgroundColor; }
    bool isEntered() const { return fIsEntered; }
    // Takes or drops the selected look and repaints; a dropped selection shows the rest colour, or
    // the hover colour when `showHover` and the mouse is over the row.
    void setSelected(bool selected, bool showHover);

protected:
    void mouseEntered() override {}
    void mouseExited() override {}

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

    // The rows' subclasses keep their look and packet in these.
    std::optional<QvColor> fEffectiveBackgroundColor;
    std::optional<QvColor> fActiveBackgroundColor;
    std::optional<QvColor> fSelectedColor;
    std::optional<QvColor> fHoverColor;
    std::optional<QvColor> fBackgroundColor;
    // The row's packet dictionary (frame name to its payload dictionaries).
    QvPlistValue fData;
    bool fIsEntered = false;
    bool fIsExited = true;
    bool fIsSelected = false;
    // The row's content view.
    QvView* fView = nullptr;
};
