// Draws the program's images into resources/images (run again after changing a drawing; the PNGs
// are kept in the repository). Build and run from the repository root:
//   g++ -std=c++20 -fPIC scripts/draw-images.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw-images
//   QT_QPA_PLATFORM=offscreen /tmp/draw-images resources/images

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using Drawing = std::function<void(QPainter&, const QColor&)>;

// Makes a square, transparent image that is size pixels on a side, then scales the painter so the
// 64-unit grid fills it: 256 gives a factor of 4, and 32 gives 0.5. It runs the drawing with the
// given ink and writes folder/name.png. A failed write is reported on stderr and returned as
// false, so the caller can still go on to the other images.
bool Save(const QString& folder, const QString& name, int size, const Drawing& draw, const QColor& ink)
{
    // Premultiplied ARGB filled with transparent keeps every pixel outside the drawn shapes
    // see-through in the PNG.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 64.0, size / 64.0); // every drawing is made on a 64 x 64 grid
    draw(painter, ink);
    // Painting is ended before the save, so the file holds the finished drawing and the painter no
    // longer works on the image.
    painter.end();
    const bool saved = image.save(folder + QLatin1Char('/') + name + QLatin1String(".png"), "PNG");
    if (!saved)
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
    return saved;
}

// Round caps and joins give rounded line ends and corners at every width the drawings ask for.
QPen Stroke(const QColor& ink, double width)
{
    return QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The gear has eight teeth, one every 45 degrees. Each tooth is drawn after moving the origin to
// the centre (32, 32) and turning it, as a rounded rectangle from 28 to 14 units above the centre.
// save and restore undo that transform before the next tooth.
void Gear(QPainter& p, const QColor& ink)
{
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    QPainterPath teeth;
    for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(32, 32);
        p.rotate(i * 45.0);
        p.drawRoundedRect(QRectF(-5, -28, 10, 14), 2, 2);
        p.restore();
    }
    // Both circles go into one path. Under the path's default odd-even fill, the radius-8 circle
    // becomes a hole in the radius-19 disk, and the disk covers the inner ends of the teeth.
    QPainterPath ring;
    ring.addEllipse(QPointF(32, 32), 19, 19);
    ring.addEllipse(QPointF(32, 32), 8, 8);
    p.drawPath(ring);
}

// Two strokes cross at the grid centre, each 40 units long.
void Add(QPainter& p, const QColor& ink)
{
    p.setPen(Stroke(ink, 6));
    p.drawLine(QPointF(32, 12), QPointF(32, 52));
    p.drawLine(QPointF(12, 32), QPointF(52, 32));
}

void History(QPainter& p, const QColor& ink)
{
    p.setPen(Stroke(ink, 5));
    p.setBrush(Qt::NoBrush);
    // Qt takes arc angles in sixteenths of a degree. The arc starts at 120 degrees and sweeps 300,
    // so the 60-degree gap lies at the top, between 60 and 120 degrees. The two hands then meet
    // near the centre.
    p.drawArc(QRectF(10, 10, 44, 44), 120 * 16, 300 * 16);
    p.drawLine(QPointF(32, 20), QPointF(32, 33));
    p.drawLine(QPointF(32, 33), QPointF(41, 40));
}

void Arrow(QPainter& p, const QColor& ink)
{
    // Points down; turned by the caller for the collapsed state.
    p.setPen(Stroke(ink, 6));
    p.drawPolyline(QPolygonF({QPointF(16, 24), QPointF(32, 42), QPointF(48, 24)}));
}

// The outline runs from the tab on the upper left along the top edge and around the body, then
// closes back to its start. The line at y 28 marks the front flap.
void Folder(QPainter& p, const QColor& ink)
{
    p.setPen(Stroke(ink, 4));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(8, 16);
    path.lineTo(26, 16);
    path.lineTo(31, 22);
    path.lineTo(56, 22);
    path.lineTo(56, 50);
    path.lineTo(8, 50);
    path.closeSubpath();
    p.drawPath(path);
    p.drawLine(QPointF(8, 28), QPointF(56, 28));
}

// This is the page outline with its upper-right corner cut between (38, 8) and (50, 20). The
// polyline draws the folded corner inside that cut.
void File(QPainter& p, const QColor& ink)
{
    p.setPen(Stroke(ink, 4));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({QPointF(14, 8), QPointF(38, 8), QPointF(50, 20), QPointF(50, 56), QPointF(14, 56)}));
    p.drawPolyline(QPolygonF({QPointF(38, 8), QPointF(38, 20), QPointF(50, 20)}));
}

void Drive(QPainter& p, const QColor& ink)
{
    p.setPen(Stroke(ink, 4));
    p.setBrush(Qt::NoBrush);
    // The case is drawn as an outline only. The pen is then switched off so that the light and the
    // slot are filled with the ink.
    p.drawRoundedRect(QRectF(8, 20, 48, 26), 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(46, 33), 3.5, 3.5);
    p.drawRect(QRectF(15, 31, 18, 4));
}

