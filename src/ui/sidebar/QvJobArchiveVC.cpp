// The job archive list in the sidebar's pop-over.

#include "ui/sidebar/QvJobArchiveVC.h"

#include "foundation/ShellServices.h"
#include "shell/AppDelegate.h"
#include "shell/ShellDeclarations.h"
#include "shell/ShellRegistry.h"
#include "shell/core/InterfaceRequests.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"
#include "shell/style/ColorPalette.h"
#include "shell/style/FontStyle.h"
#include "shell/style/QvAppearance.h"
#include "ui/sidebar/ArchiveBox.h"
#include "ui/sidebar/ArchiveCell.h"
#include "ui/sidebar/ArchivePopOverVC.h"
#include "ui/sidebar/SidebarTexts.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/UiErrors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace {

namespace Name = QvNotifications::Internal::Name;

// The key of a row whose entry could not be read: the row stays in its place, empty. No archive's
// key can be one (a folder's name never holds a slash).
QString EmptyRowKey(int row)
{
    // Row 3 gives "/empty/3". Each empty row gets a key of its own, so the duplicate check in
    // updateArchiveList never folds two empty rows into one.
    return QStringLiteral("/empty/%1").arg(row);
}

} // namespace

QvJobArchiveVC::QvJobArchiveVC(QWidget* parent) : QvViewController(parent)
{
    setObjectName(QString::fromLatin1(kNibName));
    // The back end's kUpdateArchiveList notice rebuilds the list. The connection is made live in
    // viewWillAppear and dropped in viewWillDisappear.
    fNotificationConnections = {
        {[this](const QvNotification&) { updateArchiveList(); }, Name::kUpdateArchiveList},
    };
    QvView* root = makeRootView();
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(14, 12, 14, 14);
    column->setSpacing(10);
    auto* header = new QHBoxLayout();
    fPageTitle = new QLabel(root);
    fPageTitle->setObjectName(QStringLiteral("fPageTitle"));
    fPageTitle->setTextFormat(Qt::PlainText);
    header->addWidget(fPageTitle, 1);
    fDeleteAllButton = new QPushButton(root);
    fDeleteAllButton->setObjectName(QStringLiteral("fDeleteAllButton"));
    header->addWidget(fDeleteAllButton);
    column->addLayout(header);
    fArchiveListView = new QvTableView(root);
    fArchiveListView->setObjectName(QStringLiteral("fArchiveListView"));
    fArchiveListView->setRowHeight(kRowHeight);
    fArchiveListView->setFrameShape(QFrame::NoFrame);
    // The page supplies the table's rows; the destructor clears this link again.
    fArchiveListView->setRowSource(this, this);
    // The scroll view is the table itself, which checkUIProperties also requires.
    fArchiveListScrollView = fArchiveListView;
    column->addWidget(fArchiveListView, 1);
    connect(fDeleteAllButton, &QPushButton::clicked, this, [this] { handleDeleteAllButton(); });
    setFixedSize(380, 420);
}

QvJobArchiveVC::~QvJobArchiveVC()
{
    // The table may outlive this part of the page while it is taken down.
    fArchiveListView->setRowSource(nullptr, nullptr);
}

// The flag is kept in the shell's shared state, not in this object, so every archive page reads
// and writes the same value.
bool& QvJobArchiveVC::fLive()
{
    return QvShellStateShared().fJobArchiveLive;
}

InterfaceRequests* QvJobArchiveVC::requests() const
{
    return AppDelegate::requestsFor(fRequests, fAppDelegate);
}

// ---- Showing and hiding ----

