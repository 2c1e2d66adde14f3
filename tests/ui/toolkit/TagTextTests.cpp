// The tag text field: the value as segments and back, suggestions, and the keys that move over,
// select and delete tags.

#include "support/qt/ForcedAppearance.h"
#include "ui/toolkit/tagtext/QvTagTextSegments.h"
#include "ui/toolkit/tagtext/QvTagTextView.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Type = QvTagTextFieldTagType;

// Builds a text segment from a UTF-8 literal.
QvTagTextSegment Text(const char* text)
{
    return {Type::kText, QString::fromUtf8(text)};
}

// Builds a tag segment, whose text is the name without angle brackets.
QvTagTextSegment Tag(const char* text)
{
    return {Type::kTag, QString::fromUtf8(text)};
}

struct SplitCase
{
    const char* value;
    std::vector<QvTagTextSegment> segments;
};

// Each value must split into exactly the listed segments and join back to itself. A stray ">" ends
// a text segment ("ab>" then "cd"). An unclosed "<" starts text, so "<a<b>" gives the text "<a"
// then the tag "b", and "<>" is an empty tag.
TEST(TagTextSegments, SplitsAndRebuildsEveryExample)
{
    const std::vector<SplitCase> cases = {
        {"Card_<JOB ID>_<YEAR>", {Text("Card_"), Tag("JOB ID"), Text("_"), Tag("YEAR")}},
        {"<JOB ID><YEAR>", {Tag("JOB ID"), Tag("YEAR")}},
        {"", {}},
        {"ab>cd", {Text("ab>"), Text("cd")}},
        {"abc<JOB ID>def", {Text("abc"), Tag("JOB ID"), Text("def")}},
        // An unclosed tag is text as typed, at the end and when another "<" interrupts it.
        {"Card_<JOB", {Text("Card_"), Text("<JOB")}},
        {"<JOB", {Text("<JOB")}},
        {"<a<b>", {Text("<a"), Tag("b")}},
        {"<>", {Tag("")}},
        {"x%<DAY>", {Text("x%"), Tag("DAY")}},
    };
    for (const SplitCase& testCase : cases) {
        SCOPED_TRACE(testCase.value);
        const std::vector<QvTagTextSegment> segments = QvTagTextSplit(QString::fromUtf8(testCase.value));
        EXPECT_EQ(segments, testCase.segments);
        EXPECT_EQ(QvTagTextJoin(segments).toStdString(), testCase.value);
    }
}

// The seed is fixed, so each run tries the same 10000 values. The values are 0 to 24 characters
// drawn from both brackets, the token "%", a multi-byte letter and a space. ASSERT stops at the
// first value that fails the round trip and prints it.
TEST(TagTextSegments, EveryGeneratedTextSplitsAndRebuildsToItself)
{
    const std::vector<QString> alphabet = {"<", ">", "%", "a", "_", " ", QString::fromUtf8("é")};
    std::mt19937 random(20261211);
    std::uniform_int_distribution<size_t> letter(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 24);
    for (int round = 0; round < 10000; ++round) {
        QString value;
        for (int count = length(random); count > 0; --count) {
            value += alphabet[letter(random)];
        }
        ASSERT_EQ(QvTagTextJoin(QvTagTextSplit(value)), value) << value.toStdString();
    }
}

// Strip removes the brackets only from a complete tag, so "<JOB" stays as it is.
TEST(TagTextSegments, StripsAndMatchesSuggestions)
{
    EXPECT_EQ(QvTagTextStrip("<JOB ID>"), "JOB ID");
    EXPECT_EQ(QvTagTextStrip("abc"), "abc");
    EXPECT_EQ(QvTagTextStrip("<JOB"), "<JOB");

    // The expected matches act as a case-insensitive prefix of the tag's name: "y" matches YEAR
    // but not DAY. An empty filter matches all four, in list order.
    const QStringList list = {"<JOB ID>", "<YEAR>", "<MONTH>", "<DAY>"};
    struct MatchCase
    {
        QString filter;
        QStringList expected;
    };
    const std::vector<MatchCase> cases = {
        {"y", {"<YEAR>"}}, {"", list}, {"job", {"<JOB ID>"}}, {"JOB I", {"<JOB ID>"}}, {"x", {}},
    };
    for (const MatchCase& testCase : cases) {
        QStringList matched;
        for (const QString& entry : list) {
            if (QvTagTextMatches(entry, testCase.filter)) {
                matched << entry;
            }
        }
        EXPECT_EQ(matched, testCase.expected) << testCase.filter.toStdString();
    }
}