// The mark is drawn between save and restore, so any pen or brush it sets does not carry over to
// the caller's painter.
void FileWithMark(QPainter& p, const QColor& ink, const std::function<void(QPainter&)>& mark)
{
    File(p, ink);
    p.save();
    mark(p);
    p.restore();
}

void ImageFile(QPainter& p, const QColor& ink)
{
    // The mark is a filled range of peaks with a small disk above it, both inside the page.
    FileWithMark(p, ink, [&](QPainter& q) {
        q.setPen(Qt::NoPen);
        q.setBrush(ink);
        q.drawPolygon(QPolygonF({QPointF(19, 49), QPointF(28, 34), QPointF(34, 42), QPointF(38, 37), QPointF(45, 49)}));
        q.drawEllipse(QPointF(40, 28), 3.5, 3.5);
    });
}

void VideoFile(QPainter& p, const QColor& ink)
{
    FileWithMark(p, ink, [&](QPainter& q) {
        q.setPen(Qt::NoPen);
        q.setBrush(ink);
        q.drawPolygon(QPolygonF({QPointF(25, 28), QPointF(42, 38), QPointF(25, 48)}));
    });
}

void AudioFile(QPainter& p, const QColor& ink)
{
    // The stem and flag are stroked first, then a filled oval head is drawn at the foot of the
    // stem.
    FileWithMark(p, ink, [&](QPainter& q) {
        q.setPen(Stroke(ink, 3));
        q.drawLine(QPointF(36, 26), QPointF(36, 44));
        q.drawLine(QPointF(36, 26), QPointF(43, 29));
        q.setPen(Qt::NoPen);
        q.setBrush(ink);
        q.drawEllipse(QPointF(31, 45), 5, 4);
    });
}

void Check(QPainter& p, const QColor& ink)
{
    p.setPen(Stroke(ink, 7));
    p.drawPolyline(QPolygonF({QPointF(12, 34), QPointF(26, 48), QPointF(52, 16)}));
}

// The drawing is a lid line, a handle above it, a body that narrows downward and two slanted lines
// inside the body.
void Trash(QPainter& p, const QColor& ink)
{
    p.setPen(Stroke(ink, 4));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(10, 16), QPointF(54, 16));
    p.drawPolyline(QPolygonF({QPointF(24, 16), QPointF(26, 9), QPointF(38, 9), QPointF(40, 16)}));
    p.drawPolygon(QPolygonF({QPointF(15, 16), QPointF(19, 56), QPointF(45, 56), QPointF(49, 16)}));
    p.drawLine(QPointF(27, 25), QPointF(28, 48));
    p.drawLine(QPointF(37, 25), QPointF(36, 48));
}

// The ink is ignored here: every colour is fixed. A rounded square fills almost the whole grid,
// and the white card has its upper-right corner cut.
void AppIcon(QPainter& p, const QColor&)
{
    // A card with an arrow leaving it, on the program's blue.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(35, 94, 163));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 13, 13);
    p.setBrush(Qt::white);
    QPainterPath card;
    card.moveTo(16, 12);
    card.lineTo(40, 12);
    card.lineTo(48, 20);
    card.lineTo(48, 52);
    card.lineTo(16, 52);
    card.closeSubpath();
    p.drawPath(card);
    p.setBrush(QColor(35, 94, 163));
    // Four marks in the background colour sit near the card's top, at x 20, 26, 32 and 38, each 3
    // units wide.
    for (int i = 0; i < 4; ++i)
        p.drawRect(QRectF(20 + i * 6, 15, 3, 7));
    p.setPen(QPen(QColor(35, 94, 163), 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(32, 28), QPointF(32, 46));
    p.drawPolyline(QPolygonF({QPointF(24, 38), QPointF(32, 46), QPointF(40, 38)}));
}

// The circle of radius 29 is filled first and the mark is drawn over it. The badges pass their own
// fill colour and ignore the ink.
void Badge(QPainter& p, const QColor& fill, const std::function<void(QPainter&)>& mark)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QPointF(32, 32), 29, 29);
    mark(p);
}

void StopBadge(QPainter& p, const QColor&)
{
    Badge(p, QColor(204, 51, 51), [](QPainter& q) {
        q.setPen(Stroke(Qt::white, 7));
        q.drawLine(QPointF(22, 22), QPointF(42, 42));
        q.drawLine(QPointF(42, 22), QPointF(22, 42));
    });
}

void InfoBadge(QPainter& p, const QColor&)
{
    Badge(p, QColor(35, 94, 163), [](QPainter& q) {
        q.setPen(Qt::NoPen);
        q.setBrush(Qt::white);
        q.drawEllipse(QPointF(32, 18), 4.5, 4.5);
        q.drawRoundedRect(QRectF(28, 27, 8, 23), 3, 3);
    });
}

