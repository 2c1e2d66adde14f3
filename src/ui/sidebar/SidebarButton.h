#pragma once
// The sidebar's buttons: a checkable push button that paints itself, in the selected colour while
// it is on, the hover colour under the mouse while it is off, its own background colour otherwise
// (none: nothing), with corners rounded by 5. Handlers hang on clicked, never on toggled, so a
// state set by code never runs a handler. Main thread.

#include "shell/style/QvColor.h"
#include "ui/toolkit/Tracker.h"

#include <QPushButton>

#include <optional>

class AppDelegate;

class SidebarButton : public QPushButton, public Tracker
{
public:
    explicit SidebarButton(QWidget* parent = nullptr);

    // On, in the palette's selected colour; nothing happens when the palette has none.
    void select();
    // Off, in fBackgroundColor.
    void unselect();
    // The colour at rest (shown from the next change of state).
    void setBackgroundColor(const std::optional<QvColor>& colour) { fBackgroundColor = colour; }
    const std::optional<QvColor>& shownColor() const { return fShownColor; } // tests read this

protected:
    void mouseEntered() override;
    void mouseExited() override;

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void showColour(const std::optional<QvColor>& colour);

    AppDelegate* fAppDelegate = nullptr;
    bool fIsEntered = false;
    bool fIsExited = true;
    // The colour of the button while it is off and not hovered; none paints nothing.
    std::optional<QvColor> fBackgroundColor;
    // The colour painted now.
    std::optional<QvColor> fShownColor;
};