void QvJobArchiveVC::viewWillAppear()
{
    QvViewController::viewWillAppear();
    // The first code ends the set-up.
    QvError error = checkUIProperties();
    if (error == kQvNoError)
        error = loadInternalNotifications();
    if (error == kQvNoError)
        error = setWindowTitle();
    if (error == kQvNoError) {
        QString title;
        error = QvLocalised("kDeleteAll", &title);
        if (error == kQvNoError) {
            fDeleteAllButton->setText(title);
            // The row count is read from the back end right now; updateArchiveList sets the button
            // again from its own count.
            fDeleteAllButton->setEnabled(numberOfRows() > 0);
        }
    }
    if (error == kQvNoError) {
        // The delegate must be set before updateArchiveList, because building the rows calls
        // tableViewMakeRow.
        fArchiveListView->setQvTableDelegate(this, this);
        fArchiveListView->show();
        updateArchiveList();
        error = setUpdateTimer();
        // The delegate hears that the archive window is open only after the whole set-up
        // succeeded.
        if (error == kQvNoError && fAppDelegate != nullptr)
            fAppDelegate->setArchiveWindowOpen(true);
    }
    if (error != kQvNoError) {
        DLog("Error in loading Job Archive Window", error);
        // The alert uses this page's delegate, or else the shared one; with neither, the failure
        // is only logged.
        if (AppDelegate* delegate = fAppDelegate != nullptr ? fAppDelegate : AppDelegate::shared())
            delegate->alert(kQvAlertTypeArchiveNotLoaded, std::nullopt, error);
    }
    // The flag is set even after a failed set-up, so the next viewWillDisappear still clears it.
    fLive() = true;
}

void QvJobArchiveVC::viewWillDisappear()
{
    QvViewController::viewWillDisappear();
    // Stopping the timer first means no refresh fires between here and its deferred deletion.
    if (fUpdateTimer) {
        fUpdateTimer->stop();
        fUpdateTimer->deleteLater();
    }
    if (fAppDelegate != nullptr)
        fAppDelegate->setArchiveWindowOpen(false);
    // The history is trimmed now that the list is no longer shown (in the background).
    if (InterfaceRequests* bridge = requests())
        bridge->runArchiveCleanUp();
    (void)unloadInternalNotifications();
    fLive() = false;
}

QvError QvJobArchiveVC::checkUIProperties()
{
    // The page is unusable if any built widget is missing; this gives kQvNoView.
    if (fView == nullptr || fArchiveListView == nullptr || fArchiveListScrollView == nullptr ||
        fDeleteAllButton == nullptr || fPageTitle == nullptr)
        return kQvNoView;
    return kQvNoError;
}

QvError QvJobArchiveVC::setWindowTitle()
{
    QString title;
    if (const QvError error = QvLocalised("kJobArchiveTitle", &title); error != kQvNoError)
        return error;
    QvSetLabelText(fPageTitle, title);
    QvError error = kQvNoError;
    // The error from FontStyle::named is not returned; only a missing font gives kQvFormNoFont.
    const std::optional<QFont> font = FontStyle::named(QStringLiteral("HelveticaNeue-Bold"), 20, &error);
    if (!font)
        return kQvFormNoFont;
    fPageTitle->setFont(*font);
    return kQvNoError;
}

QvError QvJobArchiveVC::setColor()
{
    // Colours are applied in order: title, button, scroll bar, then background. The first one
    // missing returns, and the parts after it keep their previous look.
    const std::optional<QvColor> title = ColorPalette::archiveTitle();
    if (!title || !title->nsColor)
        return kQvNoColour;
    QvSetTextColour(fPageTitle, *title->nsColor);
    const std::optional<QvNamedAppearance> button = QvAppearance::buttonAppearance();
    if (!button)
        return kQvNoAppearance;
    button->applyTo(fDeleteAllButton);
    const std::optional<QvNamedAppearance> scroller = QvAppearance::scroller();
    if (!scroller)
        return kQvNoAppearance;
    scroller->applyTo(fArchiveListView->verticalScrollBar());
    const std::optional<QvColor> background = ColorPalette::mainPaneBackgroundColor();
    if (!background || !background->nsColor)
        return kQvNoColour;
    fView->setEffectiveBackgroundColor(background);
    // The table, its viewport and its content view are each painted in the pane colour, for both
    // the Window and the Base palette roles.
    for (QWidget* part :
         {static_cast<QWidget*>(fArchiveListView), fArchiveListView->viewport(), fArchiveListView->contentView()})
        QvPaintBackground(part, *background->nsColor, {QPalette::Window, QPalette::Base});
    // Cells that already exist get their boxes recoloured; new cells are made later by
    // tableViewMakeRow.
    for (int row = 0; row < fArchiveListView->numberOfRows(); ++row)
        if (auto* cell = dynamic_cast<ArchiveCell*>(fArchiveListView->rowView(row)); cell && cell->box())
            cell->box()->setColor();
    return kQvNoError;
}

