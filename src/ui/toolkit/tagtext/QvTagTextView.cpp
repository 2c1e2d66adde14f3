// The one-line token editor of texts and tags, with its suggestions.

#include "ui/toolkit/tagtext/QvTagTextView.h"

#include "shell/style/ColorPalette.h"
#include "shell/style/QvAppearance.h"
#include "ui/toolkit/FocusMark.h"
#include "ui/toolkit/UiErrors.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <utility>

using Command = QvTagTextField::Command;

QvTagTextView::QvTagTextView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, false);
    setMinimumHeight(24);
    // The ring follows the keyboard into and out of the view's segments.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Both ends are checked: focus leaving a segment repaints to drop the ring, and focus
        // entering one repaints to draw it, because paintEvent decides from the focus widget.
        if ((old != nullptr && isAncestorOf(old)) || (now != nullptr && isAncestorOf(now))) {
            update();
        }
    });
}

QvTagTextView::~QvTagTextView()
{
    // The list lives in the page's widget; it goes with the view.
    delete fSuggestions.data();
    // A segment's key, click, text and removal handlers check this back pointer, so once it is
    // cleared none of them reaches the view while its children are destroyed.
    for (QvTagTextField* field : fSortedSubviews) {
        field->fDelegeate = nullptr;
    }
}

QvError QvTagTextView::setup()
{
    // The view starts with one empty text segment, so there is always a field to type in. Layout
    // comes last and is skipped when the list fails.
    add(new QvTagTextField(QvTagTextFieldTagType::kText, QString()));
    const QvError error = setupSuggestions();
    if (error != kQvNoError) {
        return error;
    }
    repositionViews();
    return kQvNoError;
}

QvError QvTagTextView::setupSuggestions()
{
    if (fSuggestions) {
        return kQvNoError;
    }
    // The list is created without a parent and placed in a host only by showSuggestionsIn. It
    // never takes focus, so the keyboard stays in the segment while Up and Down move its current
    // row through doCommand.
    auto* list = new QListWidget();
    list->setFocusPolicy(Qt::NoFocus);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setObjectName(QStringLiteral("kTagTextSuggestionsID"));
    list->hide();
    QObject::connect(list, &QListWidget::itemClicked, this,
                     [this](QListWidgetItem* item) { choose(fSuggestions ? fSuggestions->row(item) : -1); });
    fSuggestions = list;
    return kQvNoError;
}

void QvTagTextView::clear()
{
    // Segments are detached and deleted later, since clearing can run inside one of their own
    // handlers. The filter state is reset and the list hidden, but the delegate is not notified.
    for (QvTagTextField* field : fSortedSubviews) {
        field->fDelegeate = nullptr;
        field->hide();
        field->deleteLater();
    }
    fSortedSubviews.clear();
    fInputBuffer.clear();
    fTempHold.reset();
    hideSuggestions();
}

void QvTagTextView::wire(QvTagTextField* field)
{
    // The textEdited handler checks this back pointer on each edit, so a segment that was detached
    // and awaits deletion no longer reports.
    field->fDelegeate = this;
    field->setParent(this);
    QObject::connect(field, &QLineEdit::textEdited, this, [this, field] {
        if (field->fDelegeate == this) {
            controlTextDidChange(field);
        }
    });
    // Editing a segment anew forgets what followed an earlier token.
    field->installEventFilter(this);
    // Reparenting hides a widget in Qt, so the segment is shown again and coloured for its type.
    field->show();
    field->setColor();
}

void QvTagTextView::add(QvTagTextField* field)
{
    wire(field);
    fSortedSubviews.push_back(field);
    tellDelegate();
}

void QvTagTextView::insert(QvTagTextField* field, int index)
{
    wire(field);
    // The index is clamped into 0..size: -1 inserts at the front, and a too-large index appends.
    index = std::clamp(index, 0, static_cast<int>(fSortedSubviews.size()));
    fSortedSubviews.insert(fSortedSubviews.begin() + index, field);
    tellDelegate();
}

void QvTagTextView::tellDelegate()
{
    if (fDelegate != nullptr) {
        fDelegate->tagTextDidChange(this);
    }
}

