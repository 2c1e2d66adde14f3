#include "jobcenter/archive/reports/PdfPageRenderer.h"

#include "jobcenter/archive/reports/PdfFileWriter.h"
#include "jobcenter/archive/reports/PdfFonts.h"

#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <set>
#include <unordered_map>
#include <utility>

namespace {

// Where blocks go: the page less its margins, and a line at the foot for the page number.
constexpr double kLeft = kQvPdfDocumentMargin;
constexpr double kWidth = kQvPdfPageWidth - 2 * kQvPdfDocumentMargin;
constexpr double kTop = kQvPdfDocumentMargin;
constexpr double kFooterHeight = 12;
constexpr double kBottom = kQvPdfPageHeight - kQvPdfDocumentMargin - kFooterHeight;

// Rows of the job table and of the task list stand in from the margin, as table cells do.
constexpr double kTableLeft = 18;
constexpr double kRowWidth = kQvPdfPageWidth - 2 * kTableLeft;
constexpr double kRowPadding = 2;
constexpr double kRowSpacing = 1.5;
constexpr double kCellGap = 14;
// The job table's rows are further apart than its small text needs.
constexpr double kHeaderLineHeight = 13;
// A thumbnail's size on the page, and the space between the row's texts and its thumbnails.
constexpr double kThumbnailWidth = 67.5;
constexpr double kThumbnailHeight = 37.96875;
constexpr double kThumbnailGap = 4;

// The faces' ascent and descent, as parts of the size: the line box of a text.
constexpr double kAscent = 0.93;
constexpr double kDescent = 0.24;

double LineHeight(PdfTextStyle style)
{
    return std::ceil(PdfFonts::Size(style) * 1.35 * 10) / 10;
}

// A text at a place on its line, shaped (valid until the fonts' next page).
struct PlacedRun
{
    double x = 0; // from the page's left edge
    PdfTextStyle style = PdfTextStyle::Value;
    const PdfShapedText* shaped = nullptr;
};

struct LaidLine
{
    double height = 0;
    double baseline = 0; // from the line's top
    std::vector<PlacedRun> runs;

    void add(PlacedRun run)
    {
        const double size = PdfFonts::Size(run.style);
        const double lineHeight = run.style == PdfTextStyle::HeaderLabel || run.style == PdfTextStyle::HeaderValue
                                      ? kHeaderLineHeight
                                      : LineHeight(run.style);
        height = std::max(height, lineHeight);
        baseline = std::max(baseline, (lineHeight - (kAscent + kDescent) * size) / 2 + kAscent * size);
        runs.push_back(std::move(run));
    }
};

// A block as it is drawn: lines of text, optionally on a coloured band, a rule or thumbnails.
struct LaidBlock
{
    double spaceAbove = 0, spaceBelow = 0, padding = 0;
    std::string colour;
    bool rule = false;
    std::vector<LaidLine> lines;
    std::vector<std::string> images;
    double imagesLeft = 0;

    double contentHeight() const
    {
        double height = 2 * padding;
        for (const LaidLine& line : lines)
            height += line.height;
        if (!images.empty())
            height = std::max(height, kThumbnailHeight + 2 * padding);
        return rule ? 1 : height;
    }
    double height() const { return spaceAbove + contentHeight() + spaceBelow; }
};

// Byte offsets where a UTF-8 text may be cut without splitting a character.
std::vector<size_t> CharacterBoundaries(std::string_view text)
{
    std::vector<size_t> boundaries;
    for (size_t at = 1; at < text.size(); ++at)
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80)
            boundaries.push_back(at);
    boundaries.push_back(text.size());
    return boundaries;
}

// Lays a paragraph out in lines of `width` from `left`: pieces follow one another a space apart
// and a piece that does not fit the rest of a line starts the next; a text longer than a whole
// line is cut at its last space that fits, or else between two characters.
class ParagraphLayout
{
public:
    ParagraphLayout(PdfFonts& fonts, double left, double width) : fFonts(fonts), fLeft(left), fWidth(width) {}

