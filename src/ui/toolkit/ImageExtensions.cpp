// Small image and control helpers: rotating, tinting and resizing images, shaking and filling controls.

#include "ui/toolkit/ImageExtensions.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QTabBar>
#include <QToolBar>
#include <QTransform>
#include <QWidget>

#include <cmath>

QImage rotateImageBy(const QImage& image, double degrees)
{
    if (image.isNull())
        return {};
    // The output size is the bounding box of the turned rectangle. Example: 100×50 turned 90°
    // gives 50×100; turned 45° it gives about 106×106.
    const QRectF bounds = QTransform().rotate(degrees).mapRect(QRectF(image.rect()));
    const QSize size(static_cast<int>(std::lround(bounds.width())), static_cast<int>(std::lround(bounds.height())));
    // The size is never below 1×1. The canvas starts fully transparent, so the corners outside the
    // turned image stay clear.
    QImage turned(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    turned.fill(Qt::transparent);
    QPainter painter(&turned);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // These three steps turn the image about its centre and put that centre on the centre of the
    // new canvas.
    painter.translate(turned.width() / 2.0, turned.height() / 2.0);
    painter.rotate(degrees);
    painter.translate(-image.width() / 2.0, -image.height() / 2.0);
    // Source mode copies the image's pixels, alpha included, instead of blending them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, image);
    return turned;
}

QImage tint(const QImage& image, const QColor& color)
{
    if (image.isNull())
        return {};
    QImage tinted(image.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    // Drawing at the colour's alpha makes each result pixel's alpha the image's alpha times the
    // colour's alpha.
    painter.setOpacity(color.alphaF());
    painter.drawImage(0, 0, image);
    painter.setOpacity(1.0);
    // SourceAtop paints only where the canvas already has alpha and keeps that alpha. The shape
    // stays and only its colour changes. Example: a half-transparent colour on an opaque pixel
    // gives that colour at 50%.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    QColor opaque = color;
    opaque.setAlphaF(1.0f);
    painter.fillRect(tinted.rect(), opaque);
    return tinted;
}

QImage resized(const QImage& image, int width, int height)
{
    // A null image, or a width or height of zero or less, gives a null image without scaling.
    if (image.isNull() || width <= 0 || height <= 0)
        return {};
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QvError tintImage(QTabBar* segments, const QColor& color, int segment)
{
    // A null bar or an index outside 0..count-1 returns 2049 and changes nothing.
    if (segments == nullptr || segment < 0 || segment >= segments->count())
        return 2049;
    const QIcon icon = segments->tabIcon(segment);
    if (icon.isNull())
        return 0;
    // The icon is rendered at the last size it lists. When it lists none, the bar's icon size is
    // used.
    const QSize size = icon.availableSizes().isEmpty() ? segments->iconSize() : icon.availableSizes().constLast();
    // The tab gets a new one-pixmap icon, so the original's other sizes and modes are lost.
    segments->setTabIcon(segment, QIcon(QPixmap::fromImage(tint(icon.pixmap(size).toImage(), color))));
    return 0;
}

bool labelIsEmpty(const QTabBar* segments, int segment)
{
    if (segments == nullptr || segment < 0 || segment >= segments->count())
        return true;
    return segments->tabText(segment).isEmpty();
}

void shake(QWidget* widget)
{
    if (widget == nullptr)
        return;
    const QPoint origin = widget->pos();
    // The animation is a child of the widget and deletes itself when it stops.
    auto* animation = new QPropertyAnimation(widget, "pos", widget);
    // Five loops of 50 ms each make 250 ms. Each loop goes from 4 px left of the start to 4 px
    // right and back.
    animation->setDuration(50);
    animation->setLoopCount(5);
    animation->setKeyValueAt(0.0, origin - QPoint(4, 0));
    animation->setKeyValueAt(0.5, origin + QPoint(4, 0));
    animation->setKeyValueAt(1.0, origin - QPoint(4, 0));
    // Each loop ends 4 px to the left, so on finishing the widget is put back where it started. A
    // move made during the shake is undone.
    QObject::connect(animation, &QPropertyAnimation::finished, widget, [widget, origin] { widget->move(origin); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void addItem(QToolBar* toolbar, QAction* item)
{
    // A null toolbar or a null item is ignored.
    if (toolbar != nullptr && item != nullptr)
        toolbar->addAction(item);
}

void removeAllItems(QToolBar* toolbar)
{
    if (toolbar == nullptr)
        return;
    // The actions are collected first and then removed; they are taken off the toolbar, not
    // deleted.
    const auto items = toolbar->actions();
    for (QAction* item : items)
        toolbar->removeAction(item);
}
