// The sidebar's preset list: one row per destination preset, switched on and off by a click.

#include "ui/sidebar/PresetList.h"

#include "shell/AppDelegate.h"
#include "shell/ShellDeclarations.h"
#include "shell/ShellRegistry.h"
#include "shell/core/InterfaceRequests.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"
#include "ui/sidebar/PresetCell.h"
#include "ui/sidebar/PresetVC.h"
#include "ui/sidebar/SidebarTexts.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/FormAlert.h"
#include "ui/toolkit/forms/InfoStack.h" // kPresetInfoKey

#include <QAction>
#include <QMenu>

namespace {

namespace Name = QvNotifications::Internal::Name;

QPointer<PresetList>& SharedList()
{
    static QPointer<PresetList> list;
    return list;
}

// The key of a row whose preset could not be read: the row stays in its place, empty.
QString UnreadableRowKey(int row)
{
    return QStringLiteral("#unreadable-%1").arg(row);
}

// The "kPresetInfoKey" payload of the preset's frame; none with 2022 (no such payload) or 2106
// (no frame array).
std::optional<QvPlistValue> InfoPayload(const QvPlistValue& frame, QvError* error)
{
    const QvPlistArray* payloads = frame.array();
    if (payloads == nullptr) {
        *error = 2106;
        return std::nullopt;
    }
    for (const QvPlistValue& payload : *payloads) {
        const QvPlistDictionary* entries = payload.dictionary();
        const QvPlistValue* key = entries != nullptr ? entries->find("Key") : nullptr;
        if (key != nullptr && key->string() != nullptr && *key->string() == kPresetInfoKey)
            return payload;
    }
    *error = kQvNoKey;
    return std::nullopt;
}

} // namespace

PresetList::PresetList(QWidget* parent) : QvTableView(parent), Listener(this)
{
    setObjectName(QStringLiteral("fPresetList"));
    setRowHeight(PresetCell::kHeight);
    // The sidebar is blue: the accent ring would not show on it.
    setFocusMarkColour(Qt::white);
    fNotificationConnections = {
        {[this](const QvNotification&) { updatePresetList(); }, Name::kUpdatePresets},
        // A notice has no caller to answer.
        {[this](const QvNotification&) { (void)updateActivePresets(); }, Name::kNewJobPageAppeared},
    };
}

PresetList::~PresetList()
{
    // The editor's pop-over goes first, while this list can still hear of its close.
    QvPopover* popover = fEditPopover.data();
    fEditPopover = nullptr;
    delete popover;
}

PresetList* PresetList::shared()
{
    return SharedList().data();
}

QvError PresetList::setup()
{
    const QvError error = loadInternalNotifications();
    if (error == kQvNoError) {
        setQvTableDelegate(this, this);
        QvShellLinks::presetList().set(this, this);
    }
    SharedList() = this;
    updatePresetList();
    return error;
}

InterfaceRequests* PresetList::requests() const
{
    return AppDelegate::requestsFor(fRequests);
}

// ---- Rows ----

int PresetList::numberOfRows()
{
    InterfaceRequests* bridge = requests();
    return bridge != nullptr ? static_cast<int>(bridge->presetCount()) : 0;
}

void PresetList::updatePresetList()
{
    InterfaceRequests* bridge = requests();
    const int count = numberOfRows();
    // Every row's data first, so the preset menu's rule reads a whole list.
    std::vector<RowData> data(static_cast<size_t>(count));
    std::vector<QvPlistValue> payloads(static_cast<size_t>(count));
    for (int row = 0; row < count; ++row) {
        QvError error = kQvNoError;
        const QvPlistValue packet = bridge->minimalPresetPacketAtIndex(static_cast<uint32_t>(row), &error);
        const QvPlistDictionary* frames = packet.dictionary();
        if (error != kQvNoError || frames == nullptr || frames->empty() || frames->begin()->first.empty()) {
            DLog("tableView(_:viewFor:row:) ended in ", error != kQvNoError ? error : kQvNoUUID);
            continue;
        }
        const std::optional<QvPlistValue> payload = InfoPayload(frames->begin()->second, &error);
        if (!payload) {
            DLog("tableView(_:viewFor:row:) ended in ", error);
            continue;
        }
        data[row].uuid = frames->begin()->first;
        data[row].readable = true;
        payloads[row] = *payload;
        const std::optional<bool> activated = payload->dictionary()->get("Data").boolean();
        data[row].activated = activated.value_or(false);
    }
    fRowData = data;

    std::vector<QvTableRow> rows;
    rows.reserve(data.size());
    std::optional<int> activeRow;
    bool anyCellSetUp = false;
    for (int row = 0; row < count; ++row) {
        if (!data[row].readable) {
            const QString key = UnreadableRowKey(row);
            QWidget* empty = rowViewForKey(key);
            rows.push_back({key, empty != nullptr ? empty : new QWidget(this)});
            continue;
        }
        const QString key = QString::fromStdString(data[row].uuid);
        auto* cell = dynamic_cast<PresetCell*>(rowViewForKey(key));
        if (cell == nullptr) {
            QvError error = kQvNoError;
            cell = dynamic_cast<PresetCell*>(
                QvShellRegistry::shared().make(QString::fromLatin1(PresetCell::kNibName), this, kQvNoCell, &error));
        }
        if (cell == nullptr)
            cell = new PresetCell(this);
        const QvError error = cell->setup(payloads[row], data[row].uuid);
        // A row whose payload is no switch shows neither name nor activation.
        if (error != kQvNoError) {
            DLog("PresetCell setup ended in ", error);
            data[row].activated = false;
            fRowData[row].activated = false;
        } else {
            anyCellSetUp = true;
            if (data[row].activated && !activeRow)
                activeRow = row;
        }
        rows.push_back({key, cell});
    }
    setRows(std::move(rows));

    // The menus follow the rows (before the menu bar exists they are built at the end of the
    // launch); the active preset's row is the one the preset menu acts on until a click or a right
    // click chooses another.
    if (!anyCellSetUp)
        return;
    if (AppDelegate* delegate = AppDelegate::shared())
        (void)delegate->setupPresetMenu(QvShellStateShared().fMainWindowLive); // the menu keeps its items
    if (activeRow)
        fSelectedRowIndex = *activeRow;
}

