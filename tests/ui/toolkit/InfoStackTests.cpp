// Form tables and sections: drops, duplicates, the page's filter, context menus, removal with a
// stale index, relocation, heights and collapsing, the add button, merging presets, volume rows
// and the stack loader.

#include "FormTestPage.h"
#include "support/qt/Screenshots.h"

#include "foundation/QvLocalisation.h"
#include "platform/ResourcePaths.h"
#include "shell/ShellRegistry.h"
#include "shell/core/NotificationCenter.h"
#include "ui/toolkit/QvPopUpButton.h"
#include "ui/toolkit/QvSwitch.h"
#include "ui/toolkit/QvViewController.h"
#include "ui/toolkit/ToolkitRegistration.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/FSPopOver.h"
#include "ui/toolkit/forms/FSPopOverHost.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/StackLoader.h"
#include "ui/toolkit/forms/StackScroller.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace mavrel::test;

namespace {

QUrl Local(const std::string& path)
{
    // Turns a local path into a file URL, which is the form acceptDrop and the file panel double
    // deal in.
    return QUrl::fromLocalFile(QString::fromStdString(path));
}

std::vector<std::string> PayloadPaths(InfoStack* stack)
{
    std::vector<std::string> paths;
    const QvPlistValue& information = stack->infoSet()->information();
    for (size_t index = 0; index < information.array()->size(); ++index) {
        const QvPlistValue data = information.array()->at(index).dictionary()->get("Data");
        paths.push_back(data.isString() ? *data.string() : std::string("<none>"));
    }
    return paths;
}

// Rows shown, by their path tool tips, in order.
std::vector<std::string> RowPaths(InfoStack* stack)
{
    std::vector<std::string> paths;
    // Rows that are not shown are skipped. The full path comes from the tool tip, because the
    // label shows only the last component, as the "A", "DCIM" and "missing" checks show.
    for (int index = 0; index < stack->infoSet()->numberOfRows(); ++index) {
        if (stack->infoSet()->isRowShown(index)) {
            paths.push_back(
                FormPage::row(stack, index)->findChild<QLabel*>(kInfoItemFSDisplayPathID)->toolTip().toStdString());
        }
    }
    return paths;
}

// Collects action object names such as "kRemove", in menu order. A null menu gives an empty list,
// so "no menu" and "empty menu" compare alike.
std::vector<std::string> ActionNames(QMenu* menu)
{
    std::vector<std::string> names;
    if (menu != nullptr) {
        for (QAction* action : menu->actions()) {
            names.push_back(action->objectName().toStdString());
        }
    }
    return names;
}

class InfoStacks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The mount table is pinned for each test, and TearDown reinstalls the previous provider.
        // Tests that pin or install another table inside the test are covered by that restore too.
        fOldTable = PinMountTable();
        fA = fRoot.path() + "/A";
        fB = fRoot.path() + "/B";
        fC = fRoot.path() + "/C";
        // Three folders and one file are made fresh under a temporary root for each test. The
        // mkdir results are not checked.
        for (const std::string& folder : {fA, fB, fC}) {
            mkdir(folder.c_str(), 0755);
        }
        fFile = fRoot.path() + "/clip.mov";
        WriteFile(fFile, "frames");
    }
    void TearDown() override { QvMountTableProviderInstall(fOldTable); }

    // Gives one payload per path under the same key and data type. The defaults are the default
    // file system key and type 9, the type used for plain path rows here.
    QvPlistValue Paths(const std::vector<std::string>& paths, const std::string& key = kDefaultFileSystemKey,
                       int64_t dataType = 9)
    {
        QvPlistValue array = QvPlistValue::MakeArray();
        for (const std::string& path : paths) {
            array.array()->append(Payload(key, dataType, Text(path)));
        }
        return array;
    }

    // Shows the fixture page and processes events so the rows are laid out before a test maps
    // points onto them. The result is null when setup fails.
    InfoStack* Shown(const std::string& frame, const QvPlistValue& payloads, bool readOnly = false)
    {
        InfoStack* stack = fPage.addStack(frame, payloads, readOnly);
        fPage.show();
        QApplication::processEvents();
        return stack;
    }

    // A point of the table in the middle of a row, and one below every row.
    static QPoint OnRow(InfoStack* stack, int row)
    {
        // Points are returned in the set's own coordinates, which is what RightClick and
        // acceptDrop take.
        InfoItem* item = FormPage::row(stack, row);
        return item->mapTo(stack->infoSet(), item->rect().center());
    }
    static QPoint Between(InfoStack* stack, int row)
    {
        InfoItem* item = FormPage::row(stack, row);
        // At x 5, two pixels above the row's bottom edge. The drop tests use this spot as the gap
        // under a row.
        return item->mapTo(stack->infoSet(), QPoint(5, item->height() - 2));
    }
    // Three pixels above the set's bottom edge, under the last row as long as the rows do not fill
    // the set.
    static QPoint BelowRows(InfoStack* stack) { return QPoint(5, stack->infoSet()->height() - 3); }

    ScopedTempDir fRoot;
    std::string fA, fB, fC, fFile;
    std::shared_ptr<QvMountTableProvider> fOldTable;
    // Members are destroyed in reverse order, so the page and its stacks go before the temporary
    // folder. Each test gets a new fixture, so the page's recording doubles start empty.
    FormPage fPage;
};

TEST_F(InfoStacks, ATemplatePlaceholderShowsNoRowAndTakesADrop)
{
    // A payload with an empty path is a template placeholder: it gives no row.
    InfoStack* stack = Shown(kSourcesFrameType, Paths({""}));
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->infoSet()->numberOfRows(), 0);
    EXPECT_EQ(stack->infoSet()->acceptDrop({Local(fA)}, BelowRows(stack)), 0);
    // After the drop the model holds only the dropped path, so the placeholder payload is not kept
    // beside it.
    EXPECT_EQ(PayloadPaths(stack), std::vector<std::string>{fA});
    EXPECT_EQ(RowPaths(stack), std::vector<std::string>{fA});
    // The delegate was told exactly once, with the sources frame key.
    EXPECT_EQ(fPage.fModifiedFrames, std::vector<std::string>{kSourcesFrameType});
}

// One drop onto a stack that starts with the single row fA. The code is acceptDrop's expected
// result, and rowsAfter is the expected payload count afterwards.
struct DropCase
{
    const char* name;
    const char* frame;
    bool readOnly;
    std::vector<std::string> dropped; // "file", "A", "B", "web"
    bool onRow;
    QvError code;
    size_t rowsAfter;
};

TEST_F(InfoStacks, Drops)
{
    // Destinations refuse a file but take a folder. Sources take both. A drop onto a row and a
    // drop on a read-only stack both give -1. "kTestFrameType" stands for a frame whose rows hold
    // no paths. A trailing slash still names the folder B.
    const std::vector<DropCase> cases = {
        {"a file on the destinations", kDestinationFrameType, false, {"file"}, false, -1, 1},
        {"a folder on the destinations", kDestinationFrameType, false, {"B"}, false, 0, 2},
        {"a file on the sources", kSourcesFrameType, false, {"file"}, false, 0, 2},
        {"onto a row", kSourcesFrameType, false, {"B"}, true, -1, 1},
        {"between rows", kSourcesFrameType, false, {"B", "C"}, false, 0, 3},
        {"read-only", kSourcesFrameType, true, {"B"}, false, -1, 1},
        {"no local file", kSourcesFrameType, false, {"web"}, false, kQvFormNoDropItems, 1},
        {"a folder with a trailing slash", kSourcesFrameType, false, {"B/"}, false, 0, 2},
        {"a frame without paths", "kTestFrameType", false, {"B"}, false, kQvBadDataType, 1},
    };
    // Every case builds its own page, so the rows and records of one case do not carry into the
    // next.
    for (const DropCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        FormPage page;
        InfoStack* stack = page.addStack(testCase.frame, Paths({fA}), testCase.readOnly);
        ASSERT_NE(stack, nullptr);
        page.show();
        QApplication::processEvents();
        std::vector<QUrl> urls;
        for (const std::string& item : testCase.dropped) {
            urls.push_back(item == "file"  ? Local(fFile)
                           : item == "web" ? QUrl("https://example.org/clip.mov")
                                           : Local(fRoot.path() + "/" + item));
        }
        // Only local URLs reach acceptDrop. The "web" case therefore passes an empty list, and
        // kQvFormNoDropItems is expected.
        std::vector<QUrl> local;
        for (const QUrl& url : urls) {
            if (url.isLocalFile()) {
                local.push_back(url);
            }
        }
        const QPoint point = testCase.onRow ? OnRow(stack, 0) : Between(stack, 0);
        EXPECT_EQ(stack->infoSet()->acceptDrop(local, point), testCase.code);
        EXPECT_EQ(PayloadPaths(stack).size(), testCase.rowsAfter);
        EXPECT_EQ(RowPaths(stack), PayloadPaths(stack));
        // No drop case opens a dialog, whether or not the drop is taken.
        EXPECT_EQ(page.fPresenter.count(), 0u);
    }
}