    std::vector<LaidLine> layOut(const QvPdfParagraph& paragraph)
    {
        fLines.clear();
        newLine();
        for (const QvPdfPiece& piece : paragraph)
            place(piece);
        if (fLines.back().runs.empty() && fLines.size() > 1)
            fLines.pop_back();
        return std::move(fLines);
    }

private:
    double spaceWidth(PdfTextStyle style) { return fFonts.shape(style, " ").width; }

    void newLine()
    {
        fLines.emplace_back().runs.reserve(16);
        fX = 0;
    }

    // A space before the piece and one between its texts, in the face of the text before it, or a
    // new line where the space does not fit.
    void space()
    {
        if (fX == 0)
            return;
        const double width = spaceWidth(fLastStyle);
        if (fX + width >= fWidth)
            newLine();
        else
            fX += width;
    }

    void place(const QvPdfPiece& piece)
    {
        for (const QvPdfRun& run : piece) {
            space();
            placeRun(run);
            fLastStyle = run.style;
        }
    }

    // As much of the text as fits the line, cut at its last space that fits; what is left goes on
    // on the next lines. A text without such a space starts a new line, and one longer than a
    // whole line is cut between two characters.
    void placeRun(const QvPdfRun& run)
    {
        std::string_view rest = run.text;
        while (!rest.empty()) {
            const PdfShapedText& shaped = fFonts.shape(run.style, rest);
            if (fX + shaped.width <= fWidth) {
                fLines.back().add({fLeft + fX, run.style, &shaped});
                fX += shaped.width;
                return;
            }
            const size_t fits = longestPrefixFitting(run.style, rest, fWidth - fX);
            const size_t space = rest.rfind(' ', fits);
            size_t cut = 0, skip = 0;
            if (space != std::string::npos && space > 0) {
                cut = space;
                skip = 1;
            } else if (fX > 0) {
                newLine();
                continue;
            } else {
                cut = std::max(fits, CharacterBoundaries(rest).front());
            }
            fLines.back().add({fLeft + fX, run.style, &fFonts.shape(run.style, std::string_view(rest).substr(0, cut))});
            rest.remove_prefix(cut + skip);
            while (!rest.empty() && rest.front() == ' ')
                rest.remove_prefix(1);
            newLine();
        }
    }

    // The byte length of the longest start of `text` whose width is at most `room`.
    size_t longestPrefixFitting(PdfTextStyle style, std::string_view text, double room)
    {
        const std::vector<size_t> boundaries = CharacterBoundaries(text);
        size_t low = 0, high = boundaries.size(); // boundaries[0, low) fit
        while (low < high) {
            const size_t middle = (low + high) / 2;
            if (fFonts.width(style, text.substr(0, boundaries[middle])) <= room)
                low = middle + 1;
            else
                high = middle;
        }
        return low == 0 ? 0 : boundaries[low - 1];
    }

    PdfFonts& fFonts;
    double fLeft, fWidth;
    std::vector<LaidLine> fLines;
    double fX = 0;
    PdfTextStyle fLastStyle = PdfTextStyle::Value;
};

// An image as the PDF holds it: a JPEG file as it is, any other picture as its pixels.
struct ImageObject
{
    uint32_t object = 0;
    std::string resource;
};

// The number of colour components of a baseline or progressive 8-bit JPEG file, which a PDF
// shows as it is; 0 for any other file.
int JpegComponents(const QByteArray& data)
{
    const auto byte = [&](qsizetype at) { return at < data.size() ? static_cast<uint8_t>(data[at]) : 0; };
    if (byte(0) != 0xFF || byte(1) != 0xD8)
        return 0;
    for (qsizetype at = 2; at + 4 <= data.size();) {
        if (byte(at) != 0xFF)
            return 0;
        const uint8_t marker = byte(at + 1);
        const qsizetype length = (qsizetype(byte(at + 2)) << 8) | byte(at + 3);
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            const int components = byte(at + 9);
            return byte(at + 4) == 8 && (components == 1 || components == 3) ? components : 0;
        }
        if ((marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) ||
            marker == 0xDA || length < 2)
            return 0;
        at += 2 + length;
    }
    return 0;
}

void AppendColour(std::string& out, const std::string& colour)
{
    const QColor parsed(QString::fromStdString(colour));
    PdfFileWriter::AppendNumber(out, parsed.redF());
    out += ' ';
    PdfFileWriter::AppendNumber(out, parsed.greenF());
    out += ' ';
    PdfFileWriter::AppendNumber(out, parsed.blueF());
}

} // namespace