PresetCell* PresetList::cellForRow(int row) const
{
    return dynamic_cast<PresetCell*>(rowView(row));
}

PresetCell* PresetList::cellForPreset(const std::string& uuid) const
{
    return dynamic_cast<PresetCell*>(rowViewForKey(QString::fromStdString(uuid)));
}

std::optional<std::string> PresetList::uuidOfRow(int row, QvError* error) const
{
    PresetCell* cell = cellForRow(row);
    if (cell == nullptr) {
        *error = kQvNoCell;
        return std::nullopt;
    }
    if (!cell->presetUUID() || cell->presetUUID()->empty()) {
        *error = kQvNoUUID;
        return std::nullopt;
    }
    *error = kQvNoError;
    return cell->presetUUID();
}

// ---- Switching ----

void PresetList::tableViewDidClickRow(QvTableView* table, int row)
{
    (void)table;
    (void)row;
    PresetCell* cell = cellForRow(fSelectedRowIndex);
    if (cell == nullptr) {
        DLog("tableView(_:didClickRow:) ended in ", kQvNoCell);
        return;
    }
    cell->unselect();
    InterfaceRequests* bridge = requests();
    if (bridge == nullptr || !cell->presetUUID())
        return;
    // A switch the manager refuses because the preset's folder is already one of the job's
    // destinations leaves the preset off and says nothing.
    QvError error = kQvNoError;
    bridge->togglePresetActivationWithUUID(*cell->presetUUID(), &error);
    // A switch that could not be stored changed nothing: every row is drawn again from what
    // the back end has (and stored), and the user is told why.
    if (error != kQvNoError) {
        DLog("tableView(_:didClickRow:) ended in ", error);
        updatePresetList();
        QvFormAlert(kQvAlertTypeStandard, std::nullopt, error);
        return;
    }
    // Every row is drawn again from the stored state, by the deferred reload or on
    // kUpdatePresets.
    cell->select();
    fPresetUpdateQueued = true;
    (void)updateActivePresets(); // the page keeps the presets it shows
}

QvError PresetList::updateActivePresets()
{
    if (!fPresetUpdateQueued)
        return kQvNoError;
    if (QvShellStateShared().fNextLiveMainPanePage != MainPanePages::kNewJobPage) {
        // The job page takes the change when the new-job page next appears.
        updatePresetList();
        return kQvNoError;
    }
    AppDelegate* delegate = AppDelegate::shared();
    fPresetUpdateQueued = false;
    return delegate != nullptr ? delegate->updateActivePresets() : kQvNoCell;
}

// ---- Context menu ----

QMenu* PresetList::menuFor(const QPoint& point, int row)
{
    (void)point;
    if (numberOfRows() == 0 || QvTableView::numberOfRows() == 0)
        return nullptr;
    if (row < 0) {
        DLog("menu(for:) ended in ", kQvIndexOutOfRange);
        return nullptr;
    }
    fSelectedRowIndex = row;
    // The menu acts on this row's preset whatever the list shows by the time an item is chosen.
    QvError error = kQvNoError;
    const std::optional<std::string> uuid = uuidOfRow(row, &error);
    QMenu* menu = createContextMenu(uuid.value_or(std::string()), &error);
    if (error != kQvNoError)
        DLog("createContextMenu ended in ", error);
    return menu;
}

