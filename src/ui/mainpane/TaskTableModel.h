#pragma once
// The task page's table: one row per task of the shown job, row states (TaskBox) only for the rows
// in view. The page tells it the count and hands it the task packets of the visible rows on every
// tick; a row that leaves the view drops its state, so a row scrolled back in is set up anew. Rows
// are inserted when the count grows; the table is reset only when the count shrinks or the job
// changes. The delegate paints only from the roles below. Main thread.

#include "foundation/QvError.h"
#include "platform/QvPlistValue.h"
#include "ui/mainpane/TaskBox.h"
#include "ui/toolkit/UiErrors.h"

#include <QAbstractListModel>

#include <string>
#include <unordered_map>

enum TaskRowRole
{
    kTaskRowFilledRole = Qt::UserRole + 1, // bool: the row has been set up
    kTaskRowHeaderShownRole,               // bool
    kTaskRowHeaderTextRole,                // QString: the source file's name
    kTaskRowHeaderToolTipRole,             // QString: the full source path (also Qt::ToolTipRole)
    kTaskRowIconNameRole,                  // QString: an image name of QvImages
    kTaskRowCopyBarShownRole,              // bool
    kTaskRowCopyBarMaximumRole,            // qulonglong
    kTaskRowCopyBarValueRole,              // qulonglong
    kTaskRowVerifyBarShownRole,            // bool
    kTaskRowVerifyBarMaximumRole,          // qulonglong
    kTaskRowVerifyBarValueRole,            // qulonglong
    kTaskRowLabelShownRole,                // bool
    kTaskRowLabelTextRole,                 // QString
    kTaskRowBackgroundColorRole,           // QColor from the palette (also Qt::BackgroundRole)
    kTaskRowLabelToolTipRole,              // QString: a failed task's error in words ("" otherwise)
    kTaskRowLabelColorRole,                // QColor: the result label's, red for a failed task
};

class TaskTableModel : public QAbstractListModel
{
public:
    explicit TaskTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The job's task count now.
    void setCount(int count, const std::string& jobUUID);
    // The row's task packet: a row state made for this job and row is updated, any other row
    // is set up anew. 2045 (an unfilled row) without a task frame, else the row's own code.
    [[nodiscard]] QvError updateRow(int row, const QvPlistValue& taskPacket, bool jobCancelled);
    // The row has no task packet now: it shows nothing.
    void clearRow(int row);
    // Drops the states of the rows outside first..last.
    void keepOnly(int first, int last);
    // The rows first..last were updated.
    void rowsChanged(int first, int last);

    // The row's state, or null.
    const TaskBox* box(int row) const;
    size_t statesHeld() const { return fBoxes.size(); }
    const std::string& jobUUID() const { return fJobUUID; }

private:
    int fCount = 0;
    std::string fJobUUID;
    std::unordered_map<int, TaskBox> fBoxes;
};
