#pragma once
// Small image and control helpers the pages share.

#include "foundation/QvError.h"

#include <QColor>
#include <QImage>

class QAction;
class QTabBar;
class QToolBar;
class QWidget;

// The image turned by `degrees` (clockwise on screen) inside the bounding box of its turned
// rectangle, centred, the rest transparent.
QImage rotateImageBy(const QImage& image, double degrees);
// The image's shape filled with the colour (the image drawn at the colour's alpha, then the colour
// at full alpha over it where the image is).
QImage tint(const QImage& image, const QColor& color);
// The image stretched to the size; a null image when the size is empty.
QImage resized(const QImage& image, int width, int height);

// Tints the icon of a segment (tab): 2049 when there is no such segment; an empty icon stays empty.
[[nodiscard]] QvError tintImage(QTabBar* segments, const QColor& color, int segment);
// True when there is no such segment or its label is empty.
bool labelIsEmpty(const QTabBar* segments, int segment);

// Shakes the widget sideways, 4 pixels each way, five times in a quarter second.
void shake(QWidget* widget);

// Adds an item at the end of the toolbar.
void addItem(QToolBar* toolbar, QAction* item);
// Removes every item of the toolbar.
void removeAllItems(QToolBar* toolbar);