int QvTagTextView::indexOf(const QvTagTextField* field) const
{
    for (size_t index = 0; index < fSortedSubviews.size(); ++index) {
        if (fSortedSubviews[index] == field) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

std::vector<QvTagTextSegment> QvTagTextView::segments() const
{
    std::vector<QvTagTextSegment> result;
    result.reserve(fSortedSubviews.size());
    for (const QvTagTextField* field : fSortedSubviews) {
        // Each entry holds a segment's type and raw text; tag texts carry no brackets, which
        // QvTagTextJoin adds back.
        result.push_back({field->fType, field->text()});
    }
    return result;
}

void QvTagTextView::repositionViews()
{
    // Lays the segments out left to right at a running offset x, each as wide as its text and
    // centred vertically, and merges any two adjacent texts into the first of them.
    int x = 0;
    QvTagTextField* current = nullptr;
    // The index advances only when no merge happened, so the segment that moved into this slot is
    // compared with `current` again; three texts in a row become one.
    for (size_t index = 0; index < fSortedSubviews.size();) {
        QvTagTextField* next = fSortedSubviews[index];
        if (current != nullptr && !current->isTag() && !next->isTag()) {
            // Two texts side by side become one; the caret stands where the second began.
            const int join = static_cast<int>(current->text().size());
            const bool hadFocus = next->hasFocus();
            current->setText(current->text() + next->text());
            current->setCursorPosition(join);
            if (hadFocus) {
                current->setFocus();
            }
            // `current` was already placed and x advanced past it, so x steps back and it is
            // placed again below with the merged width. When "ab" at 0 and "cd" merge, x returns
            // to 0 and "abcd" is laid out there.
            x -= current->width();
            fSortedSubviews.erase(fSortedSubviews.begin() + static_cast<std::ptrdiff_t>(index));
            next->fDelegeate = nullptr;
            next->hide();
            next->deleteLater();
        } else {
            current = next;
            ++index;
        }
        const int width = current->fittedWidth() + (current->isTag() ? 2 : 0);
        const int height = current->sizeHint().height();
        // A segment taller than the view is pinned to the top rather than given a negative y.
        current->setGeometry(x, std::max(0, (this->height() - height) / 2), width, height);
        x += width;
    }
    if (!fSortedSubviews.empty()) {
        QvTagTextField* last = fSortedSubviews.back();
        // The last segment stretches to the view's right edge and is at least one pixel wide.
        last->resize(std::max(1, width() - last->x()), last->height());
    }
}

void QvTagTextView::setColor()
{
    for (QvTagTextField* field : fSortedSubviews) {
        field->setColor();
    }
    if (fSuggestions) {
        styleSuggestions();
    }
    update();
}

bool QvTagTextView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        fTempHold.reset();
    }
    return QWidget::eventFilter(watched, event);
}

void QvTagTextView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    repositionViews();
}

void QvTagTextView::paintEvent(QPaintEvent*)
{
    // A field of the tag text appearance (light or dark with the program's), with a grey rounded
    // border.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // The inset of one pixel keeps the two-pixel border pen, which is centred on the path, inside
    // the widget.
    outline.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    if (const std::optional<QvNamedAppearance> look = QvAppearance::tagTextFieldText()) {
        painter.fillPath(outline, look->palette().color(QPalette::Base));
    }
    if (const std::optional<QvColor> border = ColorPalette::systemGray(); border && border->nsColor) {
        painter.setPen(QPen(*border->nsColor, 2));
        painter.drawPath(outline);
    }
    // One of its segments has the keyboard: the field shows the ring of a focused text field.
    if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && isAncestorOf(focus)) {
        QvPaintFocusMarkFor(painter, this, QRectF(rect()), 5, palette().color(QPalette::Base));
    }
}

void QvTagTextView::selectOnly(QvTagTextField* selected)
{
    for (QvTagTextField* field : fSortedSubviews) {
        field->setSelectedSegment(field == selected);
    }
}

bool QvTagTextView::isSuggestionListShown() const
{
    // Shown means placed in a host and not hidden; a list that was never given a parent does not
    // count.
    return fSuggestions && fSuggestions->parentWidget() != nullptr && !fSuggestions->isHidden();
}

void QvTagTextView::showSuggestionsIn(QWidget* host, const QRect& frame)
{
    if (!fSuggestions && setupSuggestions() != kQvNoError) {
        return;
    }
    // Entries are refreshed for the current filter before the frame is stored and the list is
    // styled and fitted. Without a host, the list is prepared but stays hidden.
    reloadSuggestions();
    fSuggestionsFrame = frame;
    styleSuggestions();
    fitSuggestions();
    if (host != nullptr) {
        if (fSuggestions->parentWidget() != host) {
            fSuggestions->setParent(host);
        }
        fSuggestions->show();
        fSuggestions->raise();
    }
    if (fSuggestions->count() > 0) {
        fSuggestions->setCurrentRow(0);
    }
}