// This badge does not use Badge: it draws a filled triangle with a black bar and a dot forming an
// exclamation mark.
void CautionBadge(QPainter& p, const QColor&)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 180, 30));
    QPainterPath triangle;
    triangle.moveTo(32, 4);
    triangle.lineTo(61, 57);
    triangle.lineTo(3, 57);
    triangle.closeSubpath();
    p.drawPath(triangle);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(28.5, 20, 7, 22), 3, 3);
    p.drawEllipse(QPointF(32, 49), 4, 4);
}

// The job row's outcome dots: green for a job that passed, red for one that failed or was cancelled.
void StatusDot(QPainter& p, const QColor& fill)
{
    // The gradient centre (26, 24) lies up and to the left of the dot's centre (32, 32). It is 35%
    // lighter there and reaches the plain fill at radius 30, which gives a lit look. The outline
    // is drawn 40% darker.
    QRadialGradient shade(QPointF(26, 24), 30);
    shade.setColorAt(0, fill.lighter(135));
    shade.setColorAt(1, fill);
    p.setPen(QPen(fill.darker(140), 3));
    p.setBrush(shade);
    p.drawEllipse(QPointF(32, 32), 26, 26);
}

void StatusAvailable(QPainter& p, const QColor&)
{
    StatusDot(p, QColor(52, 175, 74));
}

void StatusUnavailable(QPainter& p, const QColor&)
{
    StatusDot(p, QColor(214, 56, 48));
}

void StandardDrive(QPainter& p, const QColor&)
{
    // The gradient runs vertically over exactly the case's height, from y 18 to y 48. The five
    // vents below it sit at x 12, 17, 22, 27 and 32.
    QLinearGradient body(0, 18, 0, 48);
    body.setColorAt(0, QColor(215, 218, 224));
    body.setColorAt(1, QColor(150, 155, 165));
    p.setPen(QPen(QColor(90, 95, 105), 1.5));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(6, 18, 52, 30), 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(80, 200, 110));
    p.drawEllipse(QPointF(49, 40), 2.5, 2.5);
    p.setBrush(QColor(110, 115, 125));
    for (int i = 0; i < 5; ++i)
        p.drawRect(QRectF(12 + i * 5, 38, 3, 5));
}

} // namespace

int main(int argc, char** argv)
{
    // The application object is created before the argument check, so Qt's GUI types are set up
    // before any image is painted. A wrong argument count exits with 2.
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw-images <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QColor black(30, 30, 30);
    const QColor white(245, 245, 245);
    struct Pair
    {
        const char* stem; // "<stem>Black" and "<stem>White"
        Drawing draw;
    };
    // Each entry is saved twice at 64 pixels, once with the dark ink and once with the light ink.
    // For example, "Arrow" gives ArrowBlack.png and ArrowWhite.png.
    const Pair pairs[] = {{"Arrow", Arrow},
                          {"Folder", Folder},
                          {"File", File},
                          {"Drive", Drive},
                          {"Add", Add},
                          {"ImageFileType", ImageFile},
                          {"VideoFileType", VideoFile},
                          {"AudioFileType", AudioFile},
                          {"Check", Check},
                          {"Trash", Trash},
                          {"Gear", Gear}};
    // Results are combined with &= so that one failed save does not stop the others. The program
    // exits 1 if any image could not be written.
    bool ok = true;
    for (const Pair& pair : pairs) {
        ok &= Save(folder, QLatin1String(pair.stem) + QLatin1String("Black"), 64, pair.draw, black);
        ok &= Save(folder, QLatin1String(pair.stem) + QLatin1String("White"), 64, pair.draw, white);
    }
    ok &= Save(folder, QStringLiteral("History"), 64, History, QColor(90, 90, 90));
    // These drawings use their own colours or a fixed shade. The black passed to them only fills
    // the ink parameter, and each is drawn at its own size.
    ok &= Save(folder, QStringLiteral("AppIcon"), 256, AppIcon, black);
    ok &= Save(folder, QStringLiteral("DialogStopBadge"), 128, StopBadge, black);
    ok &= Save(folder, QStringLiteral("DialogInfoBadge"), 128, InfoBadge, black);
    ok &= Save(folder, QStringLiteral("DialogCautionBadge"), 128, CautionBadge, black);
    ok &= Save(folder, QStringLiteral("StandardDriveIcon"), 128, StandardDrive, black);
    ok &= Save(folder, QStringLiteral("StatusAvailable"), 32, StatusAvailable, black);
    ok &= Save(folder, QStringLiteral("StatusUnavailable"), 32, StatusUnavailable, black);
    return ok ? 0 : 1;
}
