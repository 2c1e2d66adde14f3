#pragma once
// The table of one form section: one row (InfoItem) per payload dictionary of a frame, in order, each
// bound to its payload by a UUID under "kUUIDKey" that lives only in the interface. Gathering turns
// the rows back into the payload array. On the three path frames it takes dropped files and folders,
// refuses duplicates (by comparing the payloads' paths) and offers a context menu (remove, volume
// details, relocate). The payload list is the truth: it and the rows always agree. Main thread;
// containsFileSystemItem and removeRow hop onto it when called elsewhere.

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
class InfoStack;
class InterfaceRequests;
class QMenu;
class QVBoxLayout;

inline constexpr const char* kSourcesFrameType = "kSourcesFrameType";
inline constexpr const char* kDestinationFrameType = "kDestinationFrameType";
inline constexpr const char* kPresetDestinationFrameType = "kPresetDestinationFrameType";
inline constexpr const char* kNamingConflictFrameType = "kNamingConflictFrameType";
inline constexpr const char* kNamingResolutionFrameType = "kNamingResolutionFrameType";

// The three frames that hold paths.
bool QvIsFileSystemFrame(const std::optional<std::string>& frameKey);

class InfoSet : public QvTableView
{
public:
    static constexpr int kDefaultRowHeight = 40;

    explicit InfoSet(QWidget* parent = nullptr);
    ~InfoSet() override;

    QvError setup(const std::optional<std::string>& infoType, const QvPlistValue& information, bool readOnly,
                  const std::optional<std::string>& nibName, const std::optional<std::string>& infoItemID);
    void setUUIDOnInfoFrame();
    QvError setColor();

    // The payloads without their UUIDs, or none on failure (the stored payloads stay).
    std::optional<QvPlistValue> gatherData();

    QvError addNewFileSystem(const std::vector<QUrl>& items);
    bool containsFileSystemItem(const std::string& path, int* returnIndex, QvError* error, bool onlyDefaultTypePaths);
    bool isInfoEmpty() const;
    bool assertDirectoryOrDriveType(const std::vector<QUrl>& items, QvError* error) const;

    QvError removeRow(int index);
    QvError handleRemoveAction();
    QvError handleRelocatingPath();
    void reloadInfoSetData();
    QvError sweepToEnableInfoItems();

    // The context menu for a click on a row of the table (none outside the rows; the point is in the
    // rows' area), and the menu of the row at fSelectedRowIndex.
    QMenu* menuFor(const QPoint& point, int row) override;
    QMenu* createContextMenu(QvError* error);

    // Drops: the local files of a drop at a point of the table, validated, then added. Both answer the
    // code (0: accepted).
    QvError validateDrop(const std::vector<QUrl>& urls, const QPoint& point) const;
    QvError acceptDrop(const std::vector<QUrl>& urls, const QPoint& point);

    // The payloads (rows shown or not); the table itself shows the rows whose loading succeeded.
    int numberOfRows() const;
    int heightOfRow(int row) const;
    // The row widget of an index, built and loaded when missing; null with the code on failure.
    InfoItem* rowView(int row, QvError* error);
    // The row widget of an index if there is one.
    InfoItem* existingRowView(int row) const;
    // The payload index of the row under a point of the set (its own coordinates), -1 outside the
    // rows; the same for a row of the table.
    int payloadRowAt(const QPoint& point) const;
    int payloadIndexOfTableRow(int tableRow) const;
    // Rows shown (those whose loading succeeded).
    bool isRowShown(int row) const;

    // The back end's requests the rows use (the bridge unless a test gives another).
    InterfaceRequests* requests() const;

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
    void dropEvent(QDropEvent* event) override;
    // fSelectedRowIndex holds a payload index, also after a plain click.
    void handleMousePress(const QPoint& point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) override;

private:
    InfoItem* makeRow(QvError* error);
    // Takes the row out of the table (when there) and deletes it.
    void discardRow(InfoItem* row);
    void layoutRows();
    size_t payloadCount() const;
    // The text "Data" of the payloads from an index on (the paths of a path frame).
    std::vector<std::string> payloadPaths(size_t from) const;
    void alertFor(QvError error, const std::string& path);

    std::vector<QPointer<InfoItem>> fRows;
    std::vector<bool> fRowShown;
};