// A drag of the files over a point of the widget, delivered as the application does (a refused
// drag goes on to the parents that take drops): enter, a move, then a drop when asked; whether the
// last event was accepted.
bool Drag(QWidget* target, const QPoint& point, const std::vector<std::string>& files, bool drop)
{
    // The mime data stays alive for all three events, which refer to it while they are delivered.
    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string& file : files) {
        urls << Local(file);
    }
    mime.setUrls(urls);
    QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    // Without a drop, the result is whether the move was accepted. That is the state the
    // drop-indicator check looks at.
    if (!drop) {
        return move.isAccepted();
    }
    QDropEvent dropped(point, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

struct SectionDropCase
{
    const char* name;
    const char* frame;
    std::string where; // "title", "empty" (the panel under the table), "row", "between"
    bool readOnly;
    bool taken;
};

TEST_F(InfoStacks, TheTitleAndEmptyAreaOfAPathSectionTakeADropAsAnAppend)
{
    // A writable sources section appends on its title, on the empty panel under the table, and
    // between rows. It refuses a drop onto a row, a read-only title, a file on a destination
    // title, and any drop on a section without paths.
    const std::vector<SectionDropCase> cases = {
        {"on the title", kSourcesFrameType, "title", false, true},
        {"on the empty area", kSourcesFrameType, "empty", false, true},
        {"between rows", kSourcesFrameType, "between", false, true},
        {"onto a row", kSourcesFrameType, "row", false, false},
        {"on the title of a read-only section", kSourcesFrameType, "title", true, false},
        {"on the title of a destination section, a file", kDestinationFrameType, "title", false, false},
        {"on the title of a section without paths", "kTestFrameType", "title", false, false},
    };
    for (const SectionDropCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        FormPage page;
        // A frame without paths gets a single "Name" payload of type 2 instead of path rows.
        const bool paths = std::string(testCase.frame) != "kTestFrameType";
        InfoStack* stack = page.addStack(
            testCase.frame, paths ? Paths({fA, fB}) : Array({Payload("Name", 2, Text("x"))}), testCase.readOnly);
        page.show();
        QApplication::processEvents();
        QWidget* target = stack;
        QPoint point;
        if (testCase.where == "title") {
            // The section title is found by its object name "fLabel" and hit at its centre, in
            // stack coordinates.
            const QLabel* title = stack->findChild<QLabel*>("fLabel");
            point = title->mapTo(stack, title->rect().center());
        } else if (testCase.where == "empty") {
            // Three pixels above the stack's bottom: the panel under the table.
            point = QPoint(stack->width() / 2, stack->height() - 3);
        } else {
            // The table's drags arrive at its viewport.
            target = stack->infoSet()->viewport();
            // The point is computed in the set's coordinates and then mapped into the viewport,
            // where these events are delivered.
            point = target->mapFrom(stack->infoSet(), testCase.where == "row" ? OnRow(stack, 0) : Between(stack, 0));
        }
        // A destination section gets a file, which destinations refuse. Every other section gets
        // fC, which is not yet in the list.
        const std::string dropped = std::string(testCase.frame) == kDestinationFrameType ? fFile : fC;
        const std::vector<std::string> before = PayloadPaths(stack);

        // While dragging, the line shows where the files go: under the last row.
        EXPECT_EQ(Drag(target, point, {dropped}, false), testCase.taken);
        // A missing indicator and a hidden one both count as "no line".
        QWidget* line = stack->infoSet()->dropIndicator();
        EXPECT_EQ(line != nullptr && line->isVisible(), testCase.taken);
        if (testCase.taken) {
            InfoItem* last = FormPage::row(stack, 1);
            // The bottom of row 1, the last row, in viewport coordinates. The line's centre must
            // lie within 2 pixels of it, whichever spot the drag came over.
            const int lastBottom = last->mapTo(stack->infoSet()->viewport(), QPoint(0, last->height())).y();
            EXPECT_LE(std::abs(line->geometry().center().y() - lastBottom), 2);
            SaveScreenshots(stack, "InfoStack", std::string("drop-indicator-") + testCase.where);
        }

        // A second full drag, now ending with a drop, from the same spot.
        EXPECT_EQ(Drag(target, point, {dropped}, true), testCase.taken);
        EXPECT_EQ(page.fPresenter.count(), 0u) << "a refused drop asks nothing";
        // A taken drop appends the path after the existing rows, wherever it landed.
        std::vector<std::string> expected = before;
        if (testCase.taken) {
            expected.push_back(dropped);
        }
        EXPECT_EQ(PayloadPaths(stack), expected);
        EXPECT_TRUE(line == nullptr || !line->isVisible()) << "the line goes with the drop";
    }
}

TEST_F(InfoStacks, ADuplicateUnderAnyKeyIsRefusedWithItsPathNamed)
{
    // The duplicate stands in the middle: the first item goes in, then the alert, the last stays out.
    InfoStack* stack = Shown(kDestinationFrameType, Paths({fB}, "5B1E6A6C-4B8A-4E0F-9C55-8A9E1C3D2F10"));
    ASSERT_NE(stack, nullptr);
    // fB with a trailing slash matches the stored fB. fA goes in before it, the duplicate stops
    // the drop with kQvFormDuplicatePath, and fC never goes in.
    EXPECT_EQ(stack->infoSet()->acceptDrop({Local(fA), Local(fB + "/"), Local(fC)}, BelowRows(stack)),
              kQvFormDuplicatePath);
    EXPECT_EQ(PayloadPaths(stack), (std::vector<std::string>{fB, fA}));
    EXPECT_EQ(RowPaths(stack), PayloadPaths(stack));
    ASSERT_EQ(fPage.fPresenter.count(), 1u);
    const QvDialogRequest& alert = fPage.fPresenter.dialogs()[0].request;
    EXPECT_EQ(alert.fType, 19);
    EXPECT_EQ(alert.fCode, kQvFormDuplicatePath);
    // The prompt quotes the path as stored, without the dropped trailing slash.
    EXPECT_EQ(alert.fPrompt, "\"" + fB + "\" is already in this list.");
    int index = -1;
    QvError error = 0;
    // The same path is found at index 0 when the last argument is false, and not found when it is
    // true.
    EXPECT_TRUE(stack->infoSet()->containsFileSystemItem(fB, &index, &error, false));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(stack->infoSet()->containsFileSystemItem(fB, &index, &error, true));
}

TEST_F(InfoStacks, DropsPassThePagesFilter)
{
    // With the page's filter on, filterOffload decides what the set keeps.
    fPage.fFiltersOffload = true;
    InfoStack* stack = Shown(kSourcesFrameType, QvPlistValue::MakeArray());
    const std::string hidden1 = fRoot.path() + "/.Spotlight", hidden2 = fRoot.path() + "/.DS_Store";
    const std::string link = fRoot.path() + "/link";
    mkdir(hidden1.c_str(), 0755);
    WriteFile(hidden2, "x");
    // The link points at fA. fA itself is kept, but the link to it is not.
    ASSERT_EQ(symlink(fA.c_str(), link.c_str()), 0);
    EXPECT_EQ(stack->infoSet()->acceptDrop({Local(hidden1), Local(fA), Local(link), Local(hidden2), Local(fFile)},
                                           BelowRows(stack)),
              0);
    // The hidden folder, the hidden file and the link are dropped. The kept paths stay in drop
    // order, and the call still returns 0.
    EXPECT_EQ(PayloadPaths(stack), (std::vector<std::string>{fA, fFile}));
}

TEST_F(InfoStacks, ADropOfACardsFilesTellsEachKindAsTheFileSystemDoes)
{
    // Enough files in one folder for the folder to be read once instead of asking per path, among
    // a folder, links to a file and to a folder, a dangling link and a missing path in it.
    const std::string clips = fRoot.path() + "/CLIPS";
    mkdir(clips.c_str(), 0755);
    // Pairs of a path and its expected kind. Here 0 is a regular file, 1 a folder and -1 a path
    // that does not resolve.
    std::vector<std::pair<std::string, QvFileSystemType>> expected;
    // Forty frame files whose names carry six-digit counters, 100000 to 100039.
    for (int index = 0; index < 40; ++index) {
        const std::string frame = clips + "/A001C001_F" + std::to_string(100000 + index) + ".ari";
        WriteFile(frame, "frame");
        expected.emplace_back(frame, 0);
    }
    const std::string folder = clips + "/SUB", toFile = clips + "/toFile", toFolder = clips + "/toFolder";
    const std::string dangling = clips + "/dangling", missing = clips + "/missing";
    mkdir(folder.c_str(), 0755);
    ASSERT_EQ(symlink(expected.front().first.c_str(), toFile.c_str()), 0);
    ASSERT_EQ(symlink(folder.c_str(), toFolder.c_str()), 0);
    ASSERT_EQ(symlink(missing.c_str(), dangling.c_str()), 0);
    // The special entries go in at position 20, among the regular files. A link takes the kind of
    // its target. The dangling link and the missing path both get -1.
    expected.insert(expected.begin() + 20, {{folder, 1}, {toFile, 0}, {toFolder, 1}, {dangling, -1}, {missing, -1}});

    InfoStack* stack = Shown(kSourcesFrameType, QvPlistValue::MakeArray());
    std::vector<QUrl> urls;
    for (const auto& [path, kind] : expected) {
        urls.push_back(Local(path));
    }
    ASSERT_EQ(stack->infoSet()->acceptDrop(urls, BelowRows(stack)), 0);
    // Every dropped path gets a row, including the ones that do not resolve.
    ASSERT_EQ(stack->infoSet()->numberOfRows(), static_cast<int>(expected.size()));
    for (size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(expected[index].first);
        ASSERT_TRUE(stack->infoSet()->isRowShown(static_cast<int>(index)));
        EXPECT_EQ(FormPage::row(stack, static_cast<int>(index))->fileSystemType(), expected[index].second);
    }
}

TEST_F(InfoStacks, RowsAreLaidOutWhenShownAndWhenTheirPageIsPicturedUnshown)
{
    // Rows lay out their controls once they have their place: on a shown page, and when a page
    // that was never shown is pictured (screenshots).
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "pictured unshown");
        FormPage page;
        InfoStack* stack = page.addStack(kSourcesFrameType, Paths({fA, fFile}));
        ASSERT_NE(stack, nullptr);
        if (shown) {
            page.show();
            QApplication::processEvents();
        } else {
            // Grabbing a page that was never shown renders it, and that is when its rows must be
            // laid out.
            EXPECT_FALSE(page.grab().isNull());
        }
        for (int index = 0; index < 2; ++index) {
            InfoItem* row = FormPage::row(stack, index);
            ASSERT_NE(row, nullptr);
            // Expected layout: the image sits 8 px from the left and is 20 by 20, so its right
            // edge is 27. The path label starts 8 px after that edge, at 27 + 1 + 8 = 36, and ends
            // 8 px short of the row's right edge.
            const QRect image = row->findChild<QLabel*>(kInfoItemImageID)->geometry(),
                        path = row->findChild<QLabel*>(kInfoItemFSDisplayPathID)->geometry();
            EXPECT_EQ(image.left(), 8) << index;
            EXPECT_EQ(image.size(), QSize(20, 20)) << index;
            EXPECT_EQ(path.left(), image.right() + 1 + 8) << index;
            EXPECT_EQ(path.right(), row->width() - 8 - 1) << index;
            EXPECT_TRUE(QRect(QPoint(0, 0), row->size()).contains(path)) << index;
        }
        // The last row has no line; the others have theirs under the path.
        InfoItem* first = FormPage::row(stack, 0);
        EXPECT_GT(first->findChild<QFrame*>("fHorizontalBottomLine")->geometry().top(),
                  first->findChild<QLabel*>(kInfoItemFSDisplayPathID)->geometry().top());
        // The bottom line is inset 8 px on both sides, so its width is the row's width minus 16.
        EXPECT_EQ(first->findChild<QFrame*>("fHorizontalBottomLine")->width(), first->width() - 16);
    }
}

