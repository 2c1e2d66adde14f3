#pragma once
// The table of one form section: one row (InfoItem) per payload dictionary of a frame, in order, each
// bound to its payload by a UUID under "kUUIDKey" that lives only in the interface. Gathering turns
// the rows back into the payload array. On the three path frames it takes dropped files and folders,
// refuses duplicates (by comparing the payloads' paths) and offers a context menu (remove, volume
// details, relocate). The payload list is the truth: it and the rows always agree. Main thread;
// containsFileSystemItem and removeRow hop onto it when called elsewhere.
//
// The three path frames, which grow with what a user drops (a card's 20,000 frame files), hold their
// rows by key: a row has its widget only while it is in view, made from its payload and dropped when
// it scrolls away (a path row holds no edit of its own). Whether a row shows is told from its
// payload without a widget. The other frames, a template's few option rows, keep a widget per row,
// which holds the row's edits until they are gathered.

#include "foundation/QvError.h"
#include "jobcenter/jobs/PathInfo.h" // kDefaultFileSystemKey
#include "platform/QvPlistValue.h"

#include "ui/toolkit/QvTableView.h"
#include <QPointer>

#include <QUrl>

#include <optional>
#include <string>
#include <vector>

class InfoItem;
class QMimeData;
class InfoStack;
class InterfaceRequests;
class QKeyEvent;
class QMenu;
class QVBoxLayout;

inline constexpr const char* kSourcesFrameType = "kSourcesFrameType";
inline constexpr const char* kDestinationFrameType = "kDestinationFrameType";
inline constexpr const char* kPresetDestinationFrameType = "kPresetDestinationFrameType";
inline constexpr const char* kNamingConflictFrameType = "kNamingConflictFrameType";
inline constexpr const char* kNamingResolutionFrameType = "kNamingResolutionFrameType";

// The three frames that hold paths.
bool QvIsFileSystemFrame(const std::optional<std::string>& frameKey);

class InfoSet : public QvTableView, public QvTableViewRowSource
{
public:
    static constexpr int kDefaultRowHeight = 40;

    explicit InfoSet(QWidget* parent = nullptr);
    ~InfoSet() override;

    [[nodiscard]] QvError setup(const std::optional<std::string>& infoType, const QvPlistValue& information,
                                bool readOnly, const std::optional<std::string>& nibName,
                                const std::optional<std::string>& infoItemID);
    void setUUIDOnInfoFrame();
    [[nodiscard]] QvError setColor();

    // The payloads without their UUIDs, or none on failure (the stored payloads stay).
    std::optional<QvPlistValue> gatherData();

    [[nodiscard]] QvError addNewFileSystem(const std::vector<QUrl>& items);
    bool containsFileSystemItem(const std::string& path, int* returnIndex, QvError* error, bool onlyDefaultTypePaths);
    bool isInfoEmpty() const;
    bool assertDirectoryOrDriveType(const std::vector<QUrl>& items, QvError* error) const;

    [[nodiscard]] QvError removeRow(int index);
    [[nodiscard]] QvError handleRemoveAction();
    [[nodiscard]] QvError handleRelocatingPath();
    void reloadInfoSetData();
    [[nodiscard]] QvError sweepToEnableInfoItems();

    // The context menu for a click on a row of the table (none outside the rows; the point is in the
    // rows' area), and the menu of the row at fSelectedRowIndex.
    QMenu* menuFor(const QPoint& point, int row) override;
    QMenu* createContextMenu(QvError* error);
    // A key pressed on a focused path row: Delete removes the row (the focus goes to the row now in
    // its place), the Menu key and Shift+F10 open its menu. False for any other key.
    bool handleRowKey(InfoItem* row, const QKeyEvent& key);

    // Drops: the local files of a drop at a point of the table (none: after the last row), validated,
    // then added. Both answer the code (0: accepted).
    [[nodiscard]] QvError validateDrop(const std::vector<QUrl>& urls, const std::optional<QPoint>& point) const;
    [[nodiscard]] QvError acceptDrop(const std::vector<QUrl>& urls, const std::optional<QPoint>& point);
    // A drag over the section outside the table (its title, its empty area): the files go after the
    // last row. The first answers whether they would be taken and shows the insertion line then;
    // the second takes them; the third hides the line.
    bool dragOverAppend(const QMimeData* mime);
    bool dropAppend(const QMimeData* mime);
    void endDrag();
    // The insertion line shown while a drag that would be taken is over the section.
    QWidget* dropIndicator() const { return fDropIndicator; }

