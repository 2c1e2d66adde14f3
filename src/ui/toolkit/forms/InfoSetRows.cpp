// The rows of a form table: making and loading a row's widget from its payload, telling which rows
// show, and placing them in the table (path frames by key, with widgets only in view).

#include "ui/toolkit/forms/InfoSet.h"

#include "foundation/ShellServices.h"
#include "shell/ShellRegistry.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/FormBatch.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSetUUIDs.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QFrame>
#include <QUuid>

#include <algorithm>
#include <map>

using InfoSetUUIDs::PayloadUUID;
using InfoSetUUIDs::SameUUID;

namespace {

// The table's key of a row: its UUID in capitals without braces. A text already so (every UUID
// this program writes) is taken as it is, as a form of thousands of rows is keyed at each change;
// another spelling of the same UUID (braces, small letters) gets the same key.
QString RowKeyOfUUIDText(const std::string& text)
{
    const bool canonical = text.size() == 36 && std::all_of(text.begin(), text.end(), [](char c) {
                               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-';
                           });
    if (canonical) {
        return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    }
    const QUuid parsed = QUuid::fromString(QUtf8StringView(text.data(), text.size()));
    return parsed.isNull() ? QString() : parsed.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

int InfoSet::heightOfRow(int row) const
{
    if (fInfoStackRef && fInfoStackRef->stackDelegate() != nullptr && fRawFrameType) {
        if (const std::optional<int> height = fInfoStackRef->stackDelegate()->infoItemHeightFor(*fRawFrameType, row)) {
            return *height;
        }
    }
    return kDefaultRowHeight;
}

InfoItem* InfoSet::makeRow(QvError* error)
{
    QvErrorSet(error, kQvNoError);
    if (!fInfoItemID) {
        QvErrorSet(error, kQvFormNoRowIdentifier);
        return nullptr;
    }
    QvError made = kQvNoError;
    QWidget* widget = QvShellRegistry::shared().make(QString::fromStdString(fInfoItemNibName.value_or(std::string())),
                                                     contentView(), kQvFormNoRowView, &made);
    auto* row = dynamic_cast<InfoItem*>(widget);
    if (row == nullptr) {
        delete widget;
        QvErrorSet(error, kQvFormNoRowView);
        return nullptr;
    }
    return row;
}

bool InfoSet::holdsRowsByKey() const
{
    return QvIsFileSystemFrame(fRawFrameType);
}

InfoItem* InfoSet::existingRowView(int row) const
{
    if (holdsRowsByKey()) {
        if (row >= 0 && row < static_cast<int>(fTableRowOfPayload.size()) && fTableRowOfPayload[row] >= 0) {
            return dynamic_cast<InfoItem*>(QvTableView::rowView(fTableRowOfPayload[row]));
        }
        return row == fDetachedIndex ? fDetachedRow.data() : nullptr;
    }
    if (row < 0 || row >= static_cast<int>(fRows.size())) {
        return nullptr;
    }
    return fRows[row].data();
}

InfoItem* InfoSet::madeRowView(int row, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    InfoItem* item = existingRowView(row);
    return item != nullptr ? item : rowView(row, error);
}

bool InfoSet::isRowShown(int row) const
{
    return row >= 0 && row < static_cast<int>(fRowShown.size()) && fRowShown[row];
}

std::vector<InfoItem*> InfoSet::madeRows() const
{
    std::vector<InfoItem*> made;
    if (holdsRowsByKey()) {
        for (int tableRow = 0; tableRow < QvTableView::numberOfRows(); ++tableRow) {
            if (auto* item = dynamic_cast<InfoItem*>(QvTableView::rowView(tableRow))) {
                made.push_back(item);
            }
        }
        return made;
    }
    for (const QPointer<InfoItem>& row : fRows) {
        if (row) {
            made.push_back(row.data());
        }
    }
    return made;
}

QvError InfoSet::loadRow(InfoItem* item, int row)
{
    item->setInfoSet(this);
    const QvPlistValue& payload = fInformation.array()->at(row);
    const std::optional<std::string> uuid = PayloadUUID(payload);
    QvError code = kQvNoError;
    if (!uuid) {
        code = kQvFormUUIDMismatch;
    } else if (!(item->payload().isDictionary() && SameUUID(item->uuid(), uuid) && fCacheInfoItemData)) {
        item->setPayload(payload.deepCopy());
    }
    if (code == kQvNoError) {
        code = item->setup();
    }
    if (code == kQvNoError) {
        code = item->load();
    }
    item->setFixedHeight(heightOfRow(row));
    if (code != kQvNoError) {
        QvLog("Form %s: row %d is left out (%d)", fRawFrameType.value_or("").c_str(), row, static_cast<int>(code));
    }
    return code;
}

InfoItem* InfoSet::rowView(int row, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    if (row < 0 || row >= numberOfRows()) {
        return nullptr;
    }
    if (holdsRowsByKey()) {
        const int tableRow = row < static_cast<int>(fTableRowOfPayload.size()) ? fTableRowOfPayload[row] : -1;
        if (tableRow >= 0) {
            if (auto* item = dynamic_cast<InfoItem*>(QvTableView::makeRowView(tableRow))) {
                return item;
            }
        }
        // A row that does not show is loaded beside the table, hidden, until the rows are next shown.
        if (row != fDetachedIndex || !fDetachedRow) {
            delete fDetachedRow.data();
            fDetachedRow = makeRow(error);
            fDetachedIndex = row;
            if (!fDetachedRow) {
                return nullptr;
            }
            fDetachedRow->hide();
        }
        QvErrorSet(error, loadRow(fDetachedRow.data(), row));
        return fDetachedRow.data();
    }
    if (fRows.size() < payloadCount()) {
        fRows.resize(payloadCount());
        fRowShown.resize(payloadCount(), false);
    }
    InfoItem* item = fRows[row].data();
    if (item == nullptr) {
        item = makeRow(error);
        if (item == nullptr) {
            return nullptr;
        }
        // A new row takes the size the table gives it before it is shown, so its controls are
        // placed once.
        item->resize(contentView()->width(), heightOfRow(row));
        fRows[row] = item;
    }
    const QvError code = loadRow(item, row);
    fRowShown[row] = code == kQvNoError;
    item->setVisible(code == kQvNoError);
    QvErrorSet(error, code);
    return item;
}

QWidget* InfoSet::tableViewMakeRow(QvTableView* /*table*/, int tableRow)
{
    if (tableRow < 0 || tableRow >= static_cast<int>(fPayloadOfTableRow.size())) {
        return nullptr;
    }
    const int row = fPayloadOfTableRow[tableRow];
    QvError error = kQvNoError;
    InfoItem* item = makeRow(&error);
    if (item == nullptr) {
        return nullptr;
    }
    item->resize(contentView()->width(), heightOfRow(row));
    // A path row is a stop of the keyboard: Delete and the Menu key act on it.
    item->setFocusPolicy(Qt::StrongFocus);
    if (loadRow(item, row) != kQvNoError) {
        // Its payload read as a row that shows, yet its loading failed: it leaves the table.
        delete item;
        fRowShown[row] = false;
        QMetaObject::invokeMethod(
            this, [this] { showRows(); }, Qt::QueuedConnection);
        return nullptr;
    }
    item->setBottomLineVisible(row != fLastShownRow);
    // A new widget comes last in the window's Tab order: it goes after the row above it that has a
    // widget, else before the row below it, so that Tab and Shift+Tab leave the list where the page
    // goes on.
    const auto [first, last] = visibleRows();
    QWidget* before = nullptr;
    for (int index = std::min(tableRow, last + 1) - 1; before == nullptr && index >= std::max(0, first - 1); --index) {
        before = QvTableView::rowView(index);
    }
    for (int index = std::max(tableRow, first - 1) + 1; before == nullptr && index <= last; ++index) {
        if (QWidget* below = QvTableView::rowView(index)) {
            before = below->previousInFocusChain();
        }
    }
    if (before == nullptr) {
        before = contentView();
    }
    if (before != item) {
        QWidget::setTabOrder(before, item);
    }
    return item;
}

bool InfoSet::rowWouldShow(int row)
{
    const QvPlistValue& payload = fInformation.array()->at(row);
    InfoItem::PayloadFacts facts;
    if (InfoItem::readPayload(payload, &facts) != kQvNoError) {
        return false;
    }
    if (*facts.dataType == 9 || *facts.dataType == 14) {
        return InfoItem::readPath(payload) == kQvNoError;
    }
    // Another kind of row: loaded once to tell.
    QvError error = kQvNoError;
    InfoItem* item = makeRow(&error);
    if (item == nullptr) {
        return false;
    }
    item->hide();
    const bool shows = loadRow(item, row) == kQvNoError;
    delete item;
    return shows;
}

void InfoSet::learnRows(size_t from)
{
    fRowShown.resize(payloadCount(), false);
    if (holdsRowsByKey()) {
        for (size_t index = from; index < payloadCount(); ++index) {
            fRowShown[index] = rowWouldShow(static_cast<int>(index));
        }
        return;
    }
    fRows.resize(payloadCount());
    const FormBatch batch;
    for (size_t index = from; index < payloadCount(); ++index) {
        rowView(static_cast<int>(index), nullptr);
    }
}

void InfoSet::showRows()
{
    // The table shows the rows whose loading succeeded, in payload order, each under its payload's
    // UUID; the others stay out (hidden beside it, in the frames that keep every widget). The last
    // shown row has no line.
    const bool byKey = holdsRowsByKey();
    fRowShown.resize(payloadCount(), false);
    fPayloadOfTableRow.clear();
    fTableRowOfPayload.assign(payloadCount(), -1);
    fLastShownRow = -1;
    std::vector<QvTableRow> shown;
    shown.reserve(payloadCount());
    for (size_t index = 0; index < payloadCount(); ++index) {
        QString key;
        QWidget* view = nullptr;
        if (byKey) {
            // A row that shows has a UUID (its payload was read).
            const QvPlistDictionary* payload = fInformation.array()->at(index).dictionary();
            const QvPlistValue* uuid =
                fRowShown[index] && payload != nullptr ? payload->find(InfoItem::kUUIDKey) : nullptr;
            key = uuid != nullptr && uuid->isString() ? RowKeyOfUUIDText(*uuid->string()) : QString();
        } else if (index < fRows.size() && fRows[index]) {
            if (fRows[index]->uuid() && !fRows[index]->uuid()->isNull()) {
                key = fRows[index]->uuid()->toString(QUuid::WithoutBraces).toUpper();
            }
            view = fRows[index].data();
            if (!fRowShown[index]) {
                fRows[index]->hide();
            }
        }
        if (!fRowShown[index] || key.isEmpty()) {
            continue;
        }
        fTableRowOfPayload[index] = static_cast<int>(shown.size());
        fPayloadOfTableRow.push_back(static_cast<int>(index));
        fLastShownRow = static_cast<int>(index);
        shown.push_back({std::move(key), view});
    }
    if (byKey) {
        delete fDetachedRow.data();
        fDetachedIndex = -1;
    }
    setRowHeight(heightOfRow(0));
    if (!setRows(std::move(shown))) {
        QvLog("Form %s: two rows share a UUID; the table keeps the rows it had", fRawFrameType.value_or("").c_str());
    }
    if (byKey) {
        // The rows in view get their widgets now.
        const FormBatch batch;
        QvTableView::layoutRows();
    }
    for (size_t index = 0; index < fRows.size(); ++index) {
        if (fRows[index]) {
            fRows[index]->setBottomLineVisible(static_cast<int>(index) != fLastShownRow);
        }
    }
    for (int tableRow = 0; byKey && tableRow < QvTableView::numberOfRows(); ++tableRow) {
        auto* item = dynamic_cast<InfoItem*>(QvTableView::rowView(tableRow));
        if (item != nullptr) {
            item->setBottomLineVisible(payloadIndexOfTableRow(tableRow) != fLastShownRow);
        }
    }
}

void InfoSet::reloadInfoSetData()
{
    if (holdsRowsByKey()) {
        // Path rows hold no edits: the rows in view are made afresh from their payloads.
        QvTableView::removeAllRows();
        fRowShown.assign(payloadCount(), false);
        learnRows(0);
        showRows();
        return;
    }
    // Rows are reused by their payload's UUID, so an edited row keeps its edits across reloads.
    std::map<QUuid, QPointer<InfoItem>> byUUID;
    std::vector<QPointer<InfoItem>> spare;
    for (QPointer<InfoItem>& row : fRows) {
        if (!row) {
            continue;
        }
        if (row->uuid() && byUUID.find(*row->uuid()) == byUUID.end()) {
            byUUID[*row->uuid()] = row;
        } else {
            spare.push_back(row);
        }
    }
    std::vector<QPointer<InfoItem>> rows(payloadCount());
    for (size_t index = 0; index < payloadCount(); ++index) {
        const std::optional<std::string> uuid = PayloadUUID(fInformation.array()->at(index));
        if (uuid) {
            auto found = byUUID.find(QUuid::fromString(QString::fromStdString(*uuid)));
            if (found != byUUID.end()) {
                rows[index] = found->second;
                byUUID.erase(found);
            }
        }
    }
    for (auto& [uuid, row] : byUUID) {
        spare.push_back(row);
    }
    for (QPointer<InfoItem>& row : spare) {
        discardRow(row.data());
    }
    fRows = std::move(rows);
    fRowShown.assign(fRows.size(), false);
    learnRows(0);
    showRows();
}

void InfoSet::discardRow(InfoItem* row)
{
    if (row == nullptr) {
        return;
    }
    const int tableRow = row->uuid() ? indexOfKey(row->uuid()->toString(QUuid::WithoutBraces).toUpper()) : -1;
    if (tableRow >= 0 && QvTableView::rowView(tableRow) == row) {
        QvTableView::removeRow(tableRow);
    } else {
        delete row;
    }
}

int InfoSet::payloadIndexOfTableRow(int tableRow) const
{
    return tableRow >= 0 && tableRow < static_cast<int>(fPayloadOfTableRow.size()) ? fPayloadOfTableRow[tableRow] : -1;
}

int InfoSet::payloadRowAt(const QPoint& point) const
{
    return payloadIndexOfTableRow(QvTableView::rowAt(contentView()->mapFrom(this, point)));
}