// Offers the four folder-name tags, shows the list under the view and records every value.
class TagDelegate : public QvTagTextViewDelegate
{
public:
    // page is where the suggestion list is placed.
    explicit TagDelegate(QWidget* page) : fPage(page) {}

    // Every change the view reports is appended, so back() is the latest value.
    void tagTextDidChange(QvTagTextView* view) override { fValues.push_back(view->value()); }
    // The row-th match for the filter, without brackets, so filter "jo" at row 0 gives "JOB ID".
    // Out-of-range rows give nullopt.
    std::optional<QString> valueAt(int row, const QString& filter) override
    {
        const QStringList matches = matching(filter);
        if (row < 0 || row >= matches.size()) {
            return std::nullopt;
        }
        return QvTagTextStrip(matches[row]);
    }
    // Records the filter, so tests can see what the view filtered by.
    int numberOfChoices(const QString& filter) override
    {
        fLastFilter = filter;
        return static_cast<int>(matching(filter).size());
    }
    // Places the list directly under the view in page coordinates, as wide as the view and four of
    // its heights tall: 400 by 112 for the 28-high view the tests use.
    void position(QvTagTextView* view) override
    {
        const QRect frame(view->mapTo(fPage, QPoint(0, 0)), view->size());
        view->showSuggestionsIn(fPage, QRect(frame.x(), frame.bottom() + 1, frame.width(), frame.height() * 4));
    }

    QStringList matching(const QString& filter) const
    {
        QStringList result;
        for (const QString& entry : fList) {
            if (QvTagTextMatches(entry, filter)) {
                result << entry;
            }
        }
        return result;
    }

    QWidget* fPage;
    QStringList fList = {"<JOB ID>", "<YEAR>", "<MONTH>", "<DAY>"};
    std::vector<QString> fValues;
    // The filter the view last asked the suggestions for.
    QString fLastFilter;
};

// A page holding a tag view loaded with a value (as the form row loads it) and a plain field.
class TagTextPage : public ::testing::Test
{
protected:
    // Builds a fresh page on each call. Assigning fPage first destroys the previous page with its
    // view, so the old delegate is replaced only after no view uses it.
    void load(const QString& value)
    {
        fPage = std::make_unique<QWidget>();
        fPage->resize(500, 300);
        auto* layout = new QVBoxLayout(fPage.get());
        fView = new QvTagTextView(fPage.get());
        fView->setFixedSize(400, 28);
        layout->addWidget(fView);
        fOther = new QLineEdit(fPage.get());
        layout->addWidget(fOther);
        layout->addStretch();
        fDelegate = std::make_unique<TagDelegate>(fPage.get());
        fView->setDelegate(fDelegate.get());
        // One field per split segment, as the form row loads a value. The test requires setup() to
        // return 0.
        for (const QvTagTextSegment& segment : QvTagTextSplit(value)) {
            fView->add(new QvTagTextField(segment.type, segment.text));
        }
        ASSERT_EQ(fView->setup(), 0);
        fPage->show();
        // Waiting for the active window lets focus and key events reach the fields.
        QApplication::setActiveWindow(fPage.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(fPage.get()));
    }

    // Focuses the segment at this index of sortedSubviews and puts the caret at the given
    // position. Processing events lets the focus change take effect.
    void focus(int segment, int caret)
    {
        QvTagTextField* field = fView->sortedSubviews().at(segment);
        field->setFocus();
        field->setCursorPosition(caret);
        QApplication::processEvents();
    }

