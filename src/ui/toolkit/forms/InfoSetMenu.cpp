// The context menu of a form table's path rows (remove, volume details, relocate), the row a click
// selects, and the keys a focused path row answers.

#include "ui/toolkit/forms/InfoSet.h"

#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/QvMenuPresenter.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>

#include <algorithm>
#include <cstdio>

void InfoSet::handleMousePress(const QPoint& point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    QvTableView::handleMousePress(point, button, modifiers);
    if (button == Qt::LeftButton && !modifiers.testFlag(Qt::ControlModifier) && fSelectedRowIndex >= 0) {
        fSelectedRowIndex = payloadIndexOfTableRow(fSelectedRowIndex);
    }
}

QMenu* InfoSet::menuFor(const QPoint& /*point*/, int row)
{
    if (numberOfRows() == 0) {
        return nullptr;
    }
    fSelectedRowIndex = payloadIndexOfTableRow(row);
    if (fSelectedRowIndex < 0) {
        std::printf("Error catching row for menu event, error: %d\n", static_cast<int>(kQvIndexOutOfRange));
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
        QString title;
        if (const QvError untranslated = QvLocalised(key, &title); untranslated != kQvNoError) {
            QvErrorSet(error, untranslated);
            return false;
        }
        QAction* item = menu->addAction(title);
        item->setObjectName(QString::fromUtf8(key));
        QObject::connect(item, &QAction::triggered, menu, std::move(action));
        return true;
    };
    if (!fIsReadOnly && !addItem("kRemove", [self] {
            if (self) {
                (void)self->handleRemoveAction(); // a menu item has no caller to answer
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
    if (row->fileSystemType() == 2 && row->dataType() == 9u && fEnableFSPopover &&
        !addItem("kShowVolumeDetails", [target] {
            if (target) {
                (void)target->handleShowMountedVolumeDetails(); // a menu item has no caller to answer
            }
        })) {
        return menu;
    }
    if (row->dataType() == 14u && fRawFrameType == std::string(kPresetDestinationFrameType)) {
        addItem("kRelocate", [self] {
            if (self) {
                (void)self->handleRelocatingPath(); // a menu item has no caller to answer
            }
        });
    }
    return menu;
}

bool InfoSet::handleRowKey(InfoItem* row, const QKeyEvent& key)
{
    const bool remove = key.key() == Qt::Key_Delete && key.modifiers() == Qt::NoModifier;
    const bool menu = QvIsContextMenuKey(key);
    if ((!remove && !menu) || row == nullptr || !row->uuid() || !holdsRowsByKey()) {
        return false;
    }
    const int tableRow = indexOfKey(row->uuid()->toString(QUuid::WithoutBraces).toUpper());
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
    } else if (fInfoStackRef && fInfoStackRef->addButton()->isVisible()) {
        fInfoStackRef->addButton()->setFocus(Qt::OtherFocusReason);
    }
    return true;
}
