#pragma once
// The preset list in the sidebar's lower half: one row per destination preset, in the preset
// manager's order, keyed by the preset's UUID. A click switches the clicked preset on or off (the
// manager keeps at most one on, and leaves a preset off without a word when one of its folders is
// already a destination of the job being composed); the active presets' destinations then reach
// the new-job page, at once while it is shown, else when it next appears. A switch the back end
// could not store is the standard alert with its code, and the rows show again what is stored. A right click offers to
// edit, duplicate or delete the preset under the mouse.
//
// Every action acts on a preset named by its UUID, taken when the action begins: the context
// menu takes the right-clicked preset's UUID when it is built, and the application's preset menu
// takes the selected row's UUID when its command starts, before any question. The list reloads on
// every kUpdatePresets and its selected row follows the active preset, so a row index read after
// a question may name another preset.
//
// The list serves the application's preset menu through the shell's preset-list link, answering
// from the rows' data whether or not a row is drawn. Main thread.

#include "foundation/QvError.h"
#include "platform/QvPlistValue.h"
#include "shell/ShellLinks.h"
#include "ui/toolkit/Listener.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/QvTableView.h"
#include "ui/toolkit/UiErrors.h"

#include <QPointer>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class InterfaceRequests;
class PresetCell;
class PresetVC;

// The alert of a failed duplicate.
constexpr int kQvAlertTypePresetNotDuplicated = 36;

class PresetList : public QvTableView,
                   public Listener,
                   public QvTableViewDelegate,
                   public QvPresetListLink,
                   public QvPopoverDelegate
{
public:
    static constexpr const char* kIdentifier = "PresetList";

    explicit PresetList(QWidget* parent = nullptr);
    ~PresetList() override;

    // The list that ran setup() last, while it lives.
    static PresetList* shared();

    // Listens for kUpdatePresets and kNewJobPageAppeared, takes the table's delegate role and
    // registers the preset-list link; the list becomes shared() whatever the outcome. The loader's
    // code.
    [[nodiscard]] QvError setup();

    // Every row again from the back end (on kUpdatePresets).
    void updatePresetList();
    int numberOfRows();
    // The cell of a row, or null (a row whose packet could not be read has none).
    PresetCell* cellForRow(int row) const;
    PresetCell* cellForPreset(const std::string& uuid) const;

    // A click on a row: switches its preset.
    void tableViewDidClickRow(QvTableView* table, int row) override;
    // Publishes a switch made earlier once the new-job page is the page shown (or coming).
    [[nodiscard]] QvError updateActivePresets();

    // The context menu of the row under the point: "kEdit", "kDuplicatePreset", "kDelete", acting
    // on that row's preset. None for an empty list or a point below the last row.
    QMenu* menuFor(const QPoint& point, int row) override;
    QMenu* createContextMenu(const std::string& uuid, QvError* error);

    // The actions on a preset named by its UUID.
    [[nodiscard]] QvError openPreset(const std::string& uuid);
    [[nodiscard]] QvError duplicatePreset(const std::string& uuid);
    [[nodiscard]] QvError deletePreset(const std::string& uuid);
    // Closes the editor's pop-over when it shows that editor (after it deleted its preset).
    void closePresetEditor(PresetVC* editor);
    // The edit pop-over this list opened, while it exists.
    QvPopover* editPopover() const { return fEditPopover.data(); }

    // ---- The preset-list link (the application's preset menu) ----
    // On the selected row's preset, taken now.
    void openExistingPreset() override;
    void deleteSelectedPreset() override;
    void duplicateSelectedPreset() override;
    int selectedRow() override { return fSelectedRowIndex; }
    bool hasCellForRow(int row) override;
    bool isRowActivated(int row) override;

    void popoverDidClose(QvPopover* popover) override;

    // The back end's requests: the delegate's (its stand-in in tests) unless one is given here.
    // The bridge the list reads (tests give their own); none: the delegate's.
    void setRequests(InterfaceRequests* bridge) { fRequests = bridge; }
    InterfaceRequests* requests() const;

private:
    // What a row shows, read at every reload.
    struct RowData
    {
        std::string uuid; // "" when the row's packet could not be read
        bool activated = false;
        bool readable = false;
    };
    // The UUID of the row's preset; none with 2159 / 2143 when the row has no cell or UUID.
    std::optional<std::string> uuidOfRow(int row, QvError* error) const;
    void alertDuplicateFailure(QvError error) const;

    InterfaceRequests* fRequests = nullptr;
    // A switch waits to be published to the job page.
    bool fPresetUpdateQueued = false;

    std::vector<RowData> fRowData;
    QPointer<QvPopover> fEditPopover;
};