// Expected menu items are action object names, in order, for one row of the given frame, read-only
// state and data type.
struct MenuCase
{
    const char* frame;
    bool readOnly;
    int64_t dataType;
    std::vector<std::string> items;
};

TEST_F(InfoStacks, ContextMenusByFrameReadOnlyAndRowKind)
{
    // Remove appears only on writable stacks. Relocate appears for type 14 rows of preset
    // destinations, read-only or not. A read-only sources stack still gives a menu, only an empty
    // one.
    const std::vector<MenuCase> cases = {
        {kSourcesFrameType, false, 9, {"kRemove"}},
        {kSourcesFrameType, true, 9, {}},
        {kPresetDestinationFrameType, false, 14, {"kRemove", "kRelocate"}},
        {kPresetDestinationFrameType, true, 14, {"kRelocate"}},
        {kDestinationFrameType, false, 14, {"kRemove"}},
    };
    for (const MenuCase& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.frame) + (testCase.readOnly ? " read-only" : ""));
        FormPage page;
        InfoStack* stack =
            page.addStack(testCase.frame, Paths({fA}, kDefaultFileSystemKey, testCase.dataType), testCase.readOnly);
        ASSERT_NE(stack, nullptr);
        page.show();
        QApplication::processEvents();
        // A right click on a row also selects that row, which is checked below.
        QMenu* menu(RightClick(stack->infoSet(), OnRow(stack, 0)));
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(ActionNames(menu), testCase.items);
        EXPECT_EQ(stack->infoSet()->selectedRowIndex(), 0);
    }
    // A frame without paths has no menu; a click below the rows says so and asks nobody.
    FormPage page;
    InfoStack* plain = page.addStack("kTestFrameType", Array({Payload("Name", 2, Text("x"))}));
    page.show();
    QApplication::processEvents();
    EXPECT_EQ(RightClick(plain->infoSet(), OnRow(plain, 0)), nullptr);
    // stdout is captured to check that a click below the rows of a pathless frame prints an error
    // line with code 2049.
    testing::internal::CaptureStdout();
    EXPECT_EQ(RightClick(plain->infoSet(), BelowRows(plain)), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error catching row for menu event, error: 2049\n");
    // That click hit no row, so the selection stays at -1.
    EXPECT_EQ(plain->infoSet()->selectedRowIndex(), -1);
}

