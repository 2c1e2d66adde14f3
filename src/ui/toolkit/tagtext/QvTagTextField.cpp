// One segment of a tag text view: an editable text or a read-only tag.

#include "ui/toolkit/tagtext/QvTagTextField.h"

#include "shell/style/ColorPalette.h"
#include "shell/style/QvAppearance.h"
#include "ui/toolkit/QvMenuPresenter.h"
#include "ui/toolkit/tagtext/QvTagTextView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

#include <optional>

QvTagTextField::QvTagTextField(QvTagTextFieldTagType type, const QString& text, QWidget* parent)
    : QLineEdit(text, parent), fType(type)
{
    setFrame(false);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QFont face = font();
    face.setPixelSize(12);
    setFont(face);
    if (isTag()) {
        setReadOnly(true);
        setFocusPolicy(Qt::NoFocus);
        setContextMenuPolicy(Qt::DefaultContextMenu);
    }
    setCursorPosition(0);
    setColor();
}

void QvTagTextField::setSelectedSegment(bool selected)
{
    fSelected = selected;
    setColor();
}

void QvTagTextField::setColor()
{
    // Tags are grey tokens with black text, blue when selected; text takes the tag text colour of
    // the appearance (the view's field follows it).
    if (isTag()) {
        const QString background =
            fSelected ? QStringLiteral("rgb(0, 122, 255)") : QStringLiteral("rgb(170, 170, 170)");
        setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: black; border: none; border-radius: 5px; }")
                          .arg(background));
    } else {
        const std::optional<QvColor> text = ColorPalette::tagTextFieldTextColorText();
        const QString colour = text && text->nsColor ? text->nsColor->name() : QStringLiteral("palette(text)");
        setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; border: none; }").arg(colour));
    }
}

QMenu* QvTagTextField::createContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove = menu->addAction(QStringLiteral("Remove"));
    QPointer<QvTagTextField> self(this);
    QObject::connect(remove, &QAction::triggered, menu, [self] {
        if (self) {
            self->removeFromSuperview();
        }
    });
    return menu;
}

void QvTagTextField::removeFromSuperview()
{
    QvTagTextView* view = fDelegeate;
    fDelegeate = nullptr;
    hide();
    if (view != nullptr) {
        view->tagTextFieldWasRemovedFromSuperview(this);
    }
    // Removal may happen inside this segment's own key or menu handling.
    deleteLater();
}

int QvTagTextField::fittedWidth() const
{
    const QMargins margins = textMargins();
    // The line edit keeps two pixels on each side of its text, plus one for the caret.
    return fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + 5;
}

bool QvTagTextField::event(QEvent* event)
{
    // Tab chooses a suggestion and never moves the focus; Shift+Tab and Ctrl+Tab leave the whole
    // field (backward and forward), as in any field where Tab has a meaning of its own.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && fDelegeate != nullptr) {
            const bool backward = key->key() == Qt::Key_Backtab || key->modifiers().testFlag(Qt::ShiftModifier);
            if (backward || key->modifiers().testFlag(Qt::ControlModifier)) {
                fDelegeate->hideSuggestions();
                leaveField(!backward);
            } else {
                fDelegeate->doCommand(this, Command::kInsertTab);
            }
            return true;
        }
    }
    return QLineEdit::event(event);
}

void QvTagTextField::leaveField(bool forward)
{
    // The segments are the view's children: the next stop is the first one outside the view.
    QWidget* view = parentWidget();
    QWidget* candidate = this;
    while ((candidate = forward ? candidate->nextInFocusChain() : candidate->previousInFocusChain()) != this) {
        const bool inView = view != nullptr && (candidate == view || view->isAncestorOf(candidate));
        if (!inView && candidate->window() == window() && candidate->isVisibleTo(window()) && candidate->isEnabled() &&
            (candidate->focusPolicy() & Qt::TabFocus) != 0 && candidate->focusProxy() == nullptr) {
            candidate->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

void QvTagTextField::keyPressEvent(QKeyEvent* event)
{
    if (fDelegeate == nullptr) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const bool word = event->modifiers().testFlag(Qt::ControlModifier);
    std::optional<Command> command;
    switch (event->key()) {
    case Qt::Key_Up:
        command = Command::kMoveUp;
        break;
    case Qt::Key_Down:
        command = Command::kMoveDown;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        command = Command::kInsertNewline;
        break;
    case Qt::Key_Right:
        command = word ? Command::kMoveWordRight : Command::kMoveRight;
        break;
    case Qt::Key_Left:
        command = word ? Command::kMoveWordLeft : Command::kMoveLeft;
        break;
    case Qt::Key_Backspace:
        command = Command::kDeleteBackward;
        break;
    default:
        break;
    }
    if (command && fDelegeate->doCommand(this, *command)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void QvTagTextField::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && fDelegeate != nullptr) {
        fDelegeate->tagTextFieldWasClicked(this);
    }
}

void QvTagTextField::contextMenuEvent(QContextMenuEvent* event)
{
    QvPresentMenu(createContextMenu(this), event->globalPos());
    event->accept();
}