    // Null when the focus is outside the tag fields, for example on fOther.
    QvTagTextField* focused() const { return dynamic_cast<QvTagTextField*>(QApplication::focusWidget()); }
    // Index of the focused field in sortedSubviews, or -1 when the focus is elsewhere.
    int focusedIndex() const
    {
        const auto& fields = fView->sortedSubviews();
        for (size_t index = 0; index < fields.size(); ++index) {
            if (fields[index] == QApplication::focusWidget()) {
                return static_cast<int>(index);
            }
        }
        return -1;
    }
    // Only tag segments count as selected here.
    std::vector<int> selected() const
    {
        std::vector<int> result;
        const auto& fields = fView->sortedSubviews();
        for (size_t index = 0; index < fields.size(); ++index) {
            if (fields[index]->isSelectedSegment() && fields[index]->isTag()) {
                result.push_back(static_cast<int>(index));
            }
        }
        return result;
    }

    std::unique_ptr<QWidget> fPage;
    QvTagTextView* fView = nullptr;
    QLineEdit* fOther = nullptr;
    std::unique_ptr<TagDelegate> fDelegate;
};

// After a trailing tag the view holds an empty text segment, so the caret has somewhere to go. The
// value does not change because of it.
TEST_F(TagTextPage, LoadingKeepsAnEmptyTextAfterATrailingTagAndMergesTrailingText)
{
    load("<JOB ID><YEAR>");
    EXPECT_EQ(fView->segments(), (std::vector<QvTagTextSegment>{Tag("JOB ID"), Tag("YEAR"), Text("")}));
    EXPECT_EQ(fView->value(), "<JOB ID><YEAR>");

    load("abc<DAY>def");
    EXPECT_EQ(fView->segments(), (std::vector<QvTagTextSegment>{Text("abc"), Tag("DAY"), Text("def")}));
    EXPECT_EQ(fView->value(), "abc<DAY>def");
    // Loading reports the loaded value to the delegate.
    EXPECT_EQ(fDelegate->fValues.back(), "abc<DAY>def");

    load("");
    EXPECT_EQ(fView->segments(), (std::vector<QvTagTextSegment>{Text("")}));
    // The last segment reaches the right edge.
    const QvTagTextField* last = fView->sortedSubviews().back();
    EXPECT_EQ(last->x() + last->width(), fView->width());
}

// Either a key with modifiers, or typed text sent as a series of key clicks when text is not
// empty.
struct Key
{
    Key(Qt::Key pressed, Qt::KeyboardModifiers held = Qt::NoModifier) : key(pressed), modifiers(held) {}
    explicit Key(const char* typed) : text(QString::fromUtf8(typed)) {}
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text; // typed text instead of a key
};

// Segment indexes count text and tags alike: "ab<JOB ID>cd" is 0 "ab", 1 "JOB ID", 2 "cd". An
// expected focus of -1 means the focus left the view.
struct KeyCase
{
    const char* name;
    const char* value;
    int startSegment;
    int startCaret;
    std::vector<Key> keys;
    const char* expectedValue;
    std::vector<int> expectedSelected; // selected tags
    int expectedFocus;                 // segment with the focus
    int expectedCaret;
};

// Names the explicit text constructor so braced lists can mix typed text with keys.
Key Typed(const char* text)
{
    return Key(text);
}