TEST_F(InfoStacks, AnUntranslatedMenuTitleEndsTheMenuWith2098)
{
    InfoStack* stack = Shown(kPresetDestinationFrameType, Paths({fA}, kDefaultFileSystemKey, 14));
    // The row is selected directly, and the menu is then built without a click.
    stack->infoSet()->setSelectedRowIndex(0);
    for (const char* key : {"kRemove", "kRelocate"}) {
        SCOPED_TRACE(key);
        // The override lasts one loop pass, so each pass hides only its own key.
        QvScopedLocalisationOverride table;
        table.hide(key);
        QvError error = 0;
        std::unique_ptr<QMenu> menu(stack->infoSet()->createContextMenu(&error));
        // Both passes report kQvUntranslated and still return a menu. Hiding kRemove leaves the
        // menu empty, so kRelocate after it is not added either. Hiding kRelocate keeps kRemove,
        // which comes first.
        EXPECT_EQ(error, kQvUntranslated);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(ActionNames(menu.get()),
                  std::string(key) == "kRemove" ? std::vector<std::string>{} : std::vector<std::string>{"kRemove"});
    }
}

TEST_F(InfoStacks, ADroppedNameThatIsNotUtf8ShowsAsAMissingPath)
{
    // The value type carries UTF-8 text only: the name arrives with its bad byte replaced, so it
    // names no file, and the row shows it as missing.
    const std::string bytes = fRoot.path() + "/clip\xff.mov";
    WriteFile(bytes, "frames");
    InfoStack* stack = Shown(kSourcesFrameType, QvPlistValue::MakeArray());
    // The path is percent-encoded byte by byte, so the URL carries the raw byte that is not valid
    // UTF-8.
    const QUrl url =
        QUrl::fromEncoded(QByteArray("file://") + QUrl::toPercentEncoding(QByteArray::fromStdString(bytes), "/"));
    ASSERT_TRUE(url.isLocalFile());
    EXPECT_EQ(stack->infoSet()->acceptDrop({url}, BelowRows(stack)), 0);
    ASSERT_EQ(PayloadPaths(stack).size(), 1u);
    // The stored path differs from the bytes on disk, so it names no file.
    EXPECT_NE(PayloadPaths(stack)[0], bytes);
    ASSERT_TRUE(stack->infoSet()->isRowShown(0));
    EXPECT_EQ(FormPage::row(stack, 0)->fileSystemType(), -1);
    // The label shows the replacement character where the bad byte was.
    EXPECT_EQ(FormPage::row(stack, 0)->findChild<QLabel*>(kInfoItemFSDisplayPathID)->text(),
              QString::fromUtf8("clip\xef\xbf\xbd.mov"));
}

TEST_F(InfoStacks, RemovingThroughTheMenuAndWithAStaleIndex)
{
    InfoStack* stack = Shown(kSourcesFrameType, Paths({fA, fB}));
    // The right click selects row 1 before its remove action is triggered.
    QMenu* menu(RightClick(stack->infoSet(), OnRow(stack, 1)));
    ASSERT_EQ(ActionNames(menu), std::vector<std::string>{"kRemove"});
    menu->actions().at(0)->trigger();
    EXPECT_EQ(PayloadPaths(stack), std::vector<std::string>{fA});
    EXPECT_EQ(RowPaths(stack), PayloadPaths(stack));
    // The index of the earlier click now points past the end.
    EXPECT_EQ(stack->infoSet()->selectedRowIndex(), 1);
    // Both handlers check the selected index against the one remaining row and refuse it.
    EXPECT_EQ(stack->infoSet()->handleRemoveAction(), kQvFormIndexOutOfRange);
    EXPECT_EQ(stack->infoSet()->handleRelocatingPath(), kQvFormIndexOutOfRange);
    // An index past the end and the index -1 give different codes: out of range, and no selected
    // row.
    EXPECT_EQ(stack->infoSet()->removeRow(5), kQvFormIndexOutOfRange);
    EXPECT_EQ(stack->infoSet()->removeRow(-1), kQvFormNoSelectedRow);
    stack->infoSet()->setSelectedRowIndex(-1);
    EXPECT_EQ(stack->infoSet()->handleRemoveAction(), kQvFormNoSelectedRow);
    // None of the refused calls changed the model.
    EXPECT_EQ(PayloadPaths(stack), std::vector<std::string>{fA});
}

struct RowKeyCase
{
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool readOnly;
    int focusedRow;
    std::vector<std::string> menu; // the items of the menu that opens, none when no menu opens
    std::vector<std::string> left; // "A", "B", "C": the rows left
    std::string focusAfter;        // the row that has the focus after the key, or "add"
};

TEST_F(InfoStacks, KeysOnAFocusedPathRow)
{
    // Delete removes the focused row, unless the stack is read-only, and passes focus to the next
    // row, or to the row above when the last row goes. The Menu key and Shift+F10 open the row's
    // menu. F10 alone and Shift+Delete do nothing.
    const std::vector<RowKeyCase> cases = {
        {"Delete removes, the next row takes the focus", Qt::Key_Delete, {}, false, 1, {}, {"A", "C"}, "C"},
        {"Delete on the last row", Qt::Key_Delete, {}, false, 2, {}, {"A", "B"}, "B"},
        {"Delete in a read-only stack", Qt::Key_Delete, {}, true, 1, {}, {"A", "B", "C"}, "B"},
        {"the Menu key", Qt::Key_Menu, {}, false, 1, {"kRemove"}, {"A", "B", "C"}, "B"},
        {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier, false, 2, {"kRemove"}, {"A", "B", "C"}, "C"},
        {"F10 alone is not the menu", Qt::Key_F10, {}, false, 1, {}, {"A", "B", "C"}, "B"},
        {"Shift+Delete is not Delete", Qt::Key_Delete, Qt::ShiftModifier, false, 1, {}, {"A", "B", "C"}, "B"},
    };
    const std::map<std::string, std::string> named = {{fA, "A"}, {fB, "B"}, {fC, "C"}};
    for (const RowKeyCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        FormPage page;
        InfoStack* stack = page.addStack(kSourcesFrameType, Paths({fA, fB, fC}), testCase.readOnly);
        page.show();
        // A row can only take keyboard focus in an active window, so the page is activated and
        // awaited first.
        QApplication::setActiveWindow(&page);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
        InfoItem* row = FormPage::row(stack, testCase.focusedRow);
        row->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), row);
        QTest::keyClick(row, testCase.key, testCase.modifiers);
        QApplication::processEvents();

        // fMenus records the last menu presented. With none presented the list is empty, which
        // matches the cases without a menu.
        EXPECT_EQ(ActionNames(page.fMenus.lastMenu()), testCase.menu);
        if (!testCase.menu.empty()) {
            EXPECT_EQ(stack->infoSet()->selectedRowIndex(), testCase.focusedRow);
        }
        std::vector<std::string> left;
        for (const std::string& path : PayloadPaths(stack)) {
            // Paths are turned back into "A", "B", "C", so the rows left can be compared with the
            // case table.
            left.push_back(named.at(path));
        }
        EXPECT_EQ(left, testCase.left);
        EXPECT_EQ(RowPaths(stack), PayloadPaths(stack));
        auto* focused = dynamic_cast<InfoItem*>(QApplication::focusWidget());
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(named.at(focused->findChild<QLabel*>(kInfoItemFSDisplayPathID)->toolTip().toStdString()),
                  testCase.focusAfter);
    }
    // The last row gone, the focus goes to the section's add button.
    FormPage page;
    InfoStack* stack = page.addStack(kSourcesFrameType, Paths({fA}));
    page.show();
    QApplication::setActiveWindow(&page);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    FormPage::row(stack, 0)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    EXPECT_TRUE(PayloadPaths(stack).empty());
    // With no row left, the focus goes to the section's add button.
    EXPECT_EQ(QApplication::focusWidget(), stack->addButton());
}