struct PdfPageRenderer::State
{
    explicit State(WriteFunction write, std::string documentTitle)
        : file(std::move(write)), title(std::move(documentTitle))
    {
        pagesObject = file.reserveObject();
    }

    PdfFileWriter file;
    PdfFonts fonts;
    std::string title;
    uint32_t pagesObject = 0;
    std::vector<uint32_t> pageObjects;
    std::unordered_map<std::string, ImageObject> images;
    QvError imageError = kQvNoError;

    // The PDF page being drawn.
    bool pageOpen = false;
    double y = kTop;
    std::string graphics, text, content;
    std::set<uint32_t> faces;
    std::map<std::string, uint32_t> pageImages;
    long long textX = 0, textY = 0; // thousandths of a point, where the last text began
    uint32_t textFace = UINT32_MAX;
    double textSize = 0;

    void beginPage()
    {
        pageOpen = true;
        fonts.startPage();
        y = kTop;
        graphics.clear();
        text.clear();
        faces.clear();
        pageImages.clear();
        textX = textY = 0;
        textFace = UINT32_MAX;
        textSize = 0;
    }

    void endPage()
    {
        if (!pageOpen)
            return;
        pageOpen = false;
        content = graphics;
        if (!text.empty()) {
            content += "BT\n0 g\n";
            content += text;
            content += "ET\n";
        }
        const uint32_t contents = file.reserveObject();
        file.writeStream(contents, "", content, true);
        std::string resources = "<</Font<<";
        for (const uint32_t face : faces)
            resources += "/" + fonts.resourceName(face) + " " + std::to_string(fonts.fontObject(face, file)) + " 0 R";
        resources += ">>";
        if (!pageImages.empty()) {
            resources += "/XObject<<";
            for (const auto& [name, object] : pageImages)
                resources += "/" + name + " " + std::to_string(object) + " 0 R";
            resources += ">>";
        }
        resources += ">>";
        const uint32_t page = file.reserveObject();
        file.writeObject(page, "<</Type/Page/Parent " + std::to_string(pagesObject) +
                                   " 0 R/MediaBox[0 0 792 612]/Resources" + resources + "/Contents " +
                                   std::to_string(contents) + " 0 R>>");
        pageObjects.push_back(page);
    }

    // Room for `height` below what the page holds: on this page, or else on a new one.
    void makeRoom(double height)
    {
        if (!pageOpen)
            beginPage();
        else if (y + height > kBottom && y > kTop) {
            endPage();
            beginPage();
        }
    }

    void fillRect(double x, double top, double width, double height, const std::string& colour)
    {
        AppendColour(graphics, colour);
        graphics += " rg ";
        appendRect(x, top, width, height);
        graphics += " re f\n";
    }

    void drawRule(double top)
    {
        graphics += "0.6 0.6 0.6 RG 1 w ";
        PdfFileWriter::AppendNumber(graphics, kLeft);
        graphics += ' ';
        PdfFileWriter::AppendNumber(graphics, kQvPdfPageHeight - top - 0.5);
        graphics += " m ";
        PdfFileWriter::AppendNumber(graphics, kLeft + kWidth);
        graphics += ' ';
        PdfFileWriter::AppendNumber(graphics, kQvPdfPageHeight - top - 0.5);
        graphics += " l S\n";
    }

    void appendRect(double x, double top, double width, double height)
    {
        PdfFileWriter::AppendNumber(graphics, x);
        graphics += ' ';
        PdfFileWriter::AppendNumber(graphics, kQvPdfPageHeight - top - height);
        graphics += ' ';
        PdfFileWriter::AppendNumber(graphics, width);
        graphics += ' ';
        PdfFileWriter::AppendNumber(graphics, height);
    }