QMenu* PresetList::createContextMenu(const std::string& uuid, QvError* error)
{
    *error = kQvNoError;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("PresetContextMenu"));
    struct Item
    {
        const char* key;
        QvError (PresetList::*action)(const std::string&);
    };
    const Item items[] = {
        {"kEdit", &PresetList::openPreset},
        {"kDuplicatePreset", &PresetList::duplicatePreset},
        {"kDelete", &PresetList::deletePreset},
    };
    for (const Item& item : items) {
        QString title;
        if (QvLocalised(item.key, &title) != kQvNoError) {
            *error = kQvUntranslated;
            return menu;
        }
        QAction* action = menu->addAction(title);
        action->setObjectName(QLatin1String(item.key));
        action->setEnabled(true);
        QPointer<PresetList> list(this);
        connect(action, &QAction::triggered, this, [list, uuid, method = item.action] {
            if (list)
                ((*list).*method)(uuid);
        });
    }
    return menu;
}

// ---- Actions ----

QvError PresetList::openPreset(const std::string& uuid)
{
    PresetCell* cell = cellForPreset(uuid);
    if (cell == nullptr || uuid.empty())
        return uuid.empty() ? kQvNoUUID : kQvNoCell;
    if (fEditPopover)
        fEditPopover->closePopover();
    auto* editor = new PresetVC(uuid, nullptr);
    auto* popover = new QvPopover(this, QvPopover::Behavior::kSemitransient);
    popover->setObjectName(QStringLiteral("PresetEditPopover"));
    popover->setDelegate(this, this);
    popover->setContentViewController(editor);
    if (popover->contentViewController() == nullptr) {
        delete popover;
        return kQvContentNotMade;
    }
    fEditPopover = popover;
    popover->showRelativeTo(cell->rect(), cell, 2);
    return kQvNoError;
}

void PresetList::alertDuplicateFailure(QvError error) const
{
    QvFormAlert(kQvAlertTypePresetNotDuplicated, std::nullopt, error);
}

QvError PresetList::duplicatePreset(const std::string& uuid)
{
    InterfaceRequests* bridge = requests();
    QvError error = uuid.empty() ? kQvNoUUID : kQvNoError;
    if (error == kQvNoError)
        error = bridge != nullptr ? bridge->duplicatePresetWithUUID(uuid) : kQvNoCell;
    if (error != kQvNoError) {
        alertDuplicateFailure(error);
        return error;
    }
    updatePresetList();
    return kQvNoError;
}

QvError PresetList::deletePreset(const std::string& uuid)
{
    AppDelegate* delegate = AppDelegate::shared();
    InterfaceRequests* bridge = requests();
    if (delegate == nullptr || bridge == nullptr || uuid.empty())
        return kQvNoUUID;
    // The UUID was taken before the question: whatever reloads the list meanwhile, the preset
    // asked about is the one deleted.
    QvError error = kQvNoError;
    if (!delegate->askPermission(kQvAlertTypeDeletePreset, &error, std::nullopt) || error != kQvNoError)
        return error;
    // Failures are not shown.
    if ((error = bridge->deletePresetWith(uuid)) != kQvNoError)
        return error;
    fPresetUpdateQueued = true;
    if ((error = updateActivePresets()) == kQvNoError)
        error = delegate->setupPresetMenu(QvShellStateShared().fMainWindowLive);
    return error;
}

void PresetList::closePresetEditor(PresetVC* editor)
{
    if (fEditPopover && editor != nullptr && fEditPopover->contentViewController() == editor)
        fEditPopover->closePopover();
}

void PresetList::popoverDidClose(QvPopover* popover)
{
    if (popover == nullptr || popover != fEditPopover.data())
        return;
    // Deleted with its editor once the close has finished.
    popover->deleteLater();
    fEditPopover = nullptr;
}

// ---- The link ----

void PresetList::openExistingPreset()
{
    QvError error = kQvNoError;
    const std::optional<std::string> uuid = uuidOfRow(fSelectedRowIndex, &error);
    if (!uuid) {
        DLog("openExistingPreset ended in ", error);
        return;
    }
    if ((error = openPreset(*uuid)) != kQvNoError)
        DLog("openExistingPreset ended in ", error);
}

void PresetList::duplicateSelectedPreset()
{
    QvError error = kQvNoError;
    const std::optional<std::string> uuid = uuidOfRow(fSelectedRowIndex, &error);
    if (!uuid) {
        alertDuplicateFailure(error);
        return;
    }
    (void)duplicatePreset(*uuid); // a failure is alerted there
}

void PresetList::deleteSelectedPreset()
{
    // The selected row's preset, taken before question 202.
    QvError error = kQvNoError;
    const std::optional<std::string> uuid = uuidOfRow(fSelectedRowIndex, &error);
    if (!uuid) {
        DLog("deleteSelectedPreset ended in ", error);
        return;
    }
    (void)deletePreset(*uuid); // a failed deletion is not shown
}

bool PresetList::hasCellForRow(int row)
{
    return row >= 0 && static_cast<size_t>(row) < fRowData.size() && fRowData[row].readable;
}

bool PresetList::isRowActivated(int row)
{
    return hasCellForRow(row) && fRowData[row].activated;
}