// A path list longer than its eight rows in view has widgets only for the rows in view: Tab and
// Shift+Tab go on to the rows scrolled away, each brought into view, and leave the list at its ends.
TEST_F(InfoStacks, TabAndShiftTabReachTheRowsScrolledAwayInALongPathList)
{
    std::vector<std::string> paths;
    // Fourteen folders, more than the eight rows the list shows.
    for (int index = 0; index < 14; ++index) {
        paths.push_back(fRoot.path() + "/CARD-" + std::to_string(10 + index));
        mkdir(paths.back().c_str(), 0755);
    }
    InfoStack* stack = Shown(kSourcesFrameType, Paths(paths));
    QApplication::setActiveWindow(&fPage);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fPage));
    InfoSet* set = stack->infoSet();
    // Row 12 lies past the view, so it has no widget before the tabbing starts.
    ASSERT_EQ(set->existingRowView(12), nullptr) << "rows past the view have no widget yet";
    // Gives the model index of the focused row, found by hit-testing its centre in set
    // coordinates, or -1 when the focus is outside the set. It also checks that the focused row
    // shows whole in the viewport.
    const auto focusedRow = [set]() -> int {
        auto* row = dynamic_cast<InfoItem*>(QApplication::focusWidget());
        if (row == nullptr || !set->isAncestorOf(row)) {
            return -1;
        }
        const QRect inView(row->mapTo(set->viewport(), QPoint(0, 0)), row->size());
        EXPECT_TRUE(set->viewport()->rect().contains(inView)) << "the focused row shows whole";
        return set->payloadRowAt(row->mapTo(set, row->rect().center()));
    };
    const auto press = [](Qt::Key key) {
        // Shift is added for Backtab, as a real Shift+Tab would send it.
        QTest::keyClick(QApplication::focusWidget(), key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::processEvents();
    };

    FormPage::row(stack, 0)->setFocus(Qt::TabFocusReason);
    for (int expected = 1; expected < 14; ++expected) {
        press(Qt::Key_Tab);
        ASSERT_EQ(focusedRow(), expected);
    }
    press(Qt::Key_Tab);
    EXPECT_EQ(focusedRow(), -1) << "Tab on the last row leaves the list";
    // The widget after the list is remembered, to check later that Shift+Tab off the top row goes
    // somewhere else.
    QWidget* after = QApplication::focusWidget();
    press(Qt::Key_Backtab);
    EXPECT_EQ(focusedRow(), 13) << "and Shift+Tab comes back to it";
    for (int expected = 12; expected >= 0; --expected) {
        press(Qt::Key_Backtab);
        ASSERT_EQ(focusedRow(), expected);
    }
    press(Qt::Key_Backtab);
    EXPECT_EQ(focusedRow(), -1) << "Shift+Tab on the first row leaves the list";
    EXPECT_NE(QApplication::focusWidget(), after);
    press(Qt::Key_Tab);
    EXPECT_EQ(focusedRow(), 0) << "and Tab comes back to it";
}

TEST_F(InfoStacks, RelocatingARedPresetPath)
{
    InfoStack* stack =
        Shown(kPresetDestinationFrameType,
              Array({Payload("PRESET", 14, Text(fRoot.path() + "/gone"), {{"Description", Text("old")}})}));
    // The panel double's answer is queued before the relocate action asks for it.
    fPage.fPanel.queueAnswer({fB});
    QMenu* menu(RightClick(stack->infoSet(), OnRow(stack, 0)));
    ASSERT_EQ(ActionNames(menu), (std::vector<std::string>{"kRemove", "kRelocate"}));
    // The second action is kRelocate, as the menu check above asserts.
    menu->actions().at(1)->trigger();
    const QvPlistValue payload = stack->infoSet()->information().array()->at(0);
    // Relocation turns the type 14 row into a plain path row of type 9, with the chosen folder as
    // its data and an empty description. The row widget follows the model.
    EXPECT_EQ(payload.dictionary()->get("DataType"), Integer(9));
    EXPECT_EQ(payload.dictionary()->get("Data"), Text(fB));
    EXPECT_EQ(payload.dictionary()->get("Description"), Text(""));
    EXPECT_EQ(FormPage::row(stack, 0)->dataType(), 9u);
    EXPECT_EQ(FormPage::row(stack, 0)->findChild<QLabel*>(kInfoItemFSDisplayPathID)->toolTip().toStdString(), fB);
    // The panel was asked for folders only.
    EXPECT_FALSE(fPage.fPanel.requests().at(0).fCanChooseFiles);
}

TEST_F(InfoStacks, HeightsAndCollapsing)
{
    InfoStack* empty = Shown(kSourcesFrameType, QvPlistValue::MakeArray());
    // An empty set is 20 px high. Each row adds 40, so three rows give 3 × 40 + 20 = 140.
    EXPECT_EQ(empty->infoSet()->height(), 20);
    InfoStack* three = Shown(kDestinationFrameType, Paths({fA, fB, fC}));
    EXPECT_EQ(three->infoSet()->height(), 140);

    std::vector<int> offsets;
    QObject observer;
    // Collects the height offset posted under the collapse name set below.
    QvNotificationCenter::defaultCenter().addObserver(&observer, "kTestCollapse", [&](const QvNotification& notice) {
        offsets.push_back(notice.userInfo.at(kInfoSetScrollViewHeightOffsetKey).toInt());
    });
    three->setCollapseNotificationName(QString("kTestCollapse"));
    three->collapseButton()->click();
    EXPECT_TRUE(three->infoSet()->isHidden());
    three->collapseButton()->click();
    EXPECT_FALSE(three->infoSet()->isHidden());
    // Collapsing posts minus the set's height and expanding posts plus it: -140, then 140.
    EXPECT_EQ(offsets, (std::vector<int>{-140, 140}));
    // The empty stack has no collapse name set, so its click posts nothing under "kTestCollapse".
    empty->collapseButton()->click();
    EXPECT_EQ(offsets.size(), 2u);
    // The observer is removed before it goes out of scope, because its handler writes to the local
    // offsets.
    QvNotificationCenter::defaultCenter().removeObserver(&observer);
}

TEST_F(InfoStacks, TheAddButtonAsksPerFrame)
{
    InfoStack* sources = Shown(kSourcesFrameType, QvPlistValue::MakeArray());
    InfoStack* destinations = Shown(kPresetDestinationFrameType, QvPlistValue::MakeArray());
    InfoStack* readOnly = Shown(kDestinationFrameType, QvPlistValue::MakeArray(), true);
    // A read-only stack hides its add button.
    EXPECT_TRUE(readOnly->addButton()->isHidden());
    // Answers are used in order. The third click finds none left: it still makes a request, three
    // in all, but adds nothing.
    fPage.fPanel.queueAnswer({fFile, fA});
    sources->addButton()->click();
    fPage.fPanel.queueAnswer({fB});
    destinations->addButton()->click();
    destinations->addButton()->click(); // cancelled
    ASSERT_EQ(fPage.fPanel.requests().size(), 3u);
    const QvFilePanelRequest& first = fPage.fPanel.requests()[0];
    // Sources may choose files and several paths but may not create folders. Preset destinations
    // choose folders only, may choose several, and may create folders.
    EXPECT_TRUE(first.fCanChooseFiles && first.fAllowMultiplePaths && !first.fAllowCreatingDirectories);
    const QvFilePanelRequest& second = fPage.fPanel.requests()[1];
    EXPECT_TRUE(!second.fCanChooseFiles && second.fAllowMultiplePaths && second.fAllowCreatingDirectories);
    EXPECT_EQ(PayloadPaths(sources), (std::vector<std::string>{fFile, fA}));
    EXPECT_EQ(PayloadPaths(destinations), std::vector<std::string>{fB});
    // One row gives 40 + 20 = 60.
    EXPECT_EQ(destinations->infoSet()->height(), 60);
}