// ---- Rows ----

int QvJobArchiveVC::numberOfRows()
{
    InterfaceRequests* bridge = requests();
    // Without a back-end bridge the list has no rows.
    return bridge != nullptr ? static_cast<int>(bridge->getArchiveCount()) : 0;
}

QvJobArchiveVC::Entry QvJobArchiveVC::readEntry(int row)
{
    InterfaceRequests* bridge = requests();
    QvError error = kQvNoError;
    // Each entry should be a dictionary whose first key is the archive's key and whose value is
    // the archive's payload array. For example, {"JobA": [...]} becomes Entry{"JobA", that array}.
    const QvPlistValue entry =
        bridge != nullptr ? bridge->getArchiveDataAt(static_cast<uint32_t>(row), &error) : QvPlistValue();
    // An entry that cannot be read is an empty row until the next refresh (the list may have
    // shrunk since it was counted).
    auto empty = [row](QvError code) {
        DLog("tableView(_:viewFor:row:) ended in ", code);
        return Entry{EmptyRowKey(row), QvPlistValue()};
    };
    const QvPlistDictionary* frames = entry.dictionary();
    // A read error keeps its own code in the log; an entry that is not a dictionary logs
    // kQvNoFrame.
    if (error != kQvNoError || frames == nullptr)
        return empty(error != kQvNoError ? error : kQvNoFrame);
    // An empty dictionary or an empty first key also gives an empty row.
    if (frames->empty() || frames->begin()->first.empty())
        return empty(kQvNoFrame);
    if (!frames->begin()->second.isArray())
        return empty(kQvArchiveRowNoFrame);
    return Entry{QString::fromStdString(frames->begin()->first), frames->begin()->second};
}

void QvJobArchiveVC::fillCell(ArchiveCell* cell, int row)
{
    // Callers check that the row is within fEntries. An empty entry, or a cell without a box, is
    // left blank.
    const Entry& entry = fEntries[static_cast<size_t>(row)];
    if (entry.payloads.isNone() || cell->box() == nullptr)
        return;
    // The row shows what could be read of the entry.
    if (const QvError setupError = cell->setup(entry.key, entry.payloads); setupError != kQvNoError)
        DLog("ArchiveCell setup ended in ", setupError);
    // Every row except the last shows a divider. With 3 entries, rows 0 and 1 show one and row 2
    // does not.
    cell->setDividerShown(row + 1 != static_cast<int>(fEntries.size()));
}

QWidget* QvJobArchiveVC::tableViewMakeRow(QvTableView* table, int row)
{
    (void)table;
    // A row outside fEntries gets no view. This can happen if the table asks before the entries
    // are rebuilt.
    if (row < 0 || row >= static_cast<int>(fEntries.size()))
        return nullptr;
    // Empty entries get a plain cell without a registry lookup.
    if (fEntries[static_cast<size_t>(row)].payloads.isNone())
        return new ArchiveCell(fArchiveListView);
    QvError error = kQvNoError;
    // A registry cell that cannot be made, or that has no box, is deleted and replaced by a plain
    // empty cell. The row is still shown.
    auto* cell = dynamic_cast<ArchiveCell*>(QvShellRegistry::shared().make(
        QString::fromLatin1(ArchiveCell::kNibName), fArchiveListView, kQvArchiveListNoCell, &error));
    if (cell == nullptr || cell->box() == nullptr) {
        delete cell;
        DLog("tableView(_:viewFor:row:) ended in ", kQvArchiveListNoCell);
        return new ArchiveCell(fArchiveListView);
    }
    fillCell(cell, row);
    return cell;
}

