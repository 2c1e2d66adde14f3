// The layout of a composed block's texts in lines on the PDF report's page.

#include "jobcenter/archive/reports/PdfPageLayout.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>
#include <utility>

namespace {

constexpr double kRowPadding = 2;
constexpr double kRowSpacing = 1.5;
constexpr double kCellGap = 14;
// The job table's rows are further apart than its small text needs.
constexpr double kHeaderLineHeight = 13;
// Between a row's texts and its thumbnails.
constexpr double kThumbnailGap = 4;
// The faces' ascent, as a part of the size.
constexpr double kAscent = 0.93;

double LineHeight(PdfTextStyle style)
{
    if (style == PdfTextStyle::HeaderLabel || style == PdfTextStyle::HeaderValue)
        return kHeaderLineHeight;
    return std::ceil(PdfFonts::Size(style) * 1.35 * 10) / 10;
}

// Names, paths and clip values: a reader copies each out whole wherever its lines break.
bool IsName(PdfTextStyle style)
{
    return style == PdfTextStyle::JobID || style == PdfTextStyle::Code || style == PdfTextStyle::CodeBold ||
           style == PdfTextStyle::ClipValue;
}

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

double PieceWidth(PdfFonts& fonts, const QvPdfPiece& piece)
{
    double width = 0;
    for (size_t index = 0; index < piece.size(); ++index)
        width += (index > 0 ? fonts.spaceWidth(piece[index - 1].style) : 0) +
                 fonts.shape(piece[index].style, piece[index].text)->width;
    return width;
}

// Lays a paragraph out in lines of `width` from `left`: its texts follow one another a space apart
// and wrap like words.
class ParagraphLayout
{
public:
    ParagraphLayout(PdfFonts& fonts, double left, double width) : fFonts(fonts), fLeft(left), fWidth(width) {}

    std::vector<QvPdfLaidLine> layOut(const QvPdfParagraph& paragraph)
    {
        fLines.clear();
        newLine();
        for (const QvPdfPiece& piece : paragraph) {
            fPiece = &piece;
            for (size_t index = 0; index < piece.size(); ++index) {
                const QvPdfRun& run = piece[index];
                if (index > 0 && !startsOnThisLine(run))
                    moveLabelToNewLine();
                space();
                if (index == 0) {
                    fPieceLine = fLines.size() - 1;
                    fPieceRun = fLines.back().runs.size();
                    fPieceX = fX;
                }
                place(run, index);
                fLastStyle = run.style;
            }
        }
        fPiece = nullptr;
        if (fLines.back().runs.empty() && fLines.size() > 1)
            fLines.pop_back();
        return std::move(fLines);
    }

private:
    void newLine()
    {
        fLines.emplace_back().runs.reserve(16);
        fX = 0;
    }

    // A space after the text before, in its face, or a new line where the space does not fit.
    void space()
    {
        if (fX == 0)
            return;
        const double width = fFonts.spaceWidth(fLastStyle);
        if (fX + width >= fWidth)
            newLine();
        else
            fX += width;
    }

    // A text of a name's style that is spaces alone: each space is drawn (as its code).
    static bool SpacesDrawn(const QvPdfRun& run)
    {
        return IsName(run.style) && run.text.find_first_not_of(' ') == std::string::npos;
    }

    // Whether the value `run` begins on this line after its label: it fits, or it is cut at a
    // space that fits.
    bool startsOnThisLine(const QvPdfRun& run)
    {
        const double room = fWidth - fX - fFonts.spaceWidth(fLastStyle);
        if (room <= 0)
            return false;
        if (fFonts.shape(run.style, run.text)->width <= room)
            return true;
        const size_t space = std::string_view(run.text).rfind(' ', longestStartFitting(run.style, run.text, room));
        return !SpacesDrawn(run) && space != std::string_view::npos && space > 0;
    }

    // A label never ends a line without its value: where the value begins on the next line, the
    // label goes there first, so that no line of the text a reader copies out begins with a value
    // as if it were a field of its own.
    void moveLabelToNewLine()
    {
        if (fPieceLine + 1 != fLines.size() || fPieceX <= 0)
            return;
        std::vector<QvPdfPlacedRun> label(std::make_move_iterator(fLines.back().runs.begin() + fPieceRun),
                                          std::make_move_iterator(fLines.back().runs.end()));
        fLines.back().runs.erase(fLines.back().runs.begin() + fPieceRun, fLines.back().runs.end());
        const double width = fX - fPieceX;
        newLine();
        for (QvPdfPlacedRun& run : label) {
            run.x -= fPieceX;
            fLines.back().add(std::move(run));
        }
        fX = width;
        fPieceLine = fLines.size() - 1;
        fPieceRun = 0;
        fPieceX = 0;
    }

