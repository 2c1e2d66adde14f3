#pragma once
// One row of the job archive list: the archive's box over a divider line, and the row's pop-over
// (the archive pop-over, opened and closed by a click on the row). A row that could not be filled
// is empty and ignores clicks. The pop-over's content lives while the pop-over is shown. Main
// thread.

#include "foundation/QvError.h"
#include "platform/QvPlistValue.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/UiErrors.h"

#include <QPointer>
#include <QWidget>

class ArchiveBox;
class QFrame;

class ArchiveCell : public QWidget, public QvPopoverDelegate
{
public:
    static constexpr const char* kNibName = "ArchiveCell";
    static constexpr const char* kNibID = "ArchiveCellID";

    // An empty row: no box, no pop-over.
    explicit ArchiveCell(QWidget* parent = nullptr);
    ~ArchiveCell() override;

    // A row that shows an archive: the box is made; setup fills it.
    static ArchiveCell* makeRow(QWidget* parent);

    // -1 without the box; the row's pop-over (made once, transient); then the box's set-up of the
    // entry's payloads (its code: the row shows what was read before the failure).
    [[nodiscard]] QvError setup(const QString& entryKey, const QvPlistValue& payloads);
    // Opens the archive pop-over beside the row, or closes it when shown; an empty row does nothing.
    [[nodiscard]] QvError togglePopoverView();

    ArchiveBox* box() const { return fBoxLayer; }
    QvPopover* popover() const { return fPopOver.data(); }
    // The archive the row shows as the back end lists it (its folder's name), or "" for an empty
    // row: every action on the row names the archive by it. The UUID stored inside the archive (the
    // box's fUUID) may name another archive, as in a copied folder.
    std::string uuid() const;
    // The divider under the row (the last row has none).
    void setDividerShown(bool shown);

    void popoverDidClose(QvPopover* popover) override;

private:
    QFrame* fHorizontalLineDivider = nullptr;
    // The key of the archive entry the row was last filled from (the archive's UUID).
    QString fEntryKey;

    ArchiveBox* fBoxLayer = nullptr;
    QPointer<QvPopover> fPopOver;
};
