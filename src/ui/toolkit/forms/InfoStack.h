#pragma once
// One titled, collapsible section of a form page showing one frame of a packet: a title row (title,
// collapse button, add button) over the frame's table (InfoSet). Rows report edits here and the
// section forwards them to the page (its delegate). It adds chosen paths to the path frames, sizes
// its table to its rows, announces collapsing, and merges the destinations of active presets into
// a path frame. Main thread.

#include "foundation/QvError.h"
#include "platform/QvPlistValue.h"
#include "ui/toolkit/forms/InfoStackDelegate.h"

#include <QColor>
#include <QFrame>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class InfoSet;
class QDropEvent;
class QLabel;
class QToolButton;
class QVBoxLayout;

inline constexpr const char* kInfoSetScrollViewHeightOffsetKey = "kInfoSetScrollViewHeightOffsetKey";
inline constexpr const char* kPresetInfoKey = "kPresetInfoKey";
inline constexpr const char* kPresetDestinationListKey = "kPresetDestinationListKey";

// The rows a path stack fits when asked to fit its rows; more scroll inside it.
inline constexpr int kFittedPathRows = 8;

class InfoStack : public QFrame
{
public:
    explicit InfoStack(QWidget* parent = nullptr);
    ~InfoStack() override;

    [[nodiscard]] QvError setup(const std::optional<std::string>& infoItemID,
                                const std::optional<std::string>& infoType, const QvPlistValue& information,
                                bool readOnly, const std::optional<std::string>& nibName);
    [[nodiscard]] QvError setColor();
    // A height of 0 fits the rows (a path stack at most kFittedPathRows of them).
    void setInfoSetScrollViewHeight(int height);
    void handleCollapseButton();
    void setCollapseButtonImage();
    void handleAddButton();
    [[nodiscard]] QvError addFileSystemItem();
    std::optional<std::vector<QUrl>> filterOffload(const std::optional<std::vector<QUrl>>& urls, QvError* error);
    void modifiedFileSystemTypeStack();
    [[nodiscard]] QvError notifyChanges();
    // Called by a row's text field: at each keystroke, and when the field is left or confirmed. A
    // page that takes typing as such is told so; for the others a keystroke is a change.
    [[nodiscard]] QvError notifyTextEdit(bool finished);
    [[nodiscard]] QvError updateStack(const std::optional<QvPlistValue>& packet);

    // The stack's arranged views: title row, table, and any view a page adds.
    int arrangedViewCount() const;
    QVBoxLayout* arrangedViews() const { return fArranged; }

    InfoSet* infoSet() const { return fInfoSet; }
    QToolButton* collapseButton() const { return fCollapseButton; }
    QToolButton* addButton() const { return fAddButton; }
    QWidget* bannerView() const { return fBannerView; }
    // The page told of the rows' changes.
    InfoStackDelegate* stackDelegate() const { return fStackDelegate; }
    void setStackDelegate(InfoStackDelegate* delegate) { fStackDelegate = delegate; }
    // The notice a collapse of the section posts.
    void setCollapseNotificationName(const QString& name) { fCollapseNotificationName = name; }
    // The arranged views setup() expects: the title row and the table, and any a page adds.
    void setAllowedNumberOfViews(uint8_t count) { fAllowedNumberOfViews = count; }

    QSize minimumSizeHint() const override;

private:
    bool fIsCollapsed = false;
    uint8_t fAllowedNumberOfViews = 2;
    std::optional<QString> fCollapseNotificationName;
    QLabel* fLabel = nullptr;
    InfoSet* fInfoSet = nullptr;
    QToolButton* fCollapseButton = nullptr;
    QToolButton* fAddButton = nullptr;
    InfoSet* fInfoSetScrollView = nullptr; // the table is its own scroll area
    QWidget* fBannerView = nullptr;
    std::optional<int> fInfoSetScrollViewHeight; // the fixed height of the table
    InfoStackDelegate* fStackDelegate = nullptr;

protected:
    // A path section takes drops on its title and empty area too: they go after the last row.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The panel's colour in a rectangle with rounded corners; what lies outside them is the page's.
    void paintEvent(QPaintEvent* event) override;

private:
    bool overTable(const QDropEvent& event) const;

    QVBoxLayout* fArranged = nullptr;
    std::optional<QColor> fPanelColour;
};