void QvJobArchiveVC::updateArchiveList()
{
    // The count is read once. All entries and row keys come from this single pass, so fEntries and
    // the table's rows have the same length.
    const int count = numberOfRows();
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(count));
    std::vector<QvTableRow> rows;
    rows.reserve(static_cast<size_t>(count));
    QSet<QString> seen;
    seen.reserve(count);
    for (int row = 0; row < count; ++row) {
        Entry entry = readEntry(row);
        // An archive listed twice (never by the back end) keeps its first row.
        if (seen.contains(entry.key))
            entry = Entry{EmptyRowKey(row), QvPlistValue()};
        seen.insert(entry.key);
        rows.push_back({entry.key, nullptr});
        entries.push_back(std::move(entry));
    }
    // fEntries is replaced before setRows, so any cell the table makes during setRows reads the
    // new entries.
    fEntries = std::move(entries);
    // Rows of archives listed before keep their cells, which show their entries now; the rows that
    // come into view get theirs.
    if (!fArchiveListView->setRows(rows)) {
        QvLog("The job archive list refused its %d rows; it is built again", count);
        fArchiveListView->removeAllRows();
        fArchiveListView->setRows(std::move(rows));
    }
    // Cells the table kept from the last refresh are filled again, because their row may now hold
    // a different entry.
    for (int row = 0; row < count; ++row)
        if (auto* cell = dynamic_cast<ArchiveCell*>(fArchiveListView->rowView(row)))
            fillCell(cell, row);
    fArchiveListView->layoutRows();
    fDeleteAllButton->setEnabled(count > 0);
}

QvError QvJobArchiveVC::setUpdateTimer()
{
    // A timer left from an earlier showing is deleted later, so it never runs next to the new one.
    if (fUpdateTimer)
        fUpdateTimer->deleteLater();
    fUpdateTimer = new QTimer(this);
    if (!fUpdateTimer)
        return kQvCannotBeHandled;
    fUpdateTimer->setObjectName(QStringLiteral("fUpdateTimer"));
    fUpdateTimer->setInterval(kUpdateIntervalMilliseconds);
    // Each tick rebuilds the whole list from the back end.
    connect(fUpdateTimer, &QTimer::timeout, this, [this] {
        // Not while an archive pop-over is open: its row must stay where it is.
        if (!ArchivePopOverVC::isLive())
            updateArchiveList();
    });
    fUpdateTimer->start();
    return kQvNoError;
}

void QvJobArchiveVC::tableViewDidClickRow(QvTableView* table, int row)
{
    (void)table;
    // makeRowView supplies the clicked row's view. A view that is not an ArchiveCell is logged
    // with kQvArchiveRowPayloadCount, and no pop-over opens.
    auto* cell = dynamic_cast<ArchiveCell*>(fArchiveListView->makeRowView(row));
    const QvError error = cell != nullptr ? cell->togglePopoverView() : kQvArchiveRowPayloadCount;
    if (error != kQvNoError)
        DLog("tableView(_:didClickRow:) ended in ", error);
}

// ---- Delete all ----

void QvJobArchiveVC::handleDeleteAllButton()
{
    // The page's own delegate is preferred, then the shared one; without a delegate or a bridge
    // the button does nothing.
    AppDelegate* delegate = fAppDelegate != nullptr ? fAppDelegate : AppDelegate::shared();
    InterfaceRequests* bridge = requests();
    if (delegate == nullptr || bridge == nullptr)
        return;
    QvError error = kQvNoError;
    // The guard notices whether the page was destroyed while the modal question was open.
    const QPointer<QvJobArchiveVC> page(this);
    // A refusal returns quietly; an error while asking is logged, and nothing is deleted.
    if (!delegate->askPermission(kQvAlertTypeDeleteAllArchives, &error, std::nullopt) || error != kQvNoError) {
        if (error != kQvNoError)
            DLog("handleDeleteAllButton ended in ", error);
        return;
    }
    // Not shown: an archive kept because a report is being made from it (2911) is no failure
    // the user must act on, and the list shows what is left at the next refresh.
    if ((error = bridge->deleteAllJobArchives()) != kQvNoError) {
        DLog("Could not delete all archives,", error);
        DLog("handleDeleteAllButton ended in ", error);
        return;
    }
    // The page may have closed while the question was open.
    if (page)
        page->updateArchiveList();
}
