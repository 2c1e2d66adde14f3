// Drops on a form table's path frames: which drops are taken, the insertion line shown while a
// drag that would be taken is over the section, and the drag events.

#include "ui/toolkit/forms/InfoSet.h"

#include "ui/toolkit/FocusMark.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <algorithm>

namespace {

// Keeps only the URLs that name local files, in the order the MIME data lists them; a null MIME
// object gives an empty list, and any other URL is dropped without a code.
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

// Checks run in a fixed order and the first failure is returned: read-only, then frame kind, then
// an empty list, then (destination frames only) the item types, then the drop point. With no point
// the position check is skipped, so an append drop is judged on its files alone.
QvError InfoSet::validateDrop(const std::vector<QUrl>& urls, const std::optional<QPoint>& point) const
{
    if (fIsReadOnly) {
        return kQvCannotBeHandled;
    }
    if (!QvIsFileSystemFrame(fRawFrameType)) {
        return kQvBadDataType;
    }
    if (urls.empty()) {
        return kQvFormNoDropItems;
    }
    if (*fRawFrameType == kDestinationFrameType) {
        QvError error = kQvNoError;
        if (!assertDirectoryOrDriveType(urls, &error)) {
            // assertDirectoryOrDriveType can answer false yet leave the error at kQvNoError (an
            // item of another type), so the generic refusal stands in.
            return error != kQvNoError ? error : kQvCannotBeHandled;
        }
    }
    // On a row (its middle half) is refused; near a boundary or below the rows is between.
    const QPoint inRows = point ? contentView()->mapFrom(this, *point) : QPoint();
    if (point && QvTableView::rowAt(inRows) >= 0) {
        // The offset inside a row is y modulo the row height. With a row height of 40, offsets 10
        // to 29 are refused, while 0 to 9 and 30 to 39 count as between rows.
        const int y = inRows.y() % rowHeight();
        if (y >= rowHeight() / 4 && y < rowHeight() - rowHeight() / 4) {
            return kQvCannotBeHandled;
        }
    }
    return kQvNoError;
}

// The drop is checked again here, so a drop that no move event approved is still refused.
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

// The list is cached per MIME pointer, so the many move events of one drag read the URLs once. A
// null MIME object always resets the cache to an empty list.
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
    // The line sits at the top of the row after the last one, that is, the append position, in
    // viewport coordinates. With that top at 120 and a thickness of 2, y is 119; in a viewport 100
    // high it is clamped to 98.
    const int end = contentView()->mapTo(viewport(), QPoint(0, rowTop(QvTableView::numberOfRows()))).y();
    const int y = std::clamp(end - kThickness / 2, 0, std::max(0, viewport()->height() - kThickness));
    fDropIndicator->setGeometry(4, y, std::max(0, viewport()->width() - 8), kThickness);
    // Raised so it draws above the row widgets it overlaps.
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
    // The cached files are moved out before endDrag clears the cache; without the swap acceptDrop
    // would receive an empty list.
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
    // A new drag can bring MIME data at the address of a previous one, so the cache is dropped to
    // force a fresh read.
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
    // As in dropAppend, the files leave the cache before endDrag clears it.
    files.swap(fDragFiles);
    endDrag();
    if (acceptDrop(files, viewport()->mapTo(this, event->position().toPoint())) == kQvNoError) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}
