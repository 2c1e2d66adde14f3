// The focus mark measured on two pictures of a control.

#include "support/qt/FocusRingPictures.h"

#include "shell/style/QvContrast.h"

#include <QHash>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace mavrel::test {

namespace {

bool Differs(QRgb one, QRgb other)
{
    // A pixel counts as changed when any colour channel moves by more than 8: (100,100,100)
    // against (108,100,100) is the same, against (109,100,100) it differs; alpha is ignored.
    return std::abs(qRed(one) - qRed(other)) > 8 || std::abs(qGreen(one) - qGreen(other)) > 8 ||
           std::abs(qBlue(one) - qBlue(other)) > 8;
}

} // namespace

FocusMarkMeasure MeasureFocusMark(const QImage& withoutPicture, const QImage& withPicture,
                                  const std::vector<QPoint>* within)
{
    FocusMarkMeasure measure;
    // Both pictures are converted to RGB32 so pixel() values compare; pictures of different sizes
    // or an empty one give a measure with nothing changed.
    const QImage without = withoutPicture.convertToFormat(QImage::Format_RGB32);
    const QImage with = withPicture.convertToFormat(QImage::Format_RGB32);
    if (without.size() != with.size() || with.isNull())
        return measure;
    std::vector<QPoint> candidates;
    if (within != nullptr) {
        candidates = *within;
    } else {
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                candidates.emplace_back(x, y);
    }
    QHash<QRgb, int> colours;
    for (const QPoint& point : candidates)
        if (with.rect().contains(point) && Differs(without.pixel(point), with.pixel(point))) {
            ++measure.changed;
            measure.pixels.push_back(point);
            ++colours[with.pixel(point)];
        }
    if (measure.changed == 0)
        return measure;
    QRgb mark = 0;
    int most = 0;
    // On a tie, the colour QHash yields first wins, and that order is not fixed.
    for (auto it = colours.cbegin(); it != colours.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            mark = it.key();
        }
    measure.colour = QColor(mark);
    // The unchanged pixels next to the mark's own colour.
    std::vector<double> around;
    // Scans the whole picture, not only within: each pixel that now has the mark's colour and had
    // another before adds one ratio per unchanged neighbour, so a neighbour may count for several
    // mark pixels.
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x) {
            if (with.pixel(x, y) != mark || !Differs(without.pixel(x, y), mark))
                continue;
            for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                const int nx = x + dx;
                const int ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= with.width() || ny >= with.height())
                    continue;
                if (!Differs(without.pixel(nx, ny), with.pixel(nx, ny)))
                    around.push_back(QvContrastRatio(measure.colour, QColor(with.pixel(nx, ny))));
            }
        }
    if (around.empty())
        return measure;
    std::sort(around.begin(), around.end());
    // Index size/10 of the ascending list: of 25 ratios the third lowest, which at least nine in
    // ten reach.
    measure.contrast = around[around.size() / 10];
    return measure;
}

} // namespace mavrel::test