// A preset entry is an info payload of type 5 that holds the active flag, followed by a list
// payload of type 9 that has no "Data" and carries the paths under "List".
QvPlistValue Preset(const QvPlistValue& active, const std::vector<std::string>& paths)
{
    return Array({Payload(kPresetInfoKey, 5, active),
                  Payload(kPresetDestinationListKey, 9, QvPlistValue(), {{"List", Strings(paths)}})});
}

TEST_F(InfoStacks, MergingActivePresets)
{
    InfoStack* stack = Shown(kDestinationFrameType,
                             Array({Payload("PRESET-A", 9, Text(fA)), Payload(kDefaultFileSystemKey, 9, Text(fB)),
                                    Payload("PRESET-C", 9, Text(fC))}));
    // A deep copy, so the later comparison is against the model as it stood and not against the
    // model itself.
    const QvPlistValue before = stack->infoSet()->information().deepCopy();
    auto packetOf = [](std::vector<std::pair<std::string, QvPlistValue>> entries) {
        QvPlistValue packet = QvPlistValue::MakeDictionary();
        for (auto& [key, value] : entries) {
            packet.dictionary()->set(key, value);
        }
        return packet;
    };
    // A wrong entry anywhere changes nothing, even after entries that would have removed rows.
    EXPECT_EQ(stack->updateStack(
                  packetOf({{"PRESET-A", Preset(Boolean(false), {})}, {"PRESET-Z", Preset(Text("yes"), {fA})}})),
              kQvValueMissing);
    EXPECT_EQ(stack->updateStack(packetOf({{"PRESET-A", Preset(Boolean(false), {})}, {"PRESET-Z", Text("x")}})),
              kQvBadPresetEntry);
    EXPECT_EQ(stack->updateStack(packetOf({{"PRESET-A", Preset(Boolean(false), {})},
                                           {"PRESET-Z", Array({Payload(kPresetInfoKey, 5, Boolean(true))})}})),
              kQvNoKey);
    EXPECT_EQ(stack->updateStack(std::nullopt), kQvNoPacket);
    // The model is unchanged, so none of the earlier PRESET-A entries were applied.
    EXPECT_EQ(stack->infoSet()->information(), before);
    EXPECT_EQ(RowPaths(stack), PayloadPaths(stack));

    const std::string d1 = fRoot.path() + "/D1", d2 = fRoot.path() + "/D2";
    // PRESET-C, active, replaces its row with D1 and D2. PRESET-A, inactive, removes its row even
    // though fA is in its list. The default row fB stays and moves to the front.
    EXPECT_EQ(stack->updateStack(packetOf(
                  {{"PRESET-C", Preset(Boolean(true), {d1, d2})}, {"PRESET-A", Preset(Boolean(false), {fA})}})),
              0);
    EXPECT_EQ(PayloadPaths(stack), (std::vector<std::string>{fB, d1, d2}));
    EXPECT_EQ(RowPaths(stack), PayloadPaths(stack));
    const QvPlistValue& after = stack->infoSet()->information();
    // The rows that came from a preset carry that preset's key.
    EXPECT_EQ(after.array()->at(1).dictionary()->get("Key"), Text("PRESET-C"));
    // fB moved from index 1 to index 0, and its row came out of the merge with a different UUID.
    EXPECT_NE(after.array()->at(0).dictionary()->get(InfoItem::kUUIDKey),
              before.array()->at(1).dictionary()->get(InfoItem::kUUIDKey));
    // Three rows again, so the height is back to 140.
    EXPECT_EQ(stack->infoSet()->height(), 140);
}

// A volume-details pop-over that records its set-up.
class RecordingPopOver : public QWidget, public FSPopOverHost
{
public:
    explicit RecordingPopOver(QWidget* parent) : QWidget(parent) {}
    QvError setupWith(const std::string& path) override
    {
        // Keeps the path it was set up with and reports success. Showing it does nothing.
        fPath = path;
        return 0;
    }
    QvError showRelativeTo(const QRect&, QWidget*, int) override { return 0; }
    std::string fPath;
};

TEST_F(InfoStacks, VolumeRowsAreAnnouncedOnceAndOfferDetailsWhenAsked)
{
    ScopedTempDir card;
    const std::string inside = card.path() + "/DCIM";
    mkdir(inside.c_str(), 0755);
    // The card folder is pinned as a mount, so the row inside it gets type 2, fA gets 1 and the
    // missing path gets -1.
    PinMountTable(card.path());
    // The recording pop-over replaces the registered factory for this test, and the factory is
    // removed at the end.
    QvShellRegistry::shared().registerFactory(kFSPopOverIdentifier,
                                              [](QWidget* parent) { return new RecordingPopOver(parent); });
    for (const bool popovers : {false, true}) {
        SCOPED_TRACE(popovers ? "pop-overs on" : "pop-overs off");
        FormPage page;
        // The stack is wired by hand instead of through addStack, so the pop-over switch can be
        // set before setup runs.
        auto* stack = new InfoStack(&page);
        stack->setStackDelegate(&page);
        stack->infoSet()->setRequests(&page.fBridge);
        stack->infoSet()->setEnableFSPopover(popovers);
        ASSERT_EQ(stack->setup(std::string("ID"), std::string(kSourcesFrameType),
                               Paths({inside, fA, fRoot.path() + "/missing"}), false, std::string("InfoItem")),
                  0);
        EXPECT_EQ(FormPage::row(stack, 0)->fileSystemType(), 2);
        EXPECT_EQ(FormPage::row(stack, 1)->fileSystemType(), 1);
        EXPECT_EQ(FormPage::row(stack, 2)->fileSystemType(), -1);
        EXPECT_TRUE(stack->infoSet()->isRowShown(2));
        EXPECT_EQ(FormPage::row(stack, 2)->findChild<QLabel*>(kInfoItemFSDisplayPathID)->text(), "missing");
        // addVolumeAt is asked once, for the row under the mount, and not for the folder or the
        // missing path.
        ASSERT_EQ(page.fBridge.countOf("addVolumeAt"), 1u);
        EXPECT_EQ(page.fBridge.requests().at(0).argument, inside);
        auto* popover = dynamic_cast<RecordingPopOver*>(FormPage::row(stack, 0)->volumeDetailsPopOver());
        EXPECT_EQ(popover != nullptr, popovers);
        if (popover != nullptr) {
            EXPECT_EQ(popover->fPath, inside);
        }
        // A plain folder row never gets a details pop-over.
        EXPECT_EQ(FormPage::row(stack, 1)->volumeDetailsPopOver(), nullptr);
        page.show();
        QApplication::processEvents();
        QMenu* menu(RightClick(stack->infoSet(), OnRow(stack, 0)));
        EXPECT_EQ(ActionNames(menu), popovers ? (std::vector<std::string>{"kRemove", "kShowVolumeDetails"})
                                              : std::vector<std::string>{"kRemove"});
        // A red volume path is announced too, but never offers the details.
        QvPlistValue red = Paths({inside}, kDefaultFileSystemKey, 14);
        // The copy gets a fresh upper-case UUID, is appended straight to the model, and the set is
        // reloaded to make its row.
        red.array()->at(0).dictionary()->set(
            InfoItem::kUUIDKey, Text(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()));
        stack->infoSet()->information().array()->append(red.array()->at(0));
        stack->infoSet()->reloadInfoSetData();
        QApplication::processEvents();
        ASSERT_TRUE(stack->infoSet()->isRowShown(3));
        EXPECT_EQ(FormPage::row(stack, 3)->fileSystemType(), 2);
        EXPECT_EQ(FormPage::row(stack, 3)->volumeDetailsPopOver(), nullptr);
        EXPECT_EQ(ActionNames(RightClick(stack->infoSet(), OnRow(stack, 3))), std::vector<std::string>{"kRemove"});
    }
    QvShellRegistry::shared().removeFactory(kFSPopOverIdentifier);
}

