#pragma once
// A one-line token editor: a row of segments, editable texts and read-only tags, standing for the
// value in which each tag is written in angle brackets. Typing the token "%" in a text segment opens
// a list of suggestions under the view, filtered by what follows the token; choosing one replaces
// the token and the filter by a tag. Arrows and Backspace step over, select and delete tags. The
// view knows nothing of forms: its delegate supplies the suggestions, places the list and keeps the
// value. Main thread only.

#include "foundation/QvError.h"
#include "ui/toolkit/tagtext/QvTagTextField.h"
#include "ui/toolkit/tagtext/QvTagTextSegments.h"

#include <QListWidget>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QvTagTextView;

class QvTagTextViewDelegate
{
public:
    virtual ~QvTagTextViewDelegate() = default;
    virtual void tagTextDidChange(QvTagTextView* view) = 0;
    // The suggestion at a row of the list filtered by `filter`.
    virtual std::optional<QString> valueAt(int row, const QString& filter) = 0;
    virtual int numberOfChoices(const QString& filter) = 0;
    // Shows the suggestion list (showSuggestionsIn).
    virtual void position(QvTagTextView* view) = 0;
};

class QvTagTextView : public QWidget
{
public:
    explicit QvTagTextView(QWidget* parent = nullptr);
    ~QvTagTextView() override;

    // Supplies the suggestions and keeps the value; null for none.
    void setDelegate(QvTagTextViewDelegate* delegate) { fDelegate = delegate; }

    // Adds the trailing empty text segment and builds the suggestion list.
    [[nodiscard]] QvError setup();
    [[nodiscard]] QvError setupSuggestions();
    // Removes every segment (before a new value is loaded).
    void clear();
    // Appends a segment / inserts it at an index of the sorted segments (0 up to their count).
    void add(QvTagTextField* field);
    void insert(QvTagTextField* field, int index);
    // Merges neighbouring texts and places the segments left to right; the last reaches the edge.
    void repositionViews();
    void setColor();

    const std::vector<QvTagTextField*>& sortedSubviews() const { return fSortedSubviews; }
    std::vector<QvTagTextSegment> segments() const;
    QString value() const { return QvTagTextJoin(segments()); }

    // The suggestion list; shown while it is visible in a host widget.
    QListWidget* suggestionsList() const { return fSuggestions; }
    bool isSuggestionListShown() const;
    // Places the list in `host` at `frame` (host coordinates), no higher than its entries, in the
    // current appearance's colours, and selects its first row.
    void showSuggestionsIn(QWidget* host, const QRect& frame);
    void hideSuggestions();
    // Chooses a row of the suggestion list.
    void choose(int row);

    // Called by the segments.
    void controlTextDidChange(QvTagTextField* field);
    bool doCommand(QvTagTextField* field, QvTagTextField::Command command);
    void tagTextFieldWasClicked(QvTagTextField* field);
    void tagTextFieldWasRemovedFromSuperview(QvTagTextField* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QvTagTextViewDelegate* fDelegate = nullptr;
    QString fToken = QStringLiteral("%");
    QString fInputBuffer;
    std::optional<QString> fTempHold;

    int indexOf(const QvTagTextField* field) const;
    void wire(QvTagTextField* field);
    void selectOnly(QvTagTextField* field);
    // The text segment that a left move from `field` reaches, and the tag passed on the way.
    QvTagTextField* leftTarget(int index, QvTagTextField** tagBetween) const;
    void reloadSuggestions();
    void styleSuggestions();
    void fitSuggestions();
    void tellDelegate();

    std::vector<QvTagTextField*> fSortedSubviews;
    QPointer<QListWidget> fSuggestions;
    // Where the list may be shown, in its host: the most it takes.
    QRect fSuggestionsFrame;
    // The segment whose change set the filter: the one a chosen suggestion splits.
    QPointer<QvTagTextField> fEditingSegment;
};