    // The text layer of a text cut from `rest` on, placed on this line. A value's begins with the
    // texts before it in its piece (its label) where they stand whole on this line: they are drawn
    // as outlines, and their text joins the layer.
    void addTextLayer(const QvPdfRun& run, size_t index, std::string_view rest)
    {
        std::vector<PdfFonts::StyledText> texts;
        double left = fX;
        QvPdfLaidLine& line = fLines.back();
        if (index > 0 && fPiece != nullptr && fPieceLine + 1 == fLines.size() &&
            line.runs.size() == fPieceRun + index) {
            for (size_t at = 0; at < index; ++at) {
                const QvPdfRun& label = (*fPiece)[at];
                line.runs[fPieceRun + at].shaped = fFonts.drawing(label.style, label.text);
                texts.push_back({label.style, label.text});
            }
            left = fPieceX;
        }
        texts.push_back({run.style, rest});
        line.add({fLeft + left, run.style, fFonts.textLayer(texts, fWidth - left)});
    }

    // As much of the text as fits the line, cut at its last space that fits; the rest goes on on
    // the next lines. A text without such a space starts a new line (a value stays beside its
    // label and is cut there), and one longer than a whole line is cut between two characters. From
    // a value, a name or path cut anywhere, or any text cut within a word, on, the text is drawn
    // without text and the line of that cut carries the rest of the text once
    // (PdfFonts::textLayer), after its label, so that readers copy it out as one piece.
    void place(const QvPdfRun& run, size_t index)
    {
        const bool value = index > 0;
        std::string_view rest = run.text;
        const bool spacesDrawn = SpacesDrawn(run);
        bool carried = false;
        while (!rest.empty()) {
            // The whole text where it fits a line; the last part of a cut one without its text.
            std::shared_ptr<const PdfShapedText> shaped =
                carried ? fFonts.drawing(run.style, rest) : fFonts.shape(run.style, rest);
            const double width = shaped->width;
            if (fX + width <= fWidth) {
                fLines.back().add({fLeft + fX, run.style, std::move(shaped)});
                fX += width;
                return;
            }
            const size_t fits = longestStartFitting(run.style, rest, fWidth - fX);
            const size_t space = spacesDrawn ? std::string_view::npos : rest.rfind(' ', fits);
            size_t cut = 0, skip = 0;
            if (space != std::string_view::npos && space > 0) {
                cut = space;
                skip = 1;
            } else if (fX > 0 && !(value && !carried)) {
                newLine();
                continue;
            } else {
                cut = std::max(fits, CharacterBoundaries(rest).front());
            }
            if (!carried && (skip == 0 || value || IsName(run.style))) {
                addTextLayer(run, index, rest);
                carried = true;
            }
            const std::string_view part = rest.substr(0, cut);
            fLines.back().add(
                {fLeft + fX, run.style, carried ? fFonts.drawing(run.style, part) : fFonts.shape(run.style, part)});
            rest.remove_prefix(cut + skip);
            while (!spacesDrawn && !rest.empty() && rest.front() == ' ')
                rest.remove_prefix(1);
            newLine();
        }
    }