void QvTagTextView::styleSuggestions()
{
    // Colours set by a style sheet hold whatever the host's palette, style or the desktop theme
    // say; a list drawn by the palette alone showed as an empty black box on some desktops.
    const std::optional<QvNamedAppearance> appearance =
        QvNamedAppearance::named(QLatin1String(QvStyleIsDark() ? "DarkAqua" : "Aqua"));
    if (!appearance) {
        return;
    }
    const QPalette colours = appearance->palette();
    const QString style = QStringLiteral("QListWidget { background: %1; color: %2; border: 1px solid %3; }"
                                         "QListWidget::item { padding: 2px 0; }"
                                         "QListWidget::item:selected { background: %4; color: %5; }")
                              .arg(colours.color(QPalette::Base).name(), colours.color(QPalette::Text).name(),
                                   colours.color(QPalette::Mid).name(), colours.color(QPalette::Highlight).name(),
                                   colours.color(QPalette::HighlightedText).name());
    // The style is compared first because each new style sheet makes Qt re-polish the list.
    if (fSuggestions->styleSheet() != style) {
        fSuggestions->setStyleSheet(style);
    }
}

void QvTagTextView::fitSuggestions()
{
    // As high as its entries, never more than the frame it was given; a long list scrolls.
    fSuggestions->ensurePolished();
    const int rows = fSuggestions->count();
    // Three rows of 18 pixels and a 1-pixel frame give 56. A 100-pixel frame keeps 56; a 40-pixel
    // frame caps it at 40, and the rest scrolls.
    int content = 2 * fSuggestions->frameWidth();
    for (int row = 0; row < rows; ++row) {
        content += fSuggestions->sizeHintForRow(row);
    }
    const QRect& frame = fSuggestionsFrame;
    fSuggestions->setGeometry(frame.x(), frame.y(), frame.width(), std::min(frame.height(), content));
}

void QvTagTextView::hideSuggestions()
{
    if (fSuggestions) {
        fSuggestions->clearSelection();
        fSuggestions->hide();
    }
}

void QvTagTextView::reloadSuggestions()
{
    if (!fSuggestions) {
        return;
    }
    fSuggestions->clear();
    // A negative count is taken as none, and a row without a value shows as an empty entry.
    const int count = fDelegate != nullptr ? std::max(0, fDelegate->numberOfChoices(fInputBuffer)) : 0;
    for (int row = 0; row < count; ++row) {
        fSuggestions->addItem(fDelegate->valueAt(row, fInputBuffer).value_or(QString()));
    }
}

void QvTagTextView::controlTextDidChange(QvTagTextField* field)
{
    const QString text = field->text();
    // An empty token turns suggestions off: every edit then takes the reset branch below.
    const qsizetype token = fToken.isEmpty() ? -1 : text.indexOf(fToken);
    if (token >= 0) {
        const qsizetype start = token + fToken.size();
        const qsizetype nextToken = text.indexOf(fToken, start);
        // The part is what follows the first token, up to the next token or the end.
        const QString part = text.mid(start, nextToken < 0 ? -1 : nextToken - start);
        if (!fTempHold) {
            // The part found at the first edit after focus is held, and each occurrence of it is
            // removed from every later filter. With the token "<", typing "<" into "Card_" holds
            // "", so "Card_<ye" then filters by "ye".
            fTempHold = part;
        }
        fInputBuffer = part;
        if (!fTempHold->isEmpty()) {
            fInputBuffer.remove(*fTempHold);
        }
        fEditingSegment = field;
        // An open list is refreshed in place and keeps a current row; a closed list is left to the
        // delegate to position.
        if (isSuggestionListShown()) {
            reloadSuggestions();
            fitSuggestions();
            if (fSuggestions->count() > 0 && fSuggestions->currentRow() < 0) {
                fSuggestions->setCurrentRow(0);
            }
        } else if (fDelegate != nullptr) {
            fDelegate->position(this);
        }
    } else {
        fInputBuffer.clear();
        fTempHold.reset();
        fEditingSegment = nullptr;
        hideSuggestions();
    }
    // Every edit selects only the edited segment, refits the layout to the new text width and
    // notifies the delegate.
    selectOnly(field);
    repositionViews();
    tellDelegate();
}