TEST_F(TagTextPage, KeySequences)
{
    // For example, in "two backspaces delete the tag", the first Backspace at the start of "cd"
    // selects JOB ID, and the second removes it. "ab" and "cd" merge into "abcd", with the caret
    // at 2 in segment 0. In "arrows move in the list", "%" opens the list, two Downs go from JOB
    // ID past YEAR to MONTH, and Enter inserts it.
    const std::vector<KeyCase> cases = {
        {"first backspace selects the tag", "ab<JOB ID>cd", 2, 0, {{Qt::Key_Backspace}}, "ab<JOB ID>cd", {1}, 2, 0},
        {"two backspaces delete the tag",
         "ab<JOB ID>cd",
         2,
         0,
         {{Qt::Key_Backspace}, {Qt::Key_Backspace}},
         "abcd",
         {},
         0,
         2},
        {"backspace inside text deletes a character",
         "ab<JOB ID>cd",
         2,
         2,
         {{Qt::Key_Backspace}},
         "ab<JOB ID>c",
         {},
         2,
         1},
        {"right over two tags selects the second",
         "ab<JOB ID><YEAR>",
         0,
         2,
         {{Qt::Key_Right}},
         "ab<JOB ID><YEAR>",
         {2},
         3,
         0},
        {"right then one backspace deletes the passed tag",
         "ab<JOB ID><YEAR>",
         0,
         2,
         {{Qt::Key_Right}, {Qt::Key_Backspace}},
         "ab<JOB ID>",
         {},
         2,
         0},
        {"left at the start selects, again moves over",
         "ab<JOB ID>cd",
         2,
         0,
         {{Qt::Key_Left}},
         "ab<JOB ID>cd",
         {1},
         2,
         0},
        {"second left lands at the end of the text before",
         "ab<JOB ID>cd",
         2,
         0,
         {{Qt::Key_Left}, {Qt::Key_Left}},
         "ab<JOB ID>cd",
         {},
         0,
         2},
        {"left at the start of the first segment does nothing", "ab<DAY>", 0, 0, {{Qt::Key_Left}}, "ab<DAY>", {}, 0, 0},
        {"left after a leading tag does nothing", "<DAY>cd", 1, 0, {{Qt::Key_Left}}, "<DAY>cd", {}, 1, 0},
        {"word left at the start jumps at once",
         "ab<JOB ID>cd",
         2,
         0,
         {{Qt::Key_Left, Qt::ControlModifier}},
         "ab<JOB ID>cd",
         {},
         0,
         2},
        {"word right at the end jumps over the tag",
         "ab<DAY>cd",
         0,
         2,
         {{Qt::Key_Right, Qt::ControlModifier}},
         "ab<DAY>cd",
         {1},
         2,
         0},
        {"return with the list hidden changes nothing", "ab", 0, 2, {{Qt::Key_Return}}, "ab", {}, 0, 2},
        {"tab stays in the field", "ab", 0, 1, {{Qt::Key_Tab}}, "ab", {}, 0, 1},
        // The other two leave the whole field, past its other segments, in either direction.
        {"shift tab leaves the field",
         "ab<DAY>cd",
         0,
         1,
         {{Qt::Key_Backtab, Qt::ShiftModifier}},
         "ab<DAY>cd",
         {},
         -1,
         0},
        {"control tab leaves the field",
         "ab<DAY>cd",
         0,
         1,
         {{Qt::Key_Tab, Qt::ControlModifier}},
         "ab<DAY>cd",
         {},
         -1,
         0},
        {"token and filter choose by return",
         "abcdef",
         0,
         3,
         {Typed("%jo"), {Qt::Key_Return}},
         "abc<JOB ID>def",
         {},
         2,
         0},
        {"filter y offers the year only", "", 0, 0, {Typed("%y"), {Qt::Key_Tab}}, "<YEAR>", {}, 2, 0},
        // An earlier segment holding the token is left alone: the one being edited is split.
        {"choosing splits the segment being edited",
         "x%<DAY>",
         2,
         0,
         {Typed("%y"), {Qt::Key_Return}},
         "x%<DAY><YEAR>",
         {},
         4,
         0},
        {"arrows move in the list",
         "x",
         0,
         1,
         {Typed("%"), {Qt::Key_Down}, {Qt::Key_Down}, {Qt::Key_Enter}},
         "x<MONTH>",
         {},
         2,
         0},
        {"deleting the token hides the list",
         "x",
         0,
         1,
         {Typed("%"), {Qt::Key_Backspace}, {Qt::Key_Return}},
         "x",
         {},
         0,
         1},
        {"angle brackets typed are plain text", "", 0, 0, {Typed("a<b>")}, "a<b>", {}, 0, 4},
    };
    // Each case reloads the page, so no state carries between cases.
    for (const KeyCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        load(QString::fromUtf8(testCase.value));
        focus(testCase.startSegment, testCase.startCaret);
        // Watches the starting field; no case may let a Return through as returnPressed.
        QSignalSpy returns(focused(), &QLineEdit::returnPressed);
        for (const Key& key : testCase.keys) {
            // The target is looked up again for each key, because keys move the focus between
            // segments.
            QWidget* target = QApplication::focusWidget();
            ASSERT_NE(target, nullptr);
            if (!key.text.isEmpty()) {
                QTest::keyClicks(target, key.text);
            } else {
                QTest::keyClick(target, key.key, key.modifiers);
            }
            QApplication::processEvents();
        }
        EXPECT_EQ(fView->value().toStdString(), testCase.expectedValue);
        // The delegate's last value must match too, so every change was reported.
        EXPECT_EQ(fDelegate->fValues.back().toStdString(), testCase.expectedValue);
        EXPECT_EQ(selected(), testCase.expectedSelected);
        EXPECT_EQ(focusedIndex(), testCase.expectedFocus);
        // Shift+Tab and Control+Tab must land on the plain field.
        if (testCase.expectedFocus < 0) {
            EXPECT_EQ(QApplication::focusWidget(), fOther) << "the focus left for the next field";
        }
        // The caret is only checked when a tag field holds the focus.
        if (focused() != nullptr) {
            EXPECT_EQ(focused()->cursorPosition(), testCase.expectedCaret);
        }
        EXPECT_EQ(returns.count(), 0);
        EXPECT_FALSE(fView->isSuggestionListShown());
    }
}