    // The byte length of the longest start of `text` whose width is at most `room`.
    size_t longestStartFitting(PdfTextStyle style, std::string_view text, double room)
    {
        const std::vector<size_t> boundaries = CharacterBoundaries(text);
        size_t low = 0, high = boundaries.size(); // the starts up to boundaries[low - 1] fit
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
    std::vector<QvPdfLaidLine> fLines;
    double fX = 0;
    PdfTextStyle fLastStyle = PdfTextStyle::Value;
    // The piece being laid out, and where its first text (a value's label) began.
    const QvPdfPiece* fPiece = nullptr;
    size_t fPieceLine = 0, fPieceRun = 0;
    double fPieceX = 0;
};

void AddParagraphs(PdfFonts& fonts, const QvPdfBlock& block, double left, double width, QvPdfLaidBlock& laid)
{
    ParagraphLayout layout(fonts, left, width);
    for (const QvPdfParagraph& paragraph : block.paragraphs)
        for (QvPdfLaidLine& line : layout.layOut(paragraph))
            laid.lines.push_back(std::move(line));
}

// Three rows of three cells: each column as wide as its widest cell, unless the three do not fit
// the page; then each takes a third and its texts wrap.
void LayOutJobTable(PdfFonts& fonts, const QvPdfBlock& block, QvPdfLaidBlock& laid)
{
    constexpr size_t kColumns = 3;
    const double available = kQvPdfPageWidth - kQvPdfRowLeft - kQvPdfContentLeft;
    double widths[kColumns] = {0, 0, 0};
    for (size_t cell = 0; cell < block.paragraphs.size(); ++cell)
        for (const QvPdfPiece& piece : block.paragraphs[cell])
            widths[cell % kColumns] = std::max(widths[cell % kColumns], PieceWidth(fonts, piece) + 1);
    if (widths[0] + widths[1] + widths[2] + 2 * kCellGap > available)
        std::fill(std::begin(widths), std::end(widths), (available - 2 * kCellGap) / kColumns);
    for (size_t row = 0; row * kColumns < block.paragraphs.size(); ++row) {
        std::vector<std::vector<QvPdfLaidLine>> cells;
        double left = kQvPdfRowLeft;
        for (size_t column = 0; column < kColumns && row * kColumns + column < block.paragraphs.size(); ++column) {
            ParagraphLayout layout(fonts, left, widths[column]);
            cells.push_back(layout.layOut(block.paragraphs[row * kColumns + column]));
            left += widths[column] + kCellGap;
        }
        size_t lines = 0;
        for (const auto& cell : cells)
            lines = std::max(lines, cell.size());
        for (size_t index = 0; index < lines; ++index) {
            QvPdfLaidLine line;
            for (auto& cell : cells)
                if (index < cell.size())
                    for (QvPdfPlacedRun& run : cell[index].runs)
                        line.add(std::move(run));
            laid.lines.push_back(std::move(line));
        }
    }
}

} // namespace

void QvPdfLaidLine::add(QvPdfPlacedRun run)
{
    const double size = PdfFonts::Size(run.style);
    const double lineHeight = LineHeight(run.style);
    height = std::max(height, lineHeight);
    baseline = std::max(baseline, (lineHeight - (kAscent + kQvPdfDescent) * size) / 2 + kAscent * size);
    runs.push_back(std::move(run));
}

double QvPdfLaidBlock::contentHeight() const
{
    if (rule)
        return 1;
    double height = 2 * padding;
    for (const QvPdfLaidLine& line : lines)
        height += line.height;
    if (!images.empty())
        height = std::max(height, kQvPdfThumbnailHeight + 2 * padding);
    return height;
}

QvPdfLaidBlock QvPdfLayOutBlock(PdfFonts& fonts, const QvPdfBlock& block)
{
    QvPdfLaidBlock laid;
    laid.colour = block.colour;
    switch (block.kind) {
    case QvPdfBlockKind::JobTitle:
        laid.spaceBelow = 6;
        AddParagraphs(fonts, block, kQvPdfContentLeft, kQvPdfContentWidth, laid);
        break;
    case QvPdfBlockKind::JobTable:
        laid.spaceBelow = 6;
        LayOutJobTable(fonts, block, laid);
        break;
    case QvPdfBlockKind::Summary:
        laid.spaceAbove = 4;
        laid.spaceBelow = 4;
        AddParagraphs(fonts, block, kQvPdfContentLeft, kQvPdfContentWidth, laid);
        break;
    case QvPdfBlockKind::Notes:
    case QvPdfBlockKind::ModificationTimes:
    case QvPdfBlockKind::ReadBack: {
        laid.spaceAbove = 6;
        laid.spaceBelow = 6;
        ParagraphLayout layout(fonts, kQvPdfContentLeft, kQvPdfContentWidth);
        for (size_t index = 0; index < block.paragraphs.size(); ++index) {
            std::vector<QvPdfLaidLine> lines = layout.layOut(block.paragraphs[index]);
            // The title stands a little apart from what follows it.
            if (index == 0 && !lines.empty())
                lines.back().height += 6;
            for (QvPdfLaidLine& line : lines)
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
        AddParagraphs(fonts, block, kQvPdfContentLeft, kQvPdfContentWidth, laid);
        break;
    case QvPdfBlockKind::ClipRow:
    case QvPdfBlockKind::FileRow: {
        laid.padding = kRowPadding;
        laid.spaceBelow = kRowSpacing;
        double textWidth = kQvPdfRowWidth - 2 * kRowPadding;
        if (!block.thumbnails.empty()) {
            const double imagesWidth = kQvPdfThumbnailWidth * double(block.thumbnails.size());
            textWidth = std::max(textWidth - imagesWidth - kThumbnailGap, kQvPdfRowWidth / 3);
            laid.images = block.thumbnails;
            laid.imagesLeft = kQvPdfRowLeft + kQvPdfRowWidth - kRowPadding - imagesWidth;
        }
        AddParagraphs(fonts, block, kQvPdfRowLeft + kRowPadding, textWidth, laid);
        break;
    }
    }
    return laid;
}
