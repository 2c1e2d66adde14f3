// Drawing the composed pages into one PDF file: texts, images and colours.

#include "jobcenter/archive/reports/PdfPageRenderer.h"

#include "foundation/ShellServices.h"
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
    // Reads past the end give 0 instead of leaving the buffer, so a truncated header fails the
    // checks below. For example, a frame header cut before its component count reads 0 and the
    // function returns 0.
    const auto byte = [&](qsizetype at) { return at < data.size() ? static_cast<uint8_t>(data[at]) : 0; };
    // The file must open with the JPEG start-of-image marker.
    if (byte(0) != 0xFF || byte(1) != 0xD8)
        return 0;
    // Walks the segments one by one. Each is FF, a marker byte and a two-byte big-endian length
    // that counts itself but not the marker. The walk needs the four bytes of marker and length to
    // be present.
    for (qsizetype at = 2; at + 4 <= data.size();) {
        if (byte(at) != 0xFF)
            return 0;
        const uint8_t marker = byte(at + 1);
        // For example, bytes 00 10 give a length of 16, so a segment at offset 2 is followed by
        // the next at 2 + 2 + 16 = 20.
        const qsizetype length = (qsizetype(byte(at + 2)) << 8) | byte(at + 3);
        // These are the baseline, extended and progressive frame headers. In them the sample
        // precision is the byte after the length and the component count sits five bytes further
        // on. Only 8-bit gray or 3-component files pass.
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            const int components = byte(at + 9);
            return byte(at + 4) == 8 && (components == 1 || components == 3) ? components : 0;
        }
        // Any other frame type is refused, while C4, C8 and CC are skipped because they are not
        // frames. Reaching the scan before any frame also refuses the file. A length below 2 would
        // stop the walk from moving forward.
        if ((marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) ||
            marker == 0xDA || length < 2)
            return 0;
        at += 2 + length;
    }
    return 0;
}