    void drawText(double x, double baseline, PdfTextStyle style, const PdfShapedText& shaped)
    {
        const double size = PdfFonts::Size(style);
        for (const PdfGlyphSegment& segment : shaped.segments) {
            faces.insert(segment.face);
            if (segment.face != textFace || size != textSize) {
                text += '/';
                text += fonts.resourceName(segment.face);
                text += ' ';
                PdfFileWriter::AppendNumber(text, size);
                text += " Tf\n";
                textFace = segment.face;
                textSize = size;
            }
            const long long targetX = std::llround((x + segment.x) * 1000);
            const long long targetY = std::llround((kQvPdfPageHeight - baseline) * 1000);
            PdfFileWriter::AppendNumber(text, double(targetX - textX) / 1000);
            text += ' ';
            PdfFileWriter::AppendNumber(text, double(targetY - textY) / 1000);
            text += " Td ";
            textX = targetX;
            textY = targetY;
            text += segment.operation;
            text += '\n';
        }
    }

    void drawLine(const LaidLine& line, double top)
    {
        for (const PlacedRun& run : line.runs)
            drawText(run.x, top + line.baseline, run.style, *run.shaped);
    }

    void drawImage(const std::string& path, double x, double top)
    {
        const ImageObject* image = imageFor(path);
        if (image == nullptr)
            return;
        pageImages.emplace(image->resource, image->object);
        graphics += "q ";
        PdfFileWriter::AppendNumber(graphics, kThumbnailWidth);
        graphics += " 0 0 ";
        PdfFileWriter::AppendNumber(graphics, kThumbnailHeight);
        graphics += ' ';
        PdfFileWriter::AppendNumber(graphics, x);
        graphics += ' ';
        PdfFileWriter::AppendNumber(graphics, kQvPdfPageHeight - top - kThumbnailHeight);
        graphics += " cm /" + image->resource + " Do Q\n";
    }