void QvTagTextView::choose(int row)
{
    std::optional<QString> value;
    if (fDelegate != nullptr && row >= 0) {
        // The value comes from the same filter the list was built with. With no delegate, a
        // negative row or no value, the segments stay as they are and the list is only hidden.
        value = fDelegate->valueAt(row, fInputBuffer);
    }
    if (value) {
        // The segment whose typing set the filter, else the first one holding the token.
        int found = fEditingSegment ? indexOf(fEditingSegment) : -1;
        // The remembered segment is dropped when it has left the view or no longer holds the
        // token.
        if (found < 0 || !fSortedSubviews[found]->text().contains(fToken)) {
            found = -1;
            for (size_t index = 0; index < fSortedSubviews.size(); ++index) {
                if (!fSortedSubviews[index]->isTag() && fSortedSubviews[index]->text().contains(fToken)) {
                    found = static_cast<int>(index);
                    break;
                }
            }
        }
        if (found >= 0) {
            QvTagTextField* segment = fSortedSubviews[found];
            const QString text = segment->text();
            const QString marker = fToken + fInputBuffer;
            // The token together with the typed filter is replaced; when that exact text is
            // absent, as when held text was removed from the filter, only the token is replaced.
            // "Card_<ye_x" with the filter "ye" splits into "Card_", the new tag and "_x".
            qsizetype at = text.indexOf(marker);
            qsizetype length = marker.size();
            if (at < 0) {
                at = text.indexOf(fToken);
                length = fToken.size();
            }
            // What stood after the filter is kept whole; a missing part is empty.
            const QString before = text.left(at);
            const QString after = text.mid(at + length);
            // The old segment is deleted later, since choosing can run inside that segment's own
            // key handling.
            fSortedSubviews.erase(fSortedSubviews.begin() + found);
            segment->fDelegeate = nullptr;
            segment->hide();
            segment->deleteLater();
            auto* afterField = new QvTagTextField(QvTagTextFieldTagType::kText, after);
            auto* tag = new QvTagTextField(QvTagTextFieldTagType::kTag, *value);
            auto* beforeField = new QvTagTextField(QvTagTextFieldTagType::kText, before);
            // One notice after the three insertions, so the delegate never sees half a change.
            QvTagTextViewDelegate* delegate = std::exchange(fDelegate, nullptr);
            // Each insertion goes at the same index, so inserting after, tag and then before
            // leaves them in the order before, tag, after.
            insert(afterField, found);
            insert(tag, found);
            insert(beforeField, found);
            fDelegate = delegate;
            // The caret goes to the start of the text after the new tag, where typing continues.
            afterField->setFocus();
            afterField->setCursorPosition(0);
            fInputBuffer.clear();
            fTempHold.reset();
            fEditingSegment = nullptr;
            repositionViews();
            tellDelegate();
        }
    }
    hideSuggestions();
}

// Finds the nearest text segment to the left, skipping at most one tag, which it reports. [text A,
// tag T, text B] at index 2 gives A with T; index 0, a tag at the front or two tags in a row give
// none.
QvTagTextField* QvTagTextView::leftTarget(int index, QvTagTextField** tagBetween) const
{
    *tagBetween = nullptr;
    if (index <= 0) {
        return nullptr;
    }
    QvTagTextField* previous = fSortedSubviews[index - 1];
    if (!previous->isTag()) {
        return previous;
    }
    if (index >= 2 && !fSortedSubviews[index - 2]->isTag()) {
        *tagBetween = previous;
        return fSortedSubviews[index - 2];
    }
    return nullptr;
}

