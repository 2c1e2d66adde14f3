#include "ui/toolkit/forms/InfoSet.h"

#include "foundation/QvFileSystem.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "jobcenter/jobs/LocalizedPrompt.h"
#include <QWidget> // before the delegate, which keeps widget pointers

#include "shell/AppDelegate.h"
#include "shell/AppearanceProvider.h"
#include "shell/ShellRegistry.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Interface.h"
#include "ui/toolkit/FocusMark.h"
#include "ui/toolkit/forms/FormAlert.h"
#include "ui/toolkit/forms/FormBatch.h"
#include "ui/toolkit/forms/FormErrors.h"
#include "ui/toolkit/forms/FormLook.h"
#include "ui/toolkit/forms/FormPathQuestion.h"
#include "ui/toolkit/forms/FormValueRules.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string_view>
#include <unordered_set>

namespace {

// A drop or menu refused without a code of its own.
constexpr QvError kRefused = -1;

const std::unordered_set<std::string> kExemptFrames = {kSourcesFrameType, kDestinationFrameType,
                                                       kPresetDestinationFrameType, kNamingConflictFrameType,
                                                       kNamingResolutionFrameType};

std::string NewUUIDText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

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

std::optional<std::string> PayloadUUID(const QvPlistValue& payload)
{
    const QvPlistDictionary* dictionary = payload.dictionary();
    const QvPlistValue uuid = dictionary != nullptr ? dictionary->get(InfoItem::kUUIDKey) : QvPlistValue();
    return uuid.isString() ? std::optional<std::string>(*uuid.string()) : std::nullopt;
}

bool SameUUID(const std::optional<QUuid>& row, const std::optional<std::string>& payload)
{
    if (!row && !payload) {
        return true;
    }
    return row && payload && *row == QUuid::fromString(QUtf8StringView(payload->data(), payload->size()));
}

std::vector<QUrl> LocalFiles(const QMimeData* mime)
{
    std::vector<QUrl> urls;
    if (mime == nullptr) {
        return urls;
    }
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) {
            urls.push_back(url);
        }
    }
    return urls;
}

} // namespace

bool QvIsFileSystemFrame(const std::optional<std::string>& frameKey)
{
    return frameKey && (*frameKey == kSourcesFrameType || *frameKey == kDestinationFrameType ||
                        *frameKey == kPresetDestinationFrameType);
}