TEST_F(InfoStacks, APathThatCannotBeClassifiedStillShows)
{
    // The mount table cannot be read: the folder's kind is unknown, yet the user sees and can remove it.
    QvMountTableProviderInstall(std::make_shared<QvFixtureMountTableProvider>("not a mount table"));
    InfoStack* stack = Shown(kSourcesFrameType, Paths({fA}));
    ASSERT_TRUE(stack->infoSet()->isRowShown(0));
    EXPECT_EQ(FormPage::row(stack, 0)->findChild<QLabel*>(kInfoItemFSDisplayPathID)->text(), "A");
    EXPECT_EQ(FormPage::row(stack, 0)->findChild<QLabel*>(kInfoItemFSDisplayPathID)->toolTip().toStdString(), fA);
    EXPECT_EQ(FormPage::row(stack, 0)->fileSystemType(), -1);
    // A path whose kind is unknown is not announced as a volume.
    EXPECT_EQ(fPage.fBridge.countOf("addVolumeAt"), 0u);
    QMenu* menu(RightClick(stack->infoSet(), OnRow(stack, 0)));
    ASSERT_EQ(ActionNames(menu), std::vector<std::string>{"kRemove"});
    menu->actions().at(0)->trigger();
    EXPECT_TRUE(PayloadPaths(stack).empty());
}

// A volume-details pop-over whose set-up fails.
class FailingPopOver : public RecordingPopOver
{
public:
    using RecordingPopOver::RecordingPopOver;
    // Always fails with kQvNoView, so the row's pop-over set-up fails.
    QvError setupWith(const std::string&) override { return kQvNoView; }
};

// The resources of the program without its pictures.
class ResourcesWithoutImages
{
public:
    ResourcesWithoutImages()
    {
        // Links every entry of the real resources folder except "images" into a temporary folder,
        // then points the resources folder there while the object lives.
        const std::filesystem::path real = QvPlatformResourcesFolder();
        for (const auto& entry : std::filesystem::directory_iterator(real)) {
            if (entry.path().filename() != "images") {
                std::filesystem::create_symlink(entry.path(),
                                                std::filesystem::path(fFolder.path()) / entry.path().filename());
            }
        }
        fOverride = std::make_unique<QvScopedResourcesFolder>(fFolder.path());
    }

private:
    ScopedTempDir fFolder;
    // Declared after the folder, so the override goes first when the object is destroyed, before
    // the temporary folder is removed.
    std::unique_ptr<QvScopedResourcesFolder> fOverride;
};

struct LateFailureCase
{
    const char* name;
    bool withoutImages;
    QvError announcement; // the bridge's answer to addVolumeAt
    bool failingPopOver;
    int alerts; // volume-details alerts shown
};

TEST_F(InfoStacks, APathRowWhoseLoadFailsAfterItsPathIsKnownStillShowsAndCanBeRemoved)
{
    ScopedTempDir card;
    const std::string volume = card.path() + "/DCIM";
    mkdir(volume.c_str(), 0755);
    PinMountTable(card.path());
    // Three late failures: the images are missing, the bridge answers -36 to addVolumeAt, or the
    // pop-over's set-up fails. Only the last shows an alert.
    const std::vector<LateFailureCase> cases = {
        {"no icon", true, 0, false, 0},
        {"the volume cannot be announced", false, -36, false, 0},
        {"the volume details cannot be set up", false, 0, true, 1},
    };
    for (const LateFailureCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Stays empty except in the no-images case, and lasts one loop pass.
        std::optional<ResourcesWithoutImages> resources;
        if (testCase.withoutImages) {
            resources.emplace();
        }
        // The factory captures the case by reference. It is removed at the end of the same pass,
        // before the case changes.
        QvShellRegistry::shared().registerFactory(kFSPopOverIdentifier, [&testCase](QWidget* parent) -> QWidget* {
            return testCase.failingPopOver ? new FailingPopOver(parent) : new RecordingPopOver(parent);
        });
        FormPage page;
        // The bridge double answers addVolumeAt with the case's code.
        page.fBridge.script("addVolumeAt", ScriptedAnswer{QvPlistValue(), 0, testCase.announcement});
        auto* stack = new InfoStack(&page);
        stack->setStackDelegate(&page);
        stack->infoSet()->setRequests(&page.fBridge);
        stack->infoSet()->setEnableFSPopover(true);
        page.fColumn->addWidget(stack);
        ASSERT_EQ(stack->setup(std::string("ID"), std::string(kSourcesFrameType), Paths({volume, fA}), false,
                               std::string("InfoItem")),
                  0);
        for (int index = 0; index < 2; ++index) {
            EXPECT_TRUE(stack->infoSet()->isRowShown(index)) << index;
        }
        InfoItem* row = FormPage::row(stack, 0);
        EXPECT_EQ(row->findChild<QLabel*>(kInfoItemFSDisplayPathID)->text(), "DCIM");
        EXPECT_EQ(row->findChild<QLabel*>(kInfoItemFSDisplayPathID)->toolTip().toStdString(), volume);
        EXPECT_EQ(row->fileSystemType(), 2);
        EXPECT_EQ(row->findChild<QLabel*>(kInfoItemImageID)->pixmap().isNull(), testCase.withoutImages);
        EXPECT_EQ(page.fBridge.countOf("addVolumeAt"), 1u);
        // A pop-over is kept only when its set-up succeeded.
        EXPECT_EQ(row->volumeDetailsPopOver() != nullptr, !testCase.failingPopOver);
        ASSERT_EQ(page.fPresenter.count(), static_cast<size_t>(testCase.alerts));
        if (testCase.alerts > 0) {
            // The one alert carries the set-up's own error code.
            EXPECT_EQ(page.fPresenter.dialogs()[0].request.fType, 12);
            EXPECT_EQ(page.fPresenter.dialogs()[0].request.fCode, kQvNoView);
        }
        // The whole frame gathers, and the user can take the path out again.
        const std::optional<QvPlistValue> gathered = stack->infoSet()->gatherData();
        ASSERT_TRUE(gathered.has_value());
        EXPECT_EQ(gathered->array()->size(), 2u);
        stack->infoSet()->setSelectedRowIndex(0);
        EXPECT_EQ(stack->infoSet()->handleRemoveAction(), 0);
        EXPECT_EQ(PayloadPaths(stack), std::vector<std::string>{fA});
        // Removed at the end of every pass, so the next case registers its own factory.
        QvShellRegistry::shared().removeFactory(kFSPopOverIdentifier);
    }
}

// The row widgets a set holds now (a row scrolled away goes at the next turn of the event loop).
int LiveRows(InfoSet* set)
{
    // Deferred deletions are run first, so rows already dropped from view are no longer counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Only direct InfoItem children of the content view are counted as live row widgets.
    return static_cast<int>(set->contentView()->findChildren<InfoItem*>(Qt::FindDirectChildrenOnly).size());
}

