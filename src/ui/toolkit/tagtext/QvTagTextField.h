#pragma once
// One segment of a tag text view: an editable piece of text, or a read-only tag drawn as a rounded
// token. Keys that move between segments, choose suggestions or delete tags go to the owning view
// first; what it does not consume is the line edit's own.

#include "ui/toolkit/tagtext/QvTagTextSegments.h"

#include <QLineEdit>

class QMenu;
class QvTagTextView;

class QvTagTextField : public QLineEdit
{
public:
    // The commands the owning view answers.
    enum class Command
    {
        kMoveUp,
        kMoveDown,
        kInsertNewline,
        kInsertTab,
        kMoveRight,
        kMoveWordRight,
        kMoveLeft,
        kMoveWordLeft,
        kDeleteBackward
    };

    QvTagTextField(QvTagTextFieldTagType type, const QString& text, QWidget* parent = nullptr);

    bool isTag() const { return fType == QvTagTextFieldTagType::kTag; }
    void setSelectedSegment(bool selected);
    bool isSelectedSegment() const { return fSelected; } // tests read this
    void setColor();
    // The segment's context menu: one item "Remove" (the caller shows it with popup()).
    QMenu* createContextMenu(QWidget* parent);
    // Takes the segment out of its view (the view re-lays out and is told); deleted later.
    void removeFromSuperview();
    // Width that shows the whole text.
    int fittedWidth() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The view keeps its segments' owner and the presses waiting at their starts.
    friend class QvTagTextView;

    QvTagTextFieldTagType fType = QvTagTextFieldTagType::kText;
    QvTagTextView* fDelegeate = nullptr;
    bool fSelected = false;
    // Presses of Backspace or the left arrow waiting at the start of this segment.
    int fReservedCounter = 0;

    // Moves the focus to the next (or previous) stop outside the field's view.
    void leaveField(bool forward);
};