TEST_F(TagTextPage, TheFieldAndItsTextFollowTheAppearance)
{
    using Appearance = QvAppearanceProvider::Appearance;
    // Starts in the light appearance; each loop pass then forces its own.
    mavrel::test::ForcedAppearance forced(Appearance::kAqua);
    load("ab");
    // A field light in the light appearance with dark text, dark in the dark one with light text.
    for (const auto& [appearance, lightField] : {std::pair{Appearance::kAqua, true}, {Appearance::kDarkAqua, false}}) {
        SCOPED_TRACE(lightField ? "light" : "dark");
        forced.set(appearance);
        // Applies the forced appearance to the view.
        fView->setColor();
        QApplication::processEvents();
        const QImage picture = fView->grab().toImage();
        // The pixel 8 from the right edge, half-way down, is taken as the field's background.
        // Lightness above 128 counts as light.
        const int field = picture.pixelColor(fView->width() - 8, fView->height() / 2).lightness();
        const int text = fView->sortedSubviews().front()->palette().color(QPalette::Text).lightness();
        EXPECT_EQ(field > 128, lightField) << field;
        EXPECT_EQ(text > 128, !lightField) << text;
    }
}

// The list was a dark box one view high per entry in every appearance, its entries unreadable on
// some desktops: it must fit its entries, open or filtered, and read in the appearance it is in.
TEST_F(TagTextPage, TheSuggestionListFitsItsEntriesAndReadsInEachAppearance)
{
    using Appearance = QvAppearanceProvider::Appearance;
    // "%" after "ab" opens the full list of four.
    mavrel::test::ForcedAppearance forced(Appearance::kAqua);
    load("ab");
    focus(0, 2);
    QTest::keyClicks(focused(), "%");
    ASSERT_TRUE(fView->isSuggestionListShown());
    QListWidget* list = fView->suggestionsList();
    const auto expectFitted = [list](int entries) {
        ASSERT_EQ(list->count(), entries);
        // At most one pixel may remain between the last entry and the viewport's bottom, and no
        // scrolling may be needed.
        const int lastBottom = list->visualItemRect(list->item(entries - 1)).bottom();
        EXPECT_LE(list->viewport()->height() - 1 - lastBottom, 1) << "no empty space under the entries";
        EXPECT_EQ(list->verticalScrollBar()->maximum(), 0) << "every entry in view";
    };
    expectFitted(4);
    // "m" narrows the list to MONTH only. Backspace widens it back to all four, and the list must
    // refit both ways.
    QTest::keyClicks(focused(), "m");
    expectFitted(1);
    QTest::keyClick(focused(), Qt::Key_Backspace);
    expectFitted(4);

    for (const auto& [appearance, lightList] : {std::pair{Appearance::kAqua, true}, {Appearance::kDarkAqua, false}}) {
        SCOPED_TRACE(lightList ? "light" : "dark");
        forced.set(appearance);
        fView->setColor();
        QApplication::processEvents();
        const QImage picture = list->grab().toImage();
        // Entry 1 is not the current row, which starts at 0. Rects are shifted by the viewport's
        // position because the grab covers the whole list, frame included.
        const QRect unselected = list->visualItemRect(list->item(1)).translated(list->viewport()->pos());
        const QColor background = picture.pixelColor(unselected.right() - 2, unselected.center().y());
        EXPECT_EQ(background.lightness() > 128, lightList) << background.lightness();
        // Every entry, selected or not, has text that stands out of its own row.
        for (int row = 0; row < list->count(); ++row) {
            const QRect rect = list->visualItemRect(list->item(row)).translated(list->viewport()->pos());
            const int rowLightness = picture.pixelColor(rect.right() - 2, rect.center().y()).lightness();
            // The largest lightness difference in the left half of the entry against its
            // background must exceed 120, so its text stands out, selected or not.
            int contrast = 0;
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = rect.left(); x < rect.left() + rect.width() / 2; ++x)
                    contrast = std::max(contrast, std::abs(picture.pixelColor(x, y).lightness() - rowLightness));
            EXPECT_GT(contrast, 120) << "row " << row;
        }
    }
}