    // The payloads (rows shown or not); the table itself shows the rows whose loading succeeded.
    int numberOfRows() const;
    int heightOfRow(int row) const;
    // The row widget of an index, built and loaded when missing; null with the code on failure. In a
    // path frame a widget made for a row out of view goes at the next placing of the rows.
    InfoItem* rowView(int row, QvError* error);
    // The row widget of an index if there is one (in a path frame: while the row is in view).
    InfoItem* existingRowView(int row) const;
    // The row widget of an index: the one there is, else one made and loaded now (null on failure).
    InfoItem* madeRowView(int row, QvError* error = nullptr);
    // A path frame: rows have widgets only while in view.
    bool holdsRowsByKey() const;
    QWidget* tableViewMakeRow(QvTableView* table, int row) override;
    // The payload index of the row under a point of the set (its own coordinates), -1 outside the
    // rows; the same for a row of the table.
    int payloadRowAt(const QPoint& point) const;
    int payloadIndexOfTableRow(int tableRow) const;
    // Rows shown (those whose loading succeeded).
    bool isRowShown(int row) const;

    // The back end's requests the rows use (the bridge unless a test gives another).
    InterfaceRequests* requests() const;
    void setRequests(InterfaceRequests* requests) { fRequests = requests; } // tests set this

    // The stack the table shows in (null before its setup, or once a page let go of it).
    InfoStack* infoStack() const;
    void setInfoStack(InfoStack* stack);
    const std::optional<std::string>& rawFrameType() const { return fRawFrameType; }
    const std::optional<std::string>& name() const { return fName; }
    // The payloads: an array of payload dictionaries, or none.
    const QvPlistValue& information() const { return fInformation; }
    // Makes the payloads these, rows taking them afresh (none keeps an edited copy of its own).
    void replaceInformation(const QvPlistValue& information);
    bool isReadOnly() const { return fIsReadOnly; }
    // Volume path rows offer the volume-details pop-over.
    bool enablesFSPopover() const { return fEnableFSPopover; }
    void setEnableFSPopover(bool enable) { fEnableFSPopover = enable; }
    // A reload leaves a row the edited copy of its payload (else it takes the stored payload).
    void setCacheInfoItemData(bool cache) { fCacheInfoItemData = cache; }

private:
    QPointer<InfoStack> fInfoStackRef;
    std::optional<std::string> fRawFrameType;
    std::optional<std::string> fName;
    QvPlistValue fInformation; // array of payload dictionaries, or none
    std::optional<std::string> fInfoItemID;
    std::optional<std::string> fInfoItemNibName;
    bool fIsReadOnly = false;
    bool fEnableFSPopover = false;
    bool fCacheInfoItemData = true;
    InterfaceRequests* fRequests = nullptr;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // fSelectedRowIndex holds a payload index, also after a plain click.
    void handleMousePress(const QPoint& point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) override;

private:
    InfoItem* makeRow(QvError* error);
    // Gives the row widget the payload of the index (unless it keeps its own edited copy), sets it up
    // and loads it; the code.
    [[nodiscard]] QvError loadRow(InfoItem* item, int row);
    // Takes the row out of the table (when there) and deletes it.
    void discardRow(InfoItem* row);
    // The table shows the rows that show, in payload order, under their payloads' UUIDs.
    void showRows();
    // Whether the rows from the index on show: read from their payloads in a path frame, by loading
    // their widgets in the others.
    void learnRows(size_t from);
    // A path frame's row shows when its payload reads as a path row's does; a row of another kind
    // is loaded once to tell.
    bool rowWouldShow(int row);
    // The widgets that exist now.
    std::vector<InfoItem*> madeRows() const;
    size_t payloadCount() const;
    void alertFor(QvError error, const std::string& path);

    // Every row's widget (other frames); path frames keep theirs in the table.
    std::vector<QPointer<InfoItem>> fRows;
    std::vector<bool> fRowShown;
    // The payload index of each table row, and the table row of each payload index (-1: not shown).
    std::vector<int> fPayloadOfTableRow;
    std::vector<int> fTableRowOfPayload;
    int fLastShownRow = -1;
    // The local files of the drag over the set, read once per drag (a card's thousands of paths are
    // not read again at every move of the pointer).
    const std::vector<QUrl>& dragFiles(const QMimeData* mime);
    QPointer<QObject> fDragMime;
    std::vector<QUrl> fDragFiles;
    // Drops are appended: the line sits under the last row (at the bottom of the view when the
    // last row is scrolled away).
    void showDropIndicator(bool shown);
    QWidget* fDropIndicator = nullptr;
    // A path frame's row that does not show, loaded when asked for (one at a time).
    QPointer<InfoItem> fDetachedRow;
    int fDetachedIndex = -1;
};
