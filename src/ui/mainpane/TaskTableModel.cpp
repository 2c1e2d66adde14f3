// The task page's table model: one row per task, row states only for rows in view.

#include "ui/mainpane/TaskTableModel.h"

#include "shell/style/ColorPalette.h"
#include "ui/toolkit/PlainToolTip.h"

#include <QColor>

#include <algorithm>

TaskTableModel::TaskTableModel(QObject* parent) : QAbstractListModel(parent) {}

int TaskTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : fCount;
}

QVariant TaskTableModel::data(const QModelIndex& index, int role) const
{
    // Rows without a held state (out of view, cleared, or dropped on a reset) get null here.
    const TaskBox* state = index.isValid() ? box(index.row()) : nullptr;
    // A row never set up to the end shows nothing.
    if (state == nullptr || !state->filled())
        return role == kTaskRowFilledRole ? QVariant(false) : QVariant();
    switch (role) {
    case kTaskRowFilledRole:
        return state->filled();
    case kTaskRowHeaderShownRole:
        return state->headerShown();
    // The display role gives the same text as the header role.
    case Qt::DisplayRole:
    case kTaskRowHeaderTextRole:
        return state->headerText();
    case Qt::ToolTipRole:
        // The standard tool tip is the path passed through QvPlainToolTip; the header tool-tip
        // role gives it raw.
        return QvPlainToolTip(state->headerToolTip());
    case kTaskRowHeaderToolTipRole:
        return state->headerToolTip();
    case kTaskRowIconNameRole:
        return state->iconName();
    case kTaskRowCopyBarShownRole:
        return state->copyProgress().shown;
    case kTaskRowCopyBarMaximumRole:
        // The counts go in as qulonglong, so 64-bit byte counts keep their full range.
        return QVariant::fromValue<qulonglong>(state->copyProgress().maximum);
    case kTaskRowCopyBarValueRole:
        return QVariant::fromValue<qulonglong>(state->copyProgress().value);
    case kTaskRowVerifyBarShownRole:
        return state->verifyProgress().shown;
    case kTaskRowVerifyBarMaximumRole:
        return QVariant::fromValue<qulonglong>(state->verifyProgress().maximum);
    case kTaskRowVerifyBarValueRole:
        return QVariant::fromValue<qulonglong>(state->verifyProgress().value);
    case kTaskRowLabelShownRole:
        return state->labelShown();
    case kTaskRowLabelTextRole:
        return state->labelText();
    case kTaskRowLabelToolTipRole:
        return state->labelToolTip();
    case kTaskRowLabelColorRole: {
        // A failure reads in the system red in both appearances; the other results in the
        // label's quiet grey.
        const std::optional<QvColor> red = state->labelFailed() ? ColorPalette::systemRed() : std::nullopt;
        // The grey is also used when the palette has no red.
        return red && red->nsColor ? *red->nsColor : QColor(109, 120, 141);
    }
    case Qt::BackgroundRole:
    case kTaskRowBackgroundColorRole: {
        const std::optional<QvColor> colour = state->background() == TaskBox::Background::kFinished
                                                  ? ColorPalette::taskBoxFinishedColor()
                                                  : ColorPalette::qvBoxPendingColor();
        // With no palette colour, an invalid variant is returned and the delegate skips the fill.
        return colour && colour->nsColor ? QVariant(*colour->nsColor) : QVariant();
    }
    default:
        return QVariant();
    }
}

void TaskTableModel::setCount(int count, const std::string& jobUUID)
{
    // A negative count is clamped to 0.
    count = std::max(0, count);
    // A job change or a shrink drops every held state and resets the table. A grow inserts only
    // the new rows, so 3→5 inserts rows 3..4. The same count does nothing.
    if (jobUUID != fJobUUID || count < fCount) {
        beginResetModel();
        fBoxes.clear();
        fJobUUID = jobUUID;
        fCount = count;
        endResetModel();
        return;
    }
    if (count > fCount) {
        beginInsertRows(QModelIndex(), fCount, count - 1);
        fCount = count;
        endInsertRows();
    }
}

QvError TaskTableModel::updateRow(int row, const QvPlistValue& taskPacket, bool jobCancelled)
{
    // An out-of-range row returns before any state is made.
    if (row < 0 || row >= fCount)
        return kQvNoPayload;
    auto found = fBoxes.find(row);
    const bool reused = found != fBoxes.end() && found->second.isFilledRowOf(fJobUUID, row);
    // A stale box is replaced before the frame is checked, so a packet without a frame leaves an
    // unfilled row that shows nothing.
    if (!reused) {
        // A row not shown at the last tick, shown for another job, or whose set-up did not finish:
        // stamped and set up anew.
        TaskBox fresh;
        fresh.stampRow(fJobUUID, row);
        found = fBoxes.insert_or_assign(row, std::move(fresh)).first;
    }
    const QvPlistDictionary* frames = taskPacket.dictionary();
    // The row's frame is the packet's "kTaskFrameType" entry; it must be an array.
    const QvPlistValue frame = frames != nullptr ? frames->get("kTaskFrameType") : QvPlistValue();
    if (!frame.isArray())
        return kQvNoPayload;
    TaskBox& state = found->second;
    // A reused box only updates progress, keeping its header; a fresh one runs the full setup.
    return reused ? state.updateProgress(frame, jobCancelled) : state.setup(frame, jobCancelled);
}

void TaskTableModel::clearRow(int row)
{
    // With no state held, data() reports the row unfilled.
    fBoxes.erase(row);
}

void TaskTableModel::keepOnly(int first, int last)
{
    // erase returns the next entry, so removing while iterating skips nothing.
    for (auto entry = fBoxes.begin(); entry != fBoxes.end();) {
        if (entry->first < first || entry->first > last)
            entry = fBoxes.erase(entry);
        else
            ++entry;
    }
}

void TaskTableModel::rowsChanged(int first, int last)
{
    // Bad ranges are ignored, so no invalid indexes are emitted.
    if (first < 0 || last < first || last >= fCount)
        return;
    // No roles are named, so views refresh every role of these rows.
    emit dataChanged(index(first), index(last));
}

const TaskBox* TaskTableModel::box(int row) const
{
    const auto found = fBoxes.find(row);
    return found != fBoxes.end() ? &found->second : nullptr;
}
