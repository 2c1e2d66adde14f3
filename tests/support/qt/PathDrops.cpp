// Paths dropped on a form's stack as a file manager drops them.

#include "support/qt/PathDrops.h"

#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace mavrel::test {

void DropPaths(InfoStack* stack, const std::vector<std::string>& paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string& path : paths)
        urls.append(QUrl::fromLocalFile(QString::fromStdString(path)));
    mime.setUrls(urls);
    QWidget* target = stack->infoSet()->viewport();
    // The point lies 10 pixels in from the left and 2 pixels above the viewport's bottom edge, so
    // for a viewport 200 pixels high it is (10, 198).
    const QPointF point(10, target->height() - 2);
    // Both events share the stack-held mime data; sendEvent delivers at once, so that data
    // outlives both deliveries.
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

} // namespace mavrel::test