TEST_F(InfoStacks, APathStackOfThousandsHasWidgetsForTheRowsInViewOnly)
{
    InfoStack* stack = Shown(kSourcesFrameType, QvPlistValue::MakeArray());
    std::vector<QUrl> urls;
    std::vector<std::string> paths;
    for (int index = 0; index < 2000; ++index) {
        // The paths under CLIPS are never created, yet each still becomes a row.
        paths.push_back(fRoot.path() + "/CLIPS/A001C001_F" + std::to_string(100000 + index) + ".ari");
        urls.push_back(Local(paths.back()));
    }
    ASSERT_EQ(stack->infoSet()->acceptDrop(urls, BelowRows(stack)), 0);
    stack->setInfoSetScrollViewHeight(0);
    QApplication::processEvents();
    // The stack fits eight rows and scrolls inside; only the rows in view have widgets.
    EXPECT_EQ(stack->infoSet()->height(), 8 * 40 + 20);
    EXPECT_EQ(stack->infoSet()->numberOfRows(), 2000);
    EXPECT_LE(LiveRows(stack->infoSet()), 9);
    ASSERT_NE(stack->infoSet()->existingRowView(0), nullptr);
    EXPECT_EQ(
        stack->infoSet()->existingRowView(0)->findChild<QLabel*>(kInfoItemFSDisplayPathID)->toolTip().toStdString(),
        paths.front());
    // Row 1000 is far from the view, so it has no widget.
    EXPECT_EQ(stack->infoSet()->existingRowView(1000), nullptr);

    // Scrolled to the end with the section's own scroller: the last rows get their widgets (the last
    // without its line), the first lose theirs.
    ASSERT_NE(dynamic_cast<StackScroller*>(stack->infoSet()->verticalScrollBar()), nullptr);
    // No events are processed after the jump. The checks right after it expect the rows in view to
    // be swapped at once.
    stack->infoSet()->verticalScrollBar()->setValue(stack->infoSet()->verticalScrollBar()->maximum());
    EXPECT_EQ(stack->infoSet()->existingRowView(0), nullptr);
    InfoItem* last = stack->infoSet()->existingRowView(1999);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->findChild<QLabel*>(kInfoItemFSDisplayPathID)->toolTip().toStdString(), paths.back());
    EXPECT_TRUE(last->findChild<QFrame*>("fHorizontalBottomLine")->isHidden());
    EXPECT_FALSE(stack->infoSet()->existingRowView(1998)->findChild<QFrame*>("fHorizontalBottomLine")->isHidden());
    EXPECT_LE(LiveRows(stack->infoSet()), 9);

    // Every row is in the model: gathered, found, removed.
    const std::optional<QvPlistValue> gathered = stack->infoSet()->gatherData();
    ASSERT_TRUE(gathered.has_value());
    ASSERT_EQ(gathered->array()->size(), 2000u);
    // Row 1234 in the gathered data holds path 1234, so the order matches the drop.
    EXPECT_EQ(*gathered->array()->at(1234).dictionary()->get("Data").string(), paths[1234]);
    int index = -1;
    QvError error = 0;
    EXPECT_TRUE(stack->infoSet()->containsFileSystemItem(paths[1500], &index, &error, false));
    EXPECT_EQ(index, 1500);
    // Removing the last row makes 1998 the new last row. After the event loop turns, its line is
    // hidden.
    EXPECT_EQ(stack->infoSet()->removeRow(1999), 0);
    EXPECT_EQ(stack->infoSet()->numberOfRows(), 1999);
    QApplication::processEvents();
    ASSERT_NE(stack->infoSet()->existingRowView(1998), nullptr);
    EXPECT_TRUE(stack->infoSet()->existingRowView(1998)->findChild<QFrame*>("fHorizontalBottomLine")->isHidden());
}

TEST_F(InfoStacks, RebuildingAStackWithADriveRowLeavesNoPopOverBehind)
{
    // The program's own volume-details pop-over, which listens on the default centre.
    ScopedTempDir card;
    PinMountTable(card.path());
    // Registers the toolkit factories, so the rows get the real FSPopOver.
    QvRegisterToolkitFactories(QvShellRegistry::shared());
    InfoStack* stack = Shown(kDestinationFrameType, QvPlistValue::MakeArray());
    stack->infoSet()->setEnableFSPopover(true);
    // Counts the FSPopOver widgets still alive once deferred deletions have run.
    auto alive = [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        int count = 0;
        for (QWidget* widget : QApplication::allWidgets()) {
            count += dynamic_cast<FSPopOver*>(widget) != nullptr ? 1 : 0;
        }
        return count;
    };
    QvPlistValue packet = QvPlistValue::MakeDictionary();
    packet.dictionary()->set("PRESET-DRIVE", Preset(Boolean(true), {card.path()}));
    // Each preset switch rebuilds the destinations: new rows, new UUIDs.
    ASSERT_EQ(stack->updateStack(packet), 0);
    ASSERT_NE(FormPage::row(stack, 0)->volumeDetailsPopOver(), nullptr);
    // Counted after the first build. Ninety-nine more rebuilds must leave one pop-over and the
    // same number of registrations, so each rebuild takes the old pop-over and its registration
    // with it.
    const size_t registrations = QvNotificationCenter::defaultCenter().registrationCount();
    for (int rebuild = 1; rebuild < 100; ++rebuild) {
        ASSERT_EQ(stack->updateStack(packet), 0);
    }
    EXPECT_EQ(alive(), 1);
    EXPECT_EQ(QvNotificationCenter::defaultCenter().registrationCount(), registrations);
    // The row's removal takes its pop-over with it.
    EXPECT_EQ(stack->infoSet()->removeRow(0), 0);
    EXPECT_EQ(alive(), 0);
    EXPECT_LT(QvNotificationCenter::defaultCenter().registrationCount(), registrations);
    // The factory registered for this test is removed.
    QvShellRegistry::shared().removeFactory(kFSPopOverIdentifier);
}

class TestStackPage : public FormPage, public StackLoader
{
public:
    // The loader reads its table from here. An empty optional means there is no table at all.
    const std::optional<std::vector<StackLoaderEntry>>& infoStackArray() const override { return fTable; }
    std::optional<std::vector<StackLoaderEntry>> fTable;
};

TEST_F(InfoStacks, TheLoaderStopsAtAMissingFrameWithTheEarlierStacksLoaded)
{
    TestStackPage page;
    // No table gives kQvFormNoStackTable. An empty table loads nothing and succeeds.
    EXPECT_EQ(page.loadInfoStacks(QvPlistValue::MakeDictionary(), false), kQvFormNoStackTable);
    page.fTable = std::vector<StackLoaderEntry>{};
    EXPECT_EQ(page.loadInfoStacks(QvPlistValue::MakeDictionary(), false), 0);
    std::vector<InfoStack*> stacks;
    for (int index = 0; index < 3; ++index) {
        stacks.push_back(new InfoStack(&page));
        stacks.back()->setStackDelegate(&page);
    }
    page.fTable = std::vector<StackLoaderEntry>{{stacks[0], "kTestFrameType", "ID", "InfoItem"},
                                                {stacks[1], "kOtherFrameType", "ID", "InfoItem"},
                                                {stacks[2], "kThirdFrameType", "ID", "InfoItem"}};
    QvPlistValue packet = QvPlistValue::MakeDictionary();
    packet.dictionary()->set("kTestFrameType", Array({Payload("Name", 2, Text("x"))}));
    packet.dictionary()->set("kThirdFrameType", Array({Payload("Name", 2, Text("y"))}));
    // The packet has no entry for kOtherFrameType, so loading stops at the second stack with
    // kQvFormIndexOutOfRange. The first stack is already loaded, with its one row and its add
    // button hidden. The third stack was never set up.
    EXPECT_EQ(page.loadInfoStacks(packet, true), kQvFormIndexOutOfRange);
    EXPECT_EQ(stacks[0]->infoSet()->numberOfRows(), 1);
    EXPECT_TRUE(stacks[0]->addButton()->isHidden());
    EXPECT_FALSE(stacks[2]->infoSet()->rawFrameType().has_value());
    // Each of the following calls breaks one field in turn and expects the code of the check that
    // fails: a null stack, an empty frame type, an empty row identifier, and a template name with
    // no factory.
    page.fTable->at(1).stack = nullptr;
    EXPECT_EQ(page.loadInfoStacks(packet, false), kQvFormNoStack);
    page.fTable->at(1).stack = stacks[1];
    page.fTable->at(1).frameType = "";
    EXPECT_EQ(page.loadInfoStacks(packet, false), kQvFormNoFrameType);
    page.fTable->at(1).frameType = "kOtherFrameType";
    page.fTable->at(1).infoItemID = "";
    EXPECT_EQ(page.loadInfoStacks(packet, false), kQvFormNoRowIdentifier);
    // A template without a factory.
    page.fTable->at(0).templateName = "NoSuchTemplate";
    EXPECT_EQ(page.loadInfoStacks(packet, false), kQvFormNoTemplate);
}

} // namespace
