// The job row's mark while its job waits for a naming-conflict answer.

#include "ui/sidebar/JobQuestionMark.h"

#include <QPainter>

#include <algorithm>

JobQuestionMark::JobQuestionMark(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void JobQuestionMark::setText(const QString& text)
{
    if (text == fText)
        return;
    fText = text;
    setAccessibleName(text);
    update();
}

void JobQuestionMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The badge: the amber of the row's warning mark, reading on the sidebar's light and dark rows.
    const qreal side = std::min<qreal>(height(), 14);
    const QRectF badge(0.5, (height() - side) / 2.0 + 0.5, side - 1, side - 1);
    painter.setPen(QPen(QColor(150, 100, 0), 0.9));
    painter.setBrush(QColor(246, 190, 40));
    painter.drawEllipse(badge);
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(std::max(6, static_cast<int>(side * 0.75)));
    painter.setFont(bold);
    painter.setPen(QColor(30, 30, 30));
    painter.drawText(badge, Qt::AlignCenter, QStringLiteral("?"));
    // The words beside it.
    const int x = static_cast<int>(side) + 5;
    const QRect words(x, 0, std::max(0, width() - x), height());
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(words, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(fText, Qt::ElideRight, words.width()));
}