    // The image object of a file, written the first time the file is drawn; null (with the
    // error kept) when the file cannot be read or decoded.
    const ImageObject* imageFor(const std::string& path)
    {
        if (const auto found = images.find(path); found != images.end())
            return &found->second;
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly)) {
            imageError = kQvPdfRenderingFailed;
            return nullptr;
        }
        const QByteArray data = file.readAll();
        QImage picture = QImage::fromData(data);
        if (picture.isNull()) {
            imageError = kQvPdfRenderingFailed;
            return nullptr;
        }
        ImageObject image;
        image.object = this->file.reserveObject();
        image.resource = "Im" + std::to_string(images.size() + 1);
        const std::string size = "/Width " + std::to_string(picture.width()) + "/Height " +
                                 std::to_string(picture.height()) + "/BitsPerComponent 8";
        if (const int components = JpegComponents(data); components != 0) {
            this->file.writeStream(image.object,
                                   "/Type/XObject/Subtype/Image" + size +
                                       (components == 1 ? "/ColorSpace/DeviceGray" : "/ColorSpace/DeviceRGB") +
                                       "/Filter/DCTDecode",
                                   std::string_view(data.constData(), static_cast<size_t>(data.size())), false);
        } else {
            // Pixels on white, three bytes each, row after row.
            QImage opaque(picture.size(), QImage::Format_RGB888);
            opaque.fill(Qt::white);
            QPainter painter(&opaque);
            painter.drawImage(0, 0, picture);
            painter.end();
            std::string pixels;
            pixels.reserve(size_t(opaque.width()) * size_t(opaque.height()) * 3);
            for (int row = 0; row < opaque.height(); ++row)
                pixels.append(reinterpret_cast<const char*>(opaque.constScanLine(row)), size_t(opaque.width()) * 3);
            this->file.writeStream(image.object, "/Type/XObject/Subtype/Image" + size + "/ColorSpace/DeviceRGB", pixels,
                                   true);
        }
        return &images.emplace(path, std::move(image)).first->second;
    }

    LaidBlock layOut(const QvPdfBlock& block)
    {
        LaidBlock laid;
        laid.colour = block.colour;
        const auto addParagraphs = [&](double left, double width) {
            ParagraphLayout layout(fonts, left, width);
            for (const QvPdfParagraph& paragraph : block.paragraphs)
                for (LaidLine& line : layout.layOut(paragraph))
                    laid.lines.push_back(std::move(line));
        };
        switch (block.kind) {
        case QvPdfBlockKind::JobTitle:
            laid.spaceBelow = 6;
            addParagraphs(kLeft, kWidth);
            break;
        case QvPdfBlockKind::JobTable:
            laid.spaceBelow = 6;
            layOutTable(block, laid);
            break;
        case QvPdfBlockKind::Summary:
            laid.spaceAbove = 4;
            laid.spaceBelow = 4;
            addParagraphs(kLeft, kWidth);
            break;
        case QvPdfBlockKind::Notes:
        case QvPdfBlockKind::ModificationTimes: {
            laid.spaceAbove = 6;
            laid.spaceBelow = 6;
            ParagraphLayout layout(fonts, kLeft, kWidth);
            for (size_t index = 0; index < block.paragraphs.size(); ++index) {
                std::vector<LaidLine> lines = layout.layOut(block.paragraphs[index]);
                // The title stands a little apart from what follows it.
                if (index == 0 && !lines.empty())
                    lines.back().height += 6;
                for (LaidLine& line : lines)
                    laid.lines.push_back(std::move(line));
            }
            break;
        }
        case QvPdfBlockKind::Rule:
            laid.rule = true;
            laid.spaceAbove = 4;
            laid.spaceBelow = 4;
            break;
        case QvPdfBlockKind::SectionHeader:
            laid.spaceAbove = 10;
            laid.spaceBelow = 6;
            addParagraphs(kLeft, kWidth);
            break;
        case QvPdfBlockKind::ClipRow:
        case QvPdfBlockKind::FileRow: {
            laid.padding = kRowPadding;
            laid.spaceBelow = kRowSpacing;
            double textWidth = kRowWidth - 2 * kRowPadding;
            if (!block.thumbnails.empty()) {
                const double imagesWidth = kThumbnailWidth * double(block.thumbnails.size());
                textWidth = std::max(textWidth - imagesWidth - kThumbnailGap, kRowWidth / 3);
                laid.images = block.thumbnails;
                laid.imagesLeft = kTableLeft + kRowWidth - kRowPadding - imagesWidth;
            }
            addParagraphs(kTableLeft + kRowPadding, textWidth);
            break;
        }
        }
        return laid;
    }

    // Three rows of three cells: each column as wide as its widest cell, unless the three do not
    // fit the page; then each takes a third and its texts wrap.
    void layOutTable(const QvPdfBlock& block, LaidBlock& laid)
    {
        constexpr size_t kColumns = 3;
        const double available = kQvPdfPageWidth - kTableLeft - kLeft;
        double widths[kColumns] = {0, 0, 0};
        for (size_t cell = 0; cell < block.paragraphs.size(); ++cell) {
            double width = 0;
            for (const QvPdfPiece& piece : block.paragraphs[cell])
                for (size_t index = 0; index < piece.size(); ++index)
                    width += (index > 0 ? fonts.shape(piece[index].style, " ").width : 0) +
                             fonts.shape(piece[index].style, piece[index].text).width;
            widths[cell % kColumns] = std::max(widths[cell % kColumns], width + 1);
        }
        if (widths[0] + widths[1] + widths[2] + 2 * kCellGap > available)
            for (double& width : widths)
                width = (available - 2 * kCellGap) / kColumns;
        for (size_t row = 0; row * kColumns < block.paragraphs.size(); ++row) {
            std::vector<std::vector<LaidLine>> cells;
            double left = kTableLeft;
            for (size_t column = 0; column < kColumns && row * kColumns + column < block.paragraphs.size(); ++column) {
                ParagraphLayout layout(fonts, left, widths[column]);
                cells.push_back(layout.layOut(block.paragraphs[row * kColumns + column]));
                left += widths[column] + kCellGap;
            }
            size_t lines = 0;
            for (const auto& cell : cells)
                lines = std::max(lines, cell.size());
            for (size_t index = 0; index < lines; ++index) {
                LaidLine line;
                for (auto& cell : cells)
                    if (index < cell.size())
                        for (PlacedRun& run : cell[index].runs)
                            line.add(std::move(run));
                laid.lines.push_back(std::move(line));
            }
        }
    }

    void draw(const LaidBlock& block)
    {
        const double height = block.height();
        if (!pageOpen)
            beginPage();
        if (y + height > kBottom) {
            // A block that fits a page is kept whole; a longer one goes on line by line.
            if (height <= kBottom - kTop && y > kTop) {
                endPage();
                beginPage();
            }
            if (y + height > kBottom) {
                drawAcrossPages(block);
                return;
            }
        }
        double top = y + block.spaceAbove;
        const double content = block.contentHeight();
        if (block.rule)
            drawRule(top);
        if (!block.colour.empty())
            fillRect(kTableLeft, top, kRowWidth, content, block.colour);
        double lineTop = top + block.padding;
        for (const LaidLine& line : block.lines) {
            drawLine(line, lineTop);
            lineTop += line.height;
        }
        for (size_t index = 0; index < block.images.size(); ++index)
            drawImage(block.images[index], block.imagesLeft + kThumbnailWidth * double(index), top + block.padding);
        y = top + content + block.spaceBelow;
    }

    void drawAcrossPages(const LaidBlock& block)
    {
        y += block.spaceAbove;
        for (size_t index = 0; index < block.lines.size(); ++index) {
            const LaidLine& line = block.lines[index];
            const double before = index == 0 ? block.padding : 0;
            const double after = index + 1 == block.lines.size() ? block.padding : 0;
            makeRoom(before + line.height + after);
            if (!block.colour.empty())
                fillRect(kTableLeft, y, kRowWidth, before + line.height + after, block.colour);
            if (index == 0)
                for (size_t image = 0; image < block.images.size(); ++image)
                    drawImage(block.images[image], block.imagesLeft + kThumbnailWidth * double(image), y + before);
            drawLine(line, y + before);
            y += before + line.height + after;
        }
        y += block.spaceBelow;
    }

    void drawPageNumber(uint64_t number)
    {
        const double baseline =
            kQvPdfPageHeight - kQvPdfDocumentMargin - kDescent * PdfFonts::Size(PdfTextStyle::PageNumber);
        drawText(kLeft, baseline, PdfTextStyle::PageNumber,
                 fonts.shape(PdfTextStyle::PageNumber, std::to_string(number)));
    }
};