InfoSet::InfoSet(QWidget* parent) : QvTableView(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Colours and enabling follow the appearance: the table recolours itself and its rows (one
    // connection per table, not per row); nothing keeps an old colour.
    QObject::connect(&QvAppearanceProvider::shared(), &QvAppearanceProvider::appearanceChanged, this, [this] {
        const FormBatch batch;
        setColor();
        for (InfoItem* row : madeRows()) {
            row->setColor();
            row->checkIfEnabled();
        }
    });
}

InfoSet::~InfoSet()
{
    // No row is made for a set being taken down.
    setRowSource(nullptr, nullptr);
}

InterfaceRequests* InfoSet::requests() const
{
    if (fRequests != nullptr) {
        return fRequests;
    }
    AppDelegate* delegate = AppDelegate::shared();
    return delegate != nullptr ? delegate->fInterface() : nullptr;
}

size_t InfoSet::payloadCount() const
{
    return fInformation.isArray() ? fInformation.array()->size() : 0;
}

int InfoSet::numberOfRows() const
{
    return static_cast<int>(payloadCount());
}

QvError InfoSet::setup(const std::optional<std::string>& infoType, const QvPlistValue& information, bool readOnly,
                       const std::optional<std::string>& nibName, const std::optional<std::string>& infoItemID)
{
    fIsReadOnly = readOnly;
    fRawFrameType = infoType;
    setRowSource(holdsRowsByKey() ? this : nullptr, this);
    if (!infoType) {
        return kQvFormNoDataType;
    }
    const std::string title = QvStringGetLocalizeNSString(infoType->c_str());
    if (title.empty()) {
        return kQvFormEmptyTitle;
    }
    fName = title;
    fInformation = information.isArray() ? information.deepCopy() : QvPlistValue::MakeArray();
    QvError error = setColor();
    if (error != kQvNoError) {
        return error;
    }
    if (QvIsFileSystemFrame(fRawFrameType)) {
        // A template's empty placeholder path shows no row.
        if (isInfoEmpty()) {
            fInformation = QvPlistValue::MakeArray();
        }
        setAcceptDrops(true);
        // Drags over the rows reach the table through its viewport.
        viewport()->setAcceptDrops(true);
    }
    if (!infoItemID) {
        return kQvFormNoRowIdentifier;
    }
    fInfoItemID = infoItemID;
    if (!nibName || !QvShellRegistry::shared().contains(QString::fromStdString(*nibName))) {
        return kQvFormNoTemplate;
    }
    fInfoItemNibName = nibName;
    setUUIDOnInfoFrame();
    setObjectName(QString::fromStdString(*infoType));
    reloadInfoSetData();
    return kQvNoError;
}

void InfoSet::setUUIDOnInfoFrame()
{
    for (size_t index = 0; index < payloadCount(); ++index) {
        if (QvPlistDictionary* payload = fInformation.array()->at(index).dictionary()) {
            payload->set(InfoItem::kUUIDKey, QvPlistValue::MakeString(NewUUIDText()));
        }
    }
}

QvError InfoSet::setColor()
{
    const std::optional<QColor> background = FormLook::colour(FormLook::Colour::kInfoStackColor);
    if (!background) {
        return kQvFormNoColour;
    }
    QPalette palette = contentView()->palette();
    palette.setColor(QPalette::Window, *background);
    contentView()->setAutoFillBackground(true);
    contentView()->setPalette(palette);
    return kQvNoError;
}

int InfoSet::heightOfRow(int row) const
{
    if (fInfoStackRef && fInfoStackRef->fStackDelegate != nullptr && fRawFrameType) {
        if (const std::optional<int> height = fInfoStackRef->fStackDelegate->infoItemHeightFor(*fRawFrameType, row)) {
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
    item->fInfoSetRef = this;
    const QvPlistValue& payload = fInformation.array()->at(row);
    const std::optional<std::string> uuid = PayloadUUID(payload);
    QvError code = kQvNoError;
    if (!uuid) {
        code = kQvFormUUIDMismatch;
    } else if (!(item->fPayload.isDictionary() && SameUUID(item->fUUID, uuid) && fCacheInfoItemData)) {
        item->fPayload = payload.deepCopy();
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
    if (item->fHorizontalBottomLine != nullptr) {
        item->fHorizontalBottomLine->setVisible(row != fLastShownRow);
    }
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
            if (fRows[index]->fUUID && !fRows[index]->fUUID->isNull()) {
                key = fRows[index]->fUUID->toString(QUuid::WithoutBraces).toUpper();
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
        if (fRows[index] && fRows[index]->fHorizontalBottomLine != nullptr) {
            fRows[index]->fHorizontalBottomLine->setVisible(static_cast<int>(index) != fLastShownRow);
        }
    }
    for (int tableRow = 0; byKey && tableRow < QvTableView::numberOfRows(); ++tableRow) {
        auto* item = dynamic_cast<InfoItem*>(QvTableView::rowView(tableRow));
        if (item != nullptr && item->fHorizontalBottomLine != nullptr) {
            item->fHorizontalBottomLine->setVisible(payloadIndexOfTableRow(tableRow) != fLastShownRow);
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
        if (row->fUUID && byUUID.find(*row->fUUID) == byUUID.end()) {
            byUUID[*row->fUUID] = row;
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

std::optional<QvPlistValue> InfoSet::gatherData()
{
    if (!fInformation.isArray()) {
        return std::nullopt;
    }
    QvPlistValue gathered = QvPlistValue::MakeArray();
    const bool exempt = fRawFrameType && kExemptFrames.count(*fRawFrameType) > 0;
    for (int index = 0; index < numberOfRows(); ++index) {
        QvError error = kQvNoError;
        const QvPlistValue& stored = fInformation.array()->at(index);
        // A path row is read from its payload, as its widget (which holds no edit) would read it: its
        // UUID is the payload's own, unless the payload's is no UUID.
        InfoItem::PayloadFacts facts;
        InfoItem* row = nullptr;
        if (holdsRowsByKey()) {
            InfoItem::readPayload(stored, &facts);
            if (!facts.uuid && PayloadUUID(stored)) {
                return std::nullopt;
            }
        } else {
            row = madeRowView(index, &error);
            if (row == nullptr) {
                return std::nullopt;
            }
            facts.uuid = row->fUUID;
            facts.dataType = row->fDataType;
        }
        if (!stored.isDictionary()) {
            return std::nullopt;
        }
        if (row != nullptr && !SameUUID(facts.uuid, PayloadUUID(stored))) {
            return std::nullopt;
        }
        const uint32_t rowType = facts.dataType.value_or(0);
        QvPlistValue taken;
        const QvPlistValue writtenType = QvPlistValue::MakeInteger(rowType);
        if (exempt) {
            // A payload that already holds its DataType so is taken as it is (a drop's thousands of
            // paths are copied once, for the answer, not twice).
            if (const QvPlistValue* type = stored.dictionary()->find("DataType");
                type != nullptr && type->kind() == writtenType.kind() && *type == writtenType) {
                gathered.array()->append(stored);
                continue;
            }
            taken = stored.deepCopy();
        } else {
            const std::optional<uint32_t> storedType = GetDataType(stored, &error);
            if (row == nullptr || !storedType || !row->fDataType || *storedType != rowType) {
                return std::nullopt;
            }
            switch (rowType) {
            case 2:
            case 4:
            case 5:
            case 6:
            case 13:
            case 15:
                taken = row->fPayload.isDictionary() ? row->fPayload.deepCopy() : QvPlistValue();
                break;
            case 3:
                taken = stored.deepCopy();
                break;
            default:
                return std::nullopt; // paths (9, 14) and unknown kinds are never gathered here
            }
            if (taken.isNone()) {
                return std::nullopt;
            }
        }
        taken.dictionary()->set("DataType", writtenType);
        gathered.array()->append(taken);
    }
    fInformation = gathered;
    QvPlistValue result = gathered.deepCopy();
    for (size_t index = 0; index < result.array()->size(); ++index) {
        result.array()->at(index).dictionary()->remove(InfoItem::kUUIDKey);
    }
    return result;
}

bool InfoSet::isInfoEmpty() const
{
    for (size_t index = 0; index < payloadCount(); ++index) {
        const QvPlistDictionary* payload = fInformation.array()->at(index).dictionary();
        const QvPlistValue data = payload != nullptr ? payload->get("Data") : QvPlistValue();
        if (data.isNone() || (data.isString() && data.string()->empty())) {
            return true;
        }
        if (!data.isString()) {
            return false;
        }
    }
    return false;
}

bool InfoSet::assertDirectoryOrDriveType(const std::vector<QUrl>& items, QvError* error) const
{
    QvErrorSet(error, kQvNoError);
    for (const QUrl& url : items) {
        QvError code = kQvNoError;
        const std::string path = QvNormalisedFormPath(url.toLocalFile().toStdString());
        const QvFileSystemType type = QvFileSystemGetType(path.c_str(), &code);
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return false;
        }
        if (type != 1 && type != 2) {
            return false;
        }
    }
    return true;
}

void InfoSet::discardRow(InfoItem* row)
{
    if (row == nullptr) {
        return;
    }
    const int tableRow = row->fUUID ? indexOfKey(row->fUUID->toString(QUuid::WithoutBraces).toUpper()) : -1;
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

void InfoSet::handleMousePress(const QPoint& point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    QvTableView::handleMousePress(point, button, modifiers);
    if (button == Qt::LeftButton && !modifiers.testFlag(Qt::ControlModifier) && fSelectedRowIndex >= 0) {
        fSelectedRowIndex = payloadIndexOfTableRow(fSelectedRowIndex);
    }
}

bool InfoSet::containsFileSystemItem(const std::string& path, int* returnIndex, QvError* error,
                                     bool onlyDefaultTypePaths)
{
    bool found = false;
    int stoppedAt = -1;
    QvError code = kQvNoError;
    if (!QvIsFileSystemFrame(fRawFrameType)) {
        code = kQvFormBadDataType;
    } else {
        PerformOnMain(false, false, [&] {
            // The payloads' paths are the truth; no row widget is asked.
            for (int index = 0; index < numberOfRows() && !found && code == kQvNoError; ++index) {
                const QvPlistDictionary* payload = fInformation.array()->at(index).dictionary();
                QvError typeError = kQvNoError;
                const std::optional<uint32_t> type =
                    payload != nullptr ? GetDataType(fInformation.array()->at(index), &typeError) : std::nullopt;
                if (!type || (*type != 9 && *type != 14)) {
                    code = kQvFormBadDataType;
                    stoppedAt = index;
                    break;
                }
                if (onlyDefaultTypePaths) {
                    const QvPlistValue key = payload->get("Key");
                    if (!key.isString()) {
                        code = kQvFormNoKey;
                        stoppedAt = index;
                        break;
                    }
                    if (*key.string() != kDefaultFileSystemKey) {
                        continue;
                    }
                }
                const QvPlistValue data = payload->get("Data");
                if (data.isString() && QvNormalisedFormPath(*data.string()) == path) {
                    found = true;
                    stoppedAt = index;
                }
            }
        });
    }
    if (returnIndex != nullptr) {
        *returnIndex = stoppedAt;
    }
    QvErrorSet(error, code);
    return found;
}

void InfoSet::alertFor(QvError error, const std::string& path)
{
    if (error == kQvFormDuplicatePath) {
        const std::string prompt =
            QvLocalizedPrompt("kQvAlertTypeWarningPathAlreadyExistsInStackPrompt", std::vector<std::string>{path});
        QvFormAlert(kQvAlertTypeWarningPathAlreadyExists, prompt, error);
    } else {
        QvFormAlert(kQvAlertTypeStandard, std::nullopt, error);
    }
}

QvError InfoSet::addNewFileSystem(const std::vector<QUrl>& items)
{
    if (!QvIsFileSystemFrame(fRawFrameType)) {
        return kQvFormBadDataType;
    }
    if (!fInformation.isArray()) {
        fInformation = QvPlistValue::MakeArray();
    }
    // Paths already present, by their payload text: one pass, then a look-up per new path. The
    // set holds views of the texts the payloads keep (texts are never changed in place).
    std::vector<std::string> presentPaths;
    presentPaths.reserve(payloadCount());
    for (size_t index = 0; index < payloadCount(); ++index) {
        const QvPlistDictionary* payload = fInformation.array()->at(index).dictionary();
        const QvPlistValue data = payload != nullptr ? payload->get("Data") : QvPlistValue();
        if (data.isString()) {
            presentPaths.push_back(QvNormalisedFormPath(*data.string()));
        }
    }
    std::unordered_set<std::string_view> present(presentPaths.begin(), presentPaths.end());
    present.reserve(presentPaths.size() + items.size());
    const size_t firstNew = payloadCount();
    fInformation.array()->reserve(firstNew + items.size());
    // Shared by every new payload (texts are never changed in place).
    const QvPlistValue key = QvPlistValue::MakeString(kDefaultFileSystemKey);
    const QvPlistValue pathType = QvPlistValue::MakeInteger(9);
    QvError error = kQvNoError;
    std::string refused;
    for (const QUrl& url : items) {
        const QvPlistValue path = QvPlistValue::MakeString(QvNormalisedFormPath(url.toLocalFile().toStdString()));
        if (path.string()->empty()) {
            error = kQvFormEmptyPath;
            break;
        }
        if (!present.insert(*path.string()).second) {
            error = kQvFormDuplicatePath;
            refused = *path.string();
            break;
        }
        QvPlistValue payload = QvPlistValue::MakeDictionary();
        QvPlistDictionary* entries = payload.dictionary();
        entries->reserve(4);
        entries->set("Key", key);
        entries->set("DataType", pathType);
        entries->set("Data", path);
        entries->set(InfoItem::kUUIDKey, QvPlistValue::MakeString(NewUUIDText()));
        fInformation.array()->append(std::move(payload));
    }
    // The paths accepted before a refused one stay and show: table and list agree.
    if (payloadCount() > firstNew) {
        learnRows(firstNew);
        showRows();
        if (fInfoStackRef) {
            fInfoStackRef->modifiedFileSystemTypeStack();
        }
    }
    if (error != kQvNoError) {
        alertFor(error, refused);
    }
    return error;
}

QvError InfoSet::removeRow(int index)
{
    QvError code = kQvNoError;
    PerformOnMain(false, false, [&] {
        // An index kept from an earlier click may be stale: nothing is removed then.
        if (index < 0) {
            code = kQvFormNoSelectedRow;
            return;
        }
        if (index >= numberOfRows()) {
            code = kQvFormIndexOutOfRange;
            return;
        }
        const size_t before = payloadCount();
        fInformation.array()->remove(static_cast<size_t>(index));
        if (payloadCount() != before - 1) {
            code = kQvFormIndexOutOfRange;
            return;
        }
        if (!holdsRowsByKey() && index < static_cast<int>(fRows.size())) {
            discardRow(fRows[index].data());
            fRows.erase(fRows.begin() + index);
        }
        if (index < static_cast<int>(fRowShown.size())) {
            fRowShown.erase(fRowShown.begin() + index);
        }
        showRows();
        if (QvIsFileSystemFrame(fRawFrameType) && fInfoStackRef && fInfoStackRef->fStackDelegate != nullptr) {
            fInfoStackRef->fStackDelegate->modifiedFileSystemTypeStack(*fRawFrameType);
        }
    });
    return code;
}

QvError InfoSet::handleRemoveAction()
{
    if (fSelectedRowIndex < 0) {
        return kQvFormNoSelectedRow;
    }
    if (fSelectedRowIndex >= numberOfRows()) {
        return kQvFormIndexOutOfRange;
    }
    // A path row is removed through its payload, with or without a widget.
    if (!holdsRowsByKey() && existingRowView(fSelectedRowIndex) == nullptr) {
        return kQvFormNoRowView;
    }
    return removeRow(fSelectedRowIndex);
}

QvError InfoSet::handleRelocatingPath()
{
    const int index = fSelectedRowIndex;
    if (index < 0) {
        return kQvFormNoSelectedRow;
    }
    if (index >= numberOfRows()) {
        return kQvFormIndexOutOfRange;
    }
    QvPlistValue payload = fInformation.array()->at(index);
    QvError error = kQvNoError;
    if (GetDataType(payload, &error) != std::optional<uint32_t>(14)) {
        return kQvNoError;
    }
    QvFormPathQuestion question;
    question.allowCreatingDirectories = false;
    const std::optional<std::vector<std::string>> answer = QvFormAskUserForPath(question);
    if (answer && !answer->empty()) {
        payload.dictionary()->set("Data", QvPlistValue::MakeString(QvNormalisedFormPath(answer->front())));
        payload.dictionary()->set("DataType", QvPlistValue::MakeInteger(9));
        payload.dictionary()->set("Description", QvPlistValue::MakeString(""));
        if (InfoItem* row = existingRowView(index)) {
            row->fPayload = QvPlistValue(); // take the relocated payload
        }
    }
    if (holdsRowsByKey()) {
        reloadInfoSetData();
        return kQvNoError;
    }
    rowView(index, nullptr);
    showRows();
    return kQvNoError;
}

QvError InfoSet::sweepToEnableInfoItems()
{
    {
        const FormBatch batch;
        // A path row out of view has no widget: it runs its check when it comes into view.
        for (size_t index = 0; !holdsRowsByKey() && index < fRows.size(); ++index) {
            if (fRows[index] == nullptr) {
                return kQvFormNoRowView;
            }
        }
        for (InfoItem* row : madeRows()) {
            const QvError error = row->checkIfEnabled();
            if (error != kQvNoError) {
                return error;
            }
        }
    }
    if (fInfoStackRef && fInfoStackRef->fStackDelegate != nullptr) {
        fInfoStackRef->fStackDelegate->canInfoItemBeEnabledDidFinish();
    }
    return kQvNoError;
}

QMenu* InfoSet::menuFor(const QPoint& /*point*/, int row)
{
    if (numberOfRows() == 0) {
        return nullptr;
    }
    fSelectedRowIndex = payloadIndexOfTableRow(row);
    if (fSelectedRowIndex < 0) {
        std::printf("Error catching row for menu event, error: %d\n", static_cast<int>(kQvFormOutsideRows));
        std::fflush(stdout);
        return nullptr;
    }
    QvError error = kQvNoError;
    return createContextMenu(&error);
}

QMenu* InfoSet::createContextMenu(QvError* error)
{
    QvErrorSet(error, kQvNoError);
    if (!QvIsFileSystemFrame(fRawFrameType)) {
        return nullptr;
    }
    // The table keeps the menu it is given (the caller owns it otherwise).
    auto* menu = new QMenu();
    QPointer<InfoSet> self(this);
    auto addItem = [&](const char* key, std::function<void()> action) {
        const std::string title = QvStringGetLocalizeNSString(key);
        if (title == key) {
            QvErrorSet(error, kQvFormUntranslated);
            return false;
        }
        QAction* item = menu->addAction(QString::fromStdString(title));
        item->setObjectName(QString::fromUtf8(key));
        QObject::connect(item, &QAction::triggered, menu, std::move(action));
        return true;
    };
    if (!fIsReadOnly && !addItem("kRemove", [self] {
            if (self) {
                self->handleRemoveAction();
            }
        })) {
        return menu;
    }
    InfoItem* row = existingRowView(fSelectedRowIndex);
    if (row == nullptr) {
        QvErrorSet(error, kQvFormNoRowView);
        return menu;
    }
    QPointer<InfoItem> target(row);
    if (row->fFileSystemType == 2 && row->fDataType == 9u && fEnableFSPopover &&
        !addItem("kShowVolumeDetails", [target] {
            if (target) {
                target->handleShowMountedVolumeDetails();
            }
        })) {
        return menu;
    }
    if (row->fDataType == 14u && fRawFrameType == std::string(kPresetDestinationFrameType)) {
        addItem("kRelocate", [self] {
            if (self) {
                self->handleRelocatingPath();
            }
        });
    }
    return menu;
}

bool InfoSet::handleRowKey(InfoItem* row, const QKeyEvent& key)
{
    const bool remove = key.key() == Qt::Key_Delete && key.modifiers() == Qt::NoModifier;
    const bool menu = (key.key() == Qt::Key_Menu && key.modifiers() == Qt::NoModifier) ||
                      (key.key() == Qt::Key_F10 && key.modifiers() == Qt::ShiftModifier);
    if ((!remove && !menu) || row == nullptr || !row->fUUID || !holdsRowsByKey()) {
        return false;
    }
    const int tableRow = indexOfKey(row->fUUID->toString(QUuid::WithoutBraces).toUpper());
    const int index = payloadIndexOfTableRow(tableRow);
    if (index < 0) {
        return false;
    }
    fSelectedRowIndex = index;
    if (menu) {
        QvError error = kQvNoError;
        presentMenu(createContextMenu(&error), row->mapTo(contentView(), QPoint(row->width() / 4, row->height() / 2)));
        return true;
    }
    if (fIsReadOnly || handleRemoveAction() != kQvNoError) {
        return true;
    }
    // The focus stays in the list: on the row now in the removed one's place, else the last row,
    // else the section's add button.
    QvTableView::layoutRows();
    const int next = std::min(tableRow, QvTableView::numberOfRows() - 1);
    if (QWidget* view = next >= 0 ? QvTableView::makeRowView(next) : nullptr) {
        ensureWidgetVisible(view, 0, 0);
        view->setFocus(Qt::OtherFocusReason);
    } else if (fInfoStackRef && fInfoStackRef->fAddButton->isVisible()) {
        fInfoStackRef->fAddButton->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

QvError InfoSet::validateDrop(const std::vector<QUrl>& urls, const std::optional<QPoint>& point) const
{
    if (fIsReadOnly) {
        return kRefused;
    }
    if (!QvIsFileSystemFrame(fRawFrameType)) {
        return kQvFormBadDataType;
    }
    if (urls.empty()) {
        return kQvFormNoDropItems;
    }
    if (*fRawFrameType == kDestinationFrameType) {
        QvError error = kQvNoError;
        if (!assertDirectoryOrDriveType(urls, &error)) {
            return error != kQvNoError ? error : kRefused;
        }
    }
    // On a row (its middle half) is refused; near a boundary or below the rows is between.
    const QPoint inRows = point ? contentView()->mapFrom(this, *point) : QPoint();
    if (point && QvTableView::rowAt(inRows) >= 0) {
        const int y = inRows.y() % rowHeight();
        if (y >= rowHeight() / 4 && y < rowHeight() - rowHeight() / 4) {
            return kRefused;
        }
    }
    return kQvNoError;
}

QvError InfoSet::acceptDrop(const std::vector<QUrl>& urls, const std::optional<QPoint>& point)
{
    QvError error = validateDrop(urls, point);
    if (error != kQvNoError) {
        return error;
    }
    // Drops pass the page's filter as chosen paths do.
    std::optional<std::vector<QUrl>> kept = urls;
    if (fInfoStackRef) {
        kept = fInfoStackRef->filterOffload(urls, &error);
        if (error != kQvNoError) {
            return error;
        }
    }
    if (!kept || kept->empty()) {
        return kQvFormNoDropItems;
    }
    return addNewFileSystem(*kept);
}

const std::vector<QUrl>& InfoSet::dragFiles(const QMimeData* mime)
{
    if (mime == nullptr || fDragMime.data() != mime) {
        fDragMime = const_cast<QMimeData*>(mime);
        fDragFiles = LocalFiles(mime);
    }
    return fDragFiles;
}

void InfoSet::showDropIndicator(bool shown)
{
    if (!shown) {
        if (fDropIndicator != nullptr) {
            fDropIndicator->hide();
        }
        return;
    }
    if (fDropIndicator == nullptr) {
        fDropIndicator = new QWidget(viewport());
        fDropIndicator->setObjectName(QStringLiteral("fDropIndicator"));
        fDropIndicator->setAttribute(Qt::WA_TransparentForMouseEvents);
        fDropIndicator->setAutoFillBackground(true);
        QPalette palette = fDropIndicator->palette();
        palette.setColor(QPalette::Window, QvFocusMarkColour());
        fDropIndicator->setPalette(palette);
    }
    constexpr int kThickness = 2;
    const int end = contentView()->mapTo(viewport(), QPoint(0, rowTop(QvTableView::numberOfRows()))).y();
    const int y = std::clamp(end - kThickness / 2, 0, std::max(0, viewport()->height() - kThickness));
    fDropIndicator->setGeometry(4, y, std::max(0, viewport()->width() - 8), kThickness);
    fDropIndicator->raise();
    fDropIndicator->show();
}

bool InfoSet::dragOverAppend(const QMimeData* mime)
{
    const bool taken = validateDrop(dragFiles(mime), std::nullopt) == kQvNoError;
    showDropIndicator(taken);
    return taken;
}

bool InfoSet::dropAppend(const QMimeData* mime)
{
    dragFiles(mime);
    std::vector<QUrl> files;
    files.swap(fDragFiles);
    endDrag();
    return acceptDrop(files, std::nullopt) == kQvNoError;
}

void InfoSet::endDrag()
{
    fDragMime = nullptr;
    fDragFiles.clear();
    showDropIndicator(false);
}

void InfoSet::dragEnterEvent(QDragEnterEvent* event)
{
    fDragMime = nullptr;
    dragMoveEvent(event);
}

void InfoSet::dragMoveEvent(QDragMoveEvent* event)
{
    // Refused drops stay silent: no line, no mark.
    const bool taken =
        validateDrop(dragFiles(event->mimeData()), viewport()->mapTo(this, event->position().toPoint())) == kQvNoError;
    showDropIndicator(taken);
    if (taken) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void InfoSet::dragLeaveEvent(QDragLeaveEvent* event)
{
    endDrag();
    QvTableView::dragLeaveEvent(event);
}

void InfoSet::dropEvent(QDropEvent* event)
{
    dragFiles(event->mimeData());
    std::vector<QUrl> files;
    files.swap(fDragFiles);
    endDrag();
    if (acceptDrop(files, viewport()->mapTo(this, event->position().toPoint())) == kQvNoError) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}