bool QvTagTextView::doCommand(QvTagTextField* field, Command command)
{
    // True means the view consumed the key, and false leaves it to the line edit; a field that is
    // not in the view handles its own keys.
    const int index = indexOf(field);
    if (index < 0) {
        return false;
    }
    // The start counts only without a selection, so Backspace over selected text at position 0
    // still deletes that text; the end ignores any selection.
    const bool atStart = field->cursorPosition() == 0 && !field->hasSelectedText();
    const bool atEnd = field->cursorPosition() == field->text().size();
    switch (command) {
    case Command::kMoveUp:
    case Command::kMoveDown:
        if (isSuggestionListShown() && fSuggestions->count() > 0) {
            const int step = command == Command::kMoveUp ? -1 : 1;
            // Up and Down are consumed even without a list. The row stays inside the list, so Up
            // on the first row keeps it.
            const int row = std::clamp(fSuggestions->currentRow() + step, 0, fSuggestions->count() - 1);
            fSuggestions->setCurrentRow(row);
        }
        return true;
    case Command::kInsertNewline:
    case Command::kInsertTab:
        // Return and Tab are always consumed, and they choose only from an open list that has a
        // current row.
        if (isSuggestionListShown() && fSuggestions->currentRow() >= 0) {
            choose(fSuggestions->currentRow());
        }
        return true;
    case Command::kMoveRight:
    case Command::kMoveWordRight:
        if (!atEnd) {
            if (command == Command::kMoveRight) {
                field->cursorForward(false);
                // A plain step deselects the segment on the left, which an earlier press may have
                // selected.
                if (index > 0) {
                    fSortedSubviews[index - 1]->setSelectedSegment(false);
                }
            } else {
                field->cursorWordForward(false);
                selectOnly(field);
            }
            return true;
        }
        // At the end, the caret jumps to the next text segment, skipping tags. The segment passed
        // over is selected and one press is counted there, so a single Left press leads straight
        // back.
        for (size_t next = index + 1; next < fSortedSubviews.size(); ++next) {
            QvTagTextField* target = fSortedSubviews[next];
            if (!target->isTag()) {
                target->setFocus();
                target->setCursorPosition(0);
                fSortedSubviews[next - 1]->setSelectedSegment(true);
                target->fReservedCounter += 1;
                break;
            }
        }
        return true;
    case Command::kMoveLeft: {
        if (!atStart) {
            field->fReservedCounter = 0;
            field->cursorBackward(false);
            return true;
        }
        QvTagTextField* tag = nullptr;
        QvTagTextField* target = leftTarget(index, &tag);
        if (target == nullptr) {
            return true;
        }
        // At the start, the first press only selects the tag in between and is counted. The second
        // press moves the caret to the end of the text on the left and deselects the tag.
        if (field->fReservedCounter < 1) {
            if (tag != nullptr) {
                tag->setSelectedSegment(true);
            }
            field->fReservedCounter += 1;
        } else {
            target->setFocus();
            target->setCursorPosition(static_cast<int>(target->text().size()));
            if (tag != nullptr) {
                tag->setSelectedSegment(false);
            }
            field->fReservedCounter = 0;
        }
        return true;
    }
    case Command::kMoveWordLeft: {
        // The word step jumps past the tag on the first press, without the counting of a plain
        // step.
        if (!atStart) {
            field->cursorWordBackward(false);
            return true;
        }
        QvTagTextField* tag = nullptr;
        QvTagTextField* target = leftTarget(index, &tag);
        if (target != nullptr) {
            target->setFocus();
            target->setCursorPosition(static_cast<int>(target->text().size()));
            if (tag != nullptr) {
                tag->setSelectedSegment(false);
            }
        }
        return true;
    }
    case Command::kDeleteBackward:
        if (!atStart) {
            return false; // the line edit's own Backspace, reported as an edit
        }
        // At the start, the first Backspace selects the segment on the left and the second removes
        // it, which then reaches tagTextFieldWasRemovedFromSuperview.
        if (field->fReservedCounter < 1) {
            field->fReservedCounter += 1;
            if (index > 0) {
                fSortedSubviews[index - 1]->setSelectedSegment(true);
            }
        } else {
            field->fReservedCounter = 0;
            if (index > 0) {
                fSortedSubviews[index - 1]->removeFromSuperview();
            }
        }
        return true;
    }
    return false;
}

void QvTagTextView::tagTextFieldWasClicked(QvTagTextField* clicked)
{
    selectOnly(clicked);
    // Tags never take the keyboard. Clicking one selects it and puts the caret at the start of the
    // segment after it, when there is one.
    if (clicked->isTag()) {
        const int index = indexOf(clicked);
        if (index >= 0 && index + 1 < static_cast<int>(fSortedSubviews.size())) {
            fSortedSubviews[index + 1]->setFocus();
            fSortedSubviews[index + 1]->setCursorPosition(0);
        }
    }
}

void QvTagTextView::tagTextFieldWasRemovedFromSuperview(QvTagTextField* field)
{
    const int index = indexOf(field);
    // A segment already taken out of the list, as by clear, changes nothing.
    if (index < 0) {
        return;
    }
    fSortedSubviews.erase(fSortedSubviews.begin() + index);
    // The texts on both sides merge, the caret at the join, where the user goes on typing.
    if (index > 0 && index < static_cast<int>(fSortedSubviews.size()) && !fSortedSubviews[index - 1]->isTag() &&
        !fSortedSubviews[index]->isTag()) {
        // Focus goes to the left text before layout, because repositionViews merges the right text
        // into it and moves focus only when the merged-away segment had it; the caret lands at the
        // join either way.
        fSortedSubviews[index - 1]->setFocus();
    }
    repositionViews();
    // Removing a tag changes the value at once.
    tellDelegate();
}