TEST_F(TagTextPage, TypingTheTokenFiltersTheListBelowTheView)
{
    // "%" typed at caret 3 of "abcdef" leaves "def" after the token. That text is not used as the
    // filter, so all four entries show, with the first current.
    load("abcdef");
    focus(0, 3);
    QTest::keyClicks(focused(), "%");
    ASSERT_TRUE(fView->isSuggestionListShown());
    EXPECT_EQ(fDelegate->fLastFilter, QString()) << "what follows the token is kept aside, not filtered by";
    EXPECT_EQ(fView->suggestionsList()->count(), 4);
    EXPECT_EQ(fView->suggestionsList()->currentRow(), 0);
    EXPECT_EQ(fView->suggestionsList()->parentWidget(), fPage.get());
    EXPECT_GT(fView->suggestionsList()->y(), fView->y());
    // "jo" becomes the filter. The single entry shows the stripped name.
    QTest::keyClicks(focused(), "jo");
    EXPECT_EQ(fDelegate->fLastFilter, "jo");
    ASSERT_EQ(fView->suggestionsList()->count(), 1);
    EXPECT_EQ(fView->suggestionsList()->item(0)->text(), "JOB ID");
    // A click on a row chooses it.
    QListWidget* list = fView->suggestionsList();
    // Clicking the entry inserts the tag at the token, reports the new value and closes the list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(fView->value(), "abc<JOB ID>def");
    EXPECT_EQ(fDelegate->fValues.back(), "abc<JOB ID>def");
    EXPECT_FALSE(fView->isSuggestionListShown());
}

TEST_F(TagTextPage, RemoveFromTheContextMenuMergesTheNeighboursAtOnce)
{
    load("ab<JOB ID>cd");
    QvTagTextField* tag = fView->sortedSubviews().at(1);
    // A tag's context menu holds one action, Remove. Triggering it merges "ab" and "cd" into one
    // segment, puts the caret at 2 where they join, and reports "abcd" right away.
    std::unique_ptr<QMenu> menu(tag->createContextMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().at(0)->text(), "Remove");
    menu->actions().at(0)->trigger();
    EXPECT_EQ(fView->segments(), (std::vector<QvTagTextSegment>{Text("abcd")}));
    EXPECT_EQ(fView->sortedSubviews().at(0)->cursorPosition(), 2);
    EXPECT_EQ(fDelegate->fValues.back(), "abcd");
}

TEST_F(TagTextPage, AViewDestroyedWithItsListOpenLeavesNothingBehind)
{
    // The open list is parented to the page, not the view, so deleting the view must delete the
    // list too.
    load("x");
    focus(0, 1);
    QTest::keyClicks(focused(), "%");
    QPointer<QListWidget> list = fView->suggestionsList();
    ASSERT_TRUE(list);
    delete fView;
    EXPECT_FALSE(list);
    // And the other way round: the page goes first.
    load("x");
    focus(0, 1);
    QTest::keyClicks(focused(), "%");
    fPage.reset();
    QApplication::processEvents();
}

} // namespace
