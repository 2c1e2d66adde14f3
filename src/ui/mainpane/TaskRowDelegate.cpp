// The painter of one task page row from its model roles.

#include "ui/mainpane/TaskRowDelegate.h"

#include "shell/style/ColorPalette.h"
#include "shell/style/FontStyle.h"
#include "shell/style/QvFilter.h"
#include "shell/style/QvImages.h"
#include "ui/mainpane/TaskTableModel.h"
#include "ui/toolkit/FocusMark.h"
#include "ui/toolkit/PlainToolTip.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr int kIconSize = 28;
constexpr int kMargin = 12;
constexpr int kBarHeight = 6;
// The narrowest status part (bars, result label) and name a row keeps.
constexpr int kMinimumStatusWidth = 160;
constexpr int kMinimumNameWidth = 120;

// The bar's filled share; a value past the maximum fills it, an empty maximum fills nothing.
double Share(qulonglong value, qulonglong maximum)
{
    return maximum == 0 ? 0.0 : std::min(1.0, static_cast<double>(value) / static_cast<double>(maximum));
}

void PaintBar(QPainter* painter, const QRect& track, double share, const QColor& chunk)
{
    const std::optional<QvColor> trackColour = ColorPalette::qvBoxBorder();
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(track), kBarHeight / 2.0, kBarHeight / 2.0);
    painter->fillPath(rounded, trackColour && trackColour->nsColor ? *trackColour->nsColor : QColor(200, 200, 200));
    if (share <= 0)
        return;
    QRectF filled(track);
    filled.setWidth(filled.width() * share);
    QPainterPath chunkPath;
    chunkPath.addRoundedRect(filled, kBarHeight / 2.0, kBarHeight / 2.0);
    painter->fillPath(chunkPath, chunk);
}

} // namespace

TaskRowDelegate::TaskRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize TaskRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The list draws a row as wide as its viewport and this wide at least. The width the list had
    // when it first measured a row was kept for every row: once the vertical scroll bar came, the
    // rows were wider than the viewport, a sideways bar covered the last row and the result labels
    // were cut at the right.
    return QSize(kMargin + kIconSize + kMargin + kMinimumNameWidth + kMinimumStatusWidth + kMargin, kRowHeight);
}

QRect TaskRowDelegate::statusRect(const QRect& row)
{
    const int rightPart = std::max(kMinimumStatusWidth, row.width() / 3);
    return QRect(row.right() - kMargin - rightPart, row.top(), rightPart, row.height());
}

bool TaskRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index)
{
    if (event != nullptr && event->type() == QEvent::ToolTip && index.data(kTaskRowLabelShownRole).toBool() &&
        statusRect(option.rect).contains(event->pos())) {
        const QString why = index.data(kTaskRowLabelToolTipRole).toString();
        if (!why.isEmpty()) {
            QToolTip::showText(event->globalPos(), QvPlainToolTip(why), view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void TaskRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const QRect row = option.rect;
    QColor background = index.data(kTaskRowBackgroundColorRole).value<QColor>();
    if (background.isValid())
        painter->fillRect(row, background);
    // The hover colour as a tint over the row: in full it hid the status texts.
    if ((option.state & QStyle::State_MouseOver) != 0) {
        if (const std::optional<QvColor> hover = ColorPalette::qvBoxHoverColor(); hover && hover->nsColor) {
            QColor tint = *hover->nsColor;
            tint.setAlphaF(0.25f);
            painter->fillRect(row, tint);
        }
    }
    if (const std::optional<QvColor> line = ColorPalette::qvBoxBorder(); line && line->nsColor) {
        painter->setPen(*line->nsColor);
        painter->drawLine(row.bottomLeft(), row.bottomRight());
    }
    // The row the keyboard is on, while the list has the focus.
    if ((option.state & QStyle::State_HasFocus) != 0)
        QvPaintFocusMark(*painter, row, 0);
    if (!index.data(kTaskRowFilledRole).toBool()) {
        painter->restore();
        return;
    }

    QvError error = kQvNoError;
    const QPixmap icon = QvImages::named(index.data(kTaskRowIconNameRole).toString(), &error);
    const QRect iconRect(row.left() + kMargin, row.center().y() - kIconSize / 2, kIconSize, kIconSize);
    if (!icon.isNull())
        painter->drawPixmap(iconRect, icon.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    const int textLeft = iconRect.right() + kMargin;
    const QRect status = statusRect(row);
    const QRect header(textLeft, row.top(), status.left() - textLeft, row.height());
    if (index.data(kTaskRowHeaderShownRole).toBool()) {
        if (const std::optional<QFont> font = FontStyle::named(QStringLiteral("Helvetica"), 12, &error))
            painter->setFont(*font);
        const std::optional<QvColor> textColour = ColorPalette::taskBoxHeader();
        painter->setPen(textColour && textColour->nsColor ? *textColour->nsColor
                                                          : option.palette.color(QPalette::Text));
        const QString text = painter->fontMetrics().elidedText(index.data(kTaskRowHeaderTextRole).toString(),
                                                               Qt::ElideMiddle, header.width());
        painter->drawText(header, Qt::AlignLeft | Qt::AlignVCenter, text);
    }

    const QRect track(status.left(), status.center().y() - kBarHeight / 2, status.width(), kBarHeight);
    const QColor accent(10, 132, 255);
    if (index.data(kTaskRowCopyBarShownRole).toBool()) {
        PaintBar(painter, track,
                 Share(index.data(kTaskRowCopyBarValueRole).toULongLong(),
                       index.data(kTaskRowCopyBarMaximumRole).toULongLong()),
                 QvApplyFilters(QvFilter::copyProgress(), accent));
    }
    if (index.data(kTaskRowVerifyBarShownRole).toBool()) {
        PaintBar(painter, track,
                 Share(index.data(kTaskRowVerifyBarValueRole).toULongLong(),
                       index.data(kTaskRowVerifyBarMaximumRole).toULongLong()),
                 QvApplyFilters(QvFilter::verifyProgress(), accent));
    }
    if (index.data(kTaskRowLabelShownRole).toBool()) {
        painter->setPen(index.data(kTaskRowLabelColorRole).value<QColor>());
        QFont font = painter->font();
        font.setBold(true);
        painter->setFont(font);
        painter->drawText(status, Qt::AlignRight | Qt::AlignVCenter, index.data(kTaskRowLabelTextRole).toString());
    }
    painter->restore();
}