void AppendColour(std::string& out, const std::string& colour)
{
    // Writes the colour as three fractions from 0 to 1, the form the rg operator expects.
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
    State(WriteFunction write, std::string documentTitle, size_t shapedTextsKept)
        : file(std::move(write)), fonts(shapedTextsKept), title(std::move(documentTitle))
    {
        // The page tree's object is reserved first so that each page can name it as its parent
        // long before finish writes it.
        pagesObject = file.reserveObject();
    }

    PdfFileWriter file;
    PdfFonts fonts;
    std::string title;
    uint32_t pagesObject = 0;
    std::vector<uint32_t> pageObjects;
    std::unordered_map<std::string, ImageObject> images;

    // The PDF page being drawn.
    bool pageOpen = false;
    // The top of the free space on the page, in points measured down from the page's top edge.
    double y = kQvPdfContentTop;
    // Band fills, rules, outlines and images go to `graphics` and the texts go to `text`. endPage
    // puts the graphics first, so texts are drawn over bands.
    std::string graphics, text, content;
    std::set<uint32_t> faces;
    std::map<std::string, uint32_t> pageImages, pageOutlines;
    // Td moves relative to the start of the previous text in the same BT block. Keeping whole
    // thousandths stops rounding from adding up: a text at 18 after one at 10.5 gets a move of
    // 7.5.
    long long textX = 0, textY = 0; // thousandths of a point, where the last text began
    // An impossible face, so the page's first text always selects its font.
    uint32_t textFace = UINT32_MAX;
    double textSize = 0, textRise = 0, textScale = 100;
    bool textInvisible = false;
    // The text before held right-to-left letters: the next segment selects its font again.
    bool selectFont = false;

    // Each page's content stream opens a new text object with the default text state. Every value
    // that drawText compares against is therefore reset here.
    void beginPage()
    {
        pageOpen = true;
        fonts.startPage();
        y = kQvPdfContentTop;
        graphics.clear();
        text.clear();
        faces.clear();
        pageImages.clear();
        pageOutlines.clear();
        textX = textY = 0;
        textFace = UINT32_MAX;
        textSize = 0;
        textRise = 0;
        textScale = 100;
        textInvisible = false;
        selectFont = false;
    }

    // Closes the page, with its number (its place in the PDF, from 1) at its foot.
    void endPage()
    {
        if (!pageOpen)
            return;
        // The page number is drawn while the page is still open, so it joins the page's text. The
        // number is the count of pages closed so far plus one.
        drawPageNumber(pageObjects.size() + 1);
        pageOpen = false;
        content = graphics;
        if (!text.empty()) {
            // BT/ET wrap all of the page's texts in one text object, and 0 g makes them black.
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
        if (!pageImages.empty() || !pageOutlines.empty()) {
            resources += "/XObject<<";
            for (const auto& [name, object] : pageImages)
                resources += "/" + name + " " + std::to_string(object) + " 0 R";
            for (const auto& [name, object] : pageOutlines)
                resources += "/" + name + " " + std::to_string(object) + " 0 R";
            resources += ">>";
        }
        resources += ">>";
        const uint32_t page = file.reserveObject();
        // The media box repeats the 792 x 612 page of the layout constants.
        file.writeObject(page, "<</Type/Page/Parent " + std::to_string(pagesObject) +
                                   " 0 R/MediaBox[0 0 792 612]/Resources" + resources + "/Contents " +
                                   std::to_string(contents) + " 0 R>>");
        pageObjects.push_back(page);
    }

    // Room for `height` below what the page holds: on this page, or else on a new one.
    void makeRoom(double height)
    {
        // A page is started lazily on the first request for room.
        if (!pageOpen)
            beginPage();
        else if (y + height > kQvPdfContentBottom && y > kQvPdfContentTop) {
            endPage();
            beginPage();
        }
    }

    void fillRect(double x, double top, double width, double height, const std::string& colour)
    {
        AppendColour(graphics, colour);
        graphics += " rg ";
        // PDF measures from the bottom edge, so a rectangle at `top` with `height` starts at page
        // height − top − height. For example, top 10 and height 20 give 582.
        appendRect(x, top, width, height);
        graphics += " re f\n";
    }

    void drawRule(double top)
    {
        graphics += "0.6 0.6 0.6 RG 1 w ";
        PdfFileWriter::AppendNumber(graphics, kQvPdfContentLeft);
        graphics += ' ';
        // The 1-point stroke is centred half a point below `top`, so it lies wholly inside the
        // block.
        PdfFileWriter::AppendNumber(graphics, kQvPdfPageHeight - top - 0.5);
        graphics += " m ";
        PdfFileWriter::AppendNumber(graphics, kQvPdfContentLeft + kQvPdfContentWidth);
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
        if (shaped.segments.empty() && shaped.outlines.empty())
            return;
        // A run shaped without a size of its own uses its style's size.
        const double size = shaped.size > 0 ? shaped.size : PdfFonts::Size(style);
        const long long targetX = std::llround(x * 1000);
        const long long targetY = std::llround((kQvPdfPageHeight - baseline) * 1000);
        PdfFileWriter::AppendNumber(text, double(targetX - textX) / 1000);
        text += ' ';
        PdfFileWriter::AppendNumber(text, double(targetY - textY) / 1000);
        text += " Td\n";
        textX = targetX;
        textY = targetY;
        for (const PdfGlyphSegment& segment : shaped.segments) {
            faces.insert(segment.font);
            // The font is selected again when the face or size changes, after right-to-left text,
            // or when the shaped text asks for it before each segment.
            if (segment.font != textFace || size != textSize || selectFont || shaped.fontBeforeEachSegment) {
                text += '/';
                text += fonts.resourceName(segment.font);
                text += ' ';
                PdfFileWriter::AppendNumber(text, size);
                text += " Tf ";
                textFace = segment.font;
                textSize = size;
                selectFont = false;
            }
            if (segment.rise != textRise) {
                PdfFileWriter::AppendNumber(text, segment.rise);
                text += " Ts ";
                textRise = segment.rise;
            }
            if (segment.scale != textScale) {
                PdfFileWriter::AppendNumber(text, segment.scale);
                text += " Tz ";
                textScale = segment.scale;
            }
            // Render mode 3 draws glyphs that are neither filled nor stroked: they stay in the
            // text but are not seen.
            if (segment.invisible != textInvisible) {
                text += segment.invisible ? "3 Tr " : "0 Tr ";
                textInvisible = segment.invisible;
            }
            text += segment.operation;
            text += '\n';
        }
        // This carries the flag over to the next text, even on another line, so that text selects
        // its font again too.
        selectFont = shaped.fontBeforeEachSegment;
        for (const PdfOutlineGlyph& outline : shaped.outlines) {
            const std::string& name = fonts.outlineName(outline.outline);
            // Glyphs without a font face are drawn as form objects. Each is registered once per
            // page by name, then scaled and placed at the run's position relative to the baseline.
            pageOutlines.emplace(name, fonts.outlineObject(outline.outline, file));
            graphics += "q 0 g ";
            PdfFileWriter::AppendNumber(graphics, outline.scale);
            graphics += " 0 0 ";
            PdfFileWriter::AppendNumber(graphics, outline.scale);
            graphics += ' ';
            PdfFileWriter::AppendNumber(graphics, x + outline.x);
            graphics += ' ';
            PdfFileWriter::AppendNumber(graphics, kQvPdfPageHeight - baseline + outline.y);
            graphics += " cm /" + name + " Do Q\n";
        }
    }

    void drawLine(const QvPdfLaidLine& line, double top)
    {
        for (const QvPdfPlacedRun& run : line.runs)
            drawText(run.x, top + line.baseline, run.style, *run.shaped);
    }

    void drawImage(const std::string& path, double x, double top)
    {
        const ImageObject* image = imageFor(path);
        if (image == nullptr)
            return;
        // Images that repeat on a page share one resource entry.
        pageImages.emplace(image->resource, image->object);
        // An image fills the unit square, so this matrix scales every picture to the thumbnail
        // size whatever its pixel size.
        graphics += "q ";
        PdfFileWriter::AppendNumber(graphics, kQvPdfThumbnailWidth);
        graphics += " 0 0 ";
        PdfFileWriter::AppendNumber(graphics, kQvPdfThumbnailHeight);
        graphics += ' ';
        PdfFileWriter::AppendNumber(graphics, x);
        graphics += ' ';
        PdfFileWriter::AppendNumber(graphics, kQvPdfPageHeight - top - kQvPdfThumbnailHeight);
        graphics += " cm /" + image->resource + " Do Q\n";
    }

    // The image object of a file, written the first time the file is drawn; null (with a log line)
    // when the file can no longer be read or decoded: the row is shown without it, as a thumbnail
    // the report found unreadable.
    const ImageObject* imageFor(const std::string& path)
    {
        // Only decoded files are cached. An unreadable path is tried again, and logged again, each
        // time it is drawn.
        if (const auto found = images.find(path); found != images.end())
            return &found->second;
        QFile file(QString::fromStdString(path));
        const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        QImage picture = QImage::fromData(data);
        if (picture.isNull()) {
            QvLog("The thumbnail '%s' cannot be read any more; the PDF report shows its clip without it", path.c_str());
            return nullptr;
        }
        ImageObject image;
        image.object = this->file.reserveObject();
        // Names are numbered by how many images the document already holds, so each is unique
        // across the whole file and not just the page.
        image.resource = "Im" + std::to_string(images.size() + 1);
        const std::string size = "/Width " + std::to_string(picture.width()) + "/Height " +
                                 std::to_string(picture.height()) + "/BitsPerComponent 8";
        if (const int components = JpegComponents(data); components != 0) {
            // The JPEG bytes go in unchanged and uncompressed. The viewer decodes them with
            // DCTDecode.
            this->file.writeStream(image.object,
                                   "/Type/XObject/Subtype/Image" + size +
                                       (components == 1 ? "/ColorSpace/DeviceGray" : "/ColorSpace/DeviceRGB") +
                                       "/Filter/DCTDecode",
                                   std::string_view(data.constData(), static_cast<size_t>(data.size())), false);
        } else {
            // Pixels on white, three bytes each, row after row.
            QImage opaque(picture.size(), QImage::Format_RGB888);
            // The picture is painted over white, so transparent parts show white and any alpha is
            // dropped.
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

    void draw(const QvPdfLaidBlock& block)
    {
        const double height = block.height();
        if (!pageOpen)
            beginPage();
        // For example, with y = 500 and a block 120 high, 620 exceeds the content bottom of 590.
        // Since 120 fits the 580 points of a page, the block moves whole to a new page.
        if (y + height > kQvPdfContentBottom) {
            // A block that fits a page is kept whole; a longer one goes on line by line.
            if (height <= kQvPdfContentBottom - kQvPdfContentTop && y > kQvPdfContentTop) {
                endPage();
                beginPage();
            }
            // This test is true again only when the block is taller than a whole page.
            if (y + height > kQvPdfContentBottom) {
                drawAcrossPages(block);
                return;
            }
        }
        double top = y + block.spaceAbove;
        const double content = block.contentHeight();
        if (block.rule)
            drawRule(top);
        if (!block.colour.empty())
            fillRect(kQvPdfRowLeft, top, kQvPdfRowWidth, content, block.colour);
        double lineTop = top + block.padding;
        for (const QvPdfLaidLine& line : block.lines) {
            drawLine(line, lineTop);
            lineTop += line.height;
        }
        // Thumbnails stand side by side from imagesLeft, each one thumbnail width to the right of
        // the one before.
        for (size_t index = 0; index < block.images.size(); ++index)
            drawImage(block.images[index], block.imagesLeft + kQvPdfThumbnailWidth * double(index),
                      top + block.padding);
        y = top + content + block.spaceBelow;
    }

    void drawAcrossPages(const QvPdfLaidBlock& block)
    {
        // The space above is added without asking for room; makeRoom for the first line decides
        // the page.
        y += block.spaceAbove;
        for (size_t index = 0; index < block.lines.size(); ++index) {
            const QvPdfLaidLine& line = block.lines[index];
            // Padding belongs only above the first line and below the last. Each line's band piece
            // is filled on its own page, so a band split by a page break still looks continuous.
            const double before = index == 0 ? block.padding : 0;
            const double after = index + 1 == block.lines.size() ? block.padding : 0;
            // The first line's room holds the thumbnails beside it.
            const double images = index == 0 && !block.images.empty() ? kQvPdfThumbnailHeight + 2 * block.padding : 0;
            makeRoom(std::max(before + line.height + after, images));
            if (!block.colour.empty())
                fillRect(kQvPdfRowLeft, y, kQvPdfRowWidth, before + line.height + after, block.colour);
            if (index == 0)
                for (size_t image = 0; image < block.images.size(); ++image)
                    drawImage(block.images[image], block.imagesLeft + kQvPdfThumbnailWidth * double(image), y + before);
            drawLine(line, y + before);
            y += before + line.height + after;
        }
        y += block.spaceBelow;
    }

    void drawPageNumber(uint64_t number)
    {
        // The baseline sits one descent above the bottom margin, so the number's descenders end at
        // the margin.
        const double baseline =
            kQvPdfPageHeight - kQvPdfDocumentMargin - kQvPdfDescent * PdfFonts::Size(PdfTextStyle::PageNumber);
        drawText(kQvPdfContentLeft, baseline, PdfTextStyle::PageNumber,
                 *fonts.shape(PdfTextStyle::PageNumber, std::to_string(number)));
    }
};

bool PdfPageRenderer::guiApplicationExists()
{
    // The cast gives null both without any application object and when it is only a core one.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

bool PdfPageRenderer::isReadableImage(const std::string& path)
{
    QImageReader reader(QString::fromStdString(path));
    // The image is fully decoded, not just recognised by its header.
    return reader.canRead() && !reader.read().isNull();
}

PdfPageRenderer::PdfPageRenderer(WriteFunction write, std::string title, size_t shapedTextsKept)
    : fState(std::make_unique<State>(std::move(write), std::move(title), shapedTextsKept))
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
            state.draw(QvPdfLayOutBlock(state.fonts, block));
        }
        state.endPage();
        // Returns whatever error the writer has recorded, including a code from the write
        // function.
        return state.file.error();
    } catch (const std::bad_alloc&) {
        return kQvPdfRenderingFailed;
    }
}

QvError PdfPageRenderer::finish()
{
    try {
        State& state = *fState;
        // A document with no pages still gets one empty page, which carries its page number.
        if (state.pageObjects.empty()) {
            state.beginPage();
            state.endPage();
        }
        // Fonts are written only once every page has been drawn, after all the glyphs that use
        // them.
        QvError code = state.fonts.writeFonts(state.file);
        if (code != kQvNoError)
            return code;
        std::string kids;
        for (const uint32_t page : state.pageObjects)
            kids += std::to_string(page) + " 0 R ";
        // The page tree fills the object reserved in the constructor, listing pages in drawing
        // order.
        state.file.writeObject(state.pagesObject, "<</Type/Pages/Kids[" + kids + "]/Count " +
                                                      std::to_string(state.pageObjects.size()) + ">>");
        const uint32_t catalog = state.file.reserveObject();
        state.file.writeObject(catalog, "<</Type/Catalog/Pages " + std::to_string(state.pagesObject) + " 0 R>>");
        const uint32_t info = state.file.reserveObject();
        state.file.writeObject(info, "<</Title" + PdfFileWriter::TextString(state.title) +
                                         "/Creator(Mavrel)/Producer(Mavrel)>>");
        // The catalog and info objects are handed on for the trailer. The writer ends the file
        // with its cross-reference table.
        return state.file.finish(catalog, info);
    } catch (const std::bad_alloc&) {
        return kQvPdfRenderingFailed;
    }
}