bool PdfPageRenderer::guiApplicationExists()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

bool PdfPageRenderer::isReadableImage(const std::string& path)
{
    QImageReader reader(QString::fromStdString(path));
    return reader.canRead() && !reader.read().isNull();
}

PdfPageRenderer::PdfPageRenderer(WriteFunction write, std::string title)
    : fState(std::make_unique<State>(std::move(write), std::move(title)))
{
}

PdfPageRenderer::~PdfPageRenderer() = default;

QvError PdfPageRenderer::renderPage(const QvPdfComposedPage& page)
{
    if (!guiApplicationExists())
        return kQvPdfRenderingFailed;
    try {
        State& state = *fState;
        // Each composed page begins a PDF page of its own.
        state.endPage();
        state.beginPage();
        for (const QvPdfBlock& block : page.blocks) {
            state.draw(state.layOut(block));
            if (state.imageError != kQvNoError)
                return state.imageError;
        }
        state.drawPageNumber(page.number);
        state.endPage();
        return state.file.error();
    } catch (const std::bad_alloc&) {
        return kQvPdfRenderingFailed;
    }
}

QvError PdfPageRenderer::finish()
{
    try {
        State& state = *fState;
        if (state.pageObjects.empty()) {
            state.beginPage();
            state.endPage();
        }
        QvError code = state.fonts.writeFonts(state.file);
        if (code != kQvNoError)
            return code;
        std::string kids;
        for (const uint32_t page : state.pageObjects)
            kids += std::to_string(page) + " 0 R ";
        state.file.writeObject(state.pagesObject, "<</Type/Pages/Kids[" + kids + "]/Count " +
                                                      std::to_string(state.pageObjects.size()) + ">>");
        const uint32_t catalog = state.file.reserveObject();
        state.file.writeObject(catalog, "<</Type/Catalog/Pages " + std::to_string(state.pagesObject) + " 0 R>>");
        const uint32_t info = state.file.reserveObject();
        state.file.writeObject(info, "<</Title" + PdfFileWriter::TextString(state.title) +
                                         "/Creator(Mavrel)/Producer(Mavrel)>>");
        return state.file.finish(catalog, info);
    } catch (const std::bad_alloc&) {
        return kQvPdfRenderingFailed;
    }
}
