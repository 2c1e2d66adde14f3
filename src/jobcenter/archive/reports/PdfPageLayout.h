#pragma once
// Where the texts of a composed block stand on the PDF report's pages: the page's geometry, and
// each block laid out in lines by its kind. Rows are a fixed grid: the source path on a line of its
// own, then label and value pairs that follow one another and wrap onto the next lines like words
// (a text without a space where it must wrap starts the next line, a value with its label; one
// longer than a line is cut between two characters), the thumbnails of a clip at the row's right.

#include "jobcenter/archive/reports/PdfFonts.h"
#include "jobcenter/archive/reports/PdfPageComposer.h"

#include <memory>
#include <string>
#include <vector>

// Pages of 792 x 612 points (US Letter, landscape), with a margin of 10.
constexpr double kQvPdfPageWidth = 792;
constexpr double kQvPdfPageHeight = 612;
constexpr double kQvPdfDocumentMargin = 10;

// What blocks fill: the page less its margins, and a line at the foot for the page number.
constexpr double kQvPdfContentLeft = kQvPdfDocumentMargin;
constexpr double kQvPdfContentWidth = kQvPdfPageWidth - 2 * kQvPdfDocumentMargin;
constexpr double kQvPdfContentTop = kQvPdfDocumentMargin;
constexpr double kQvPdfContentBottom = kQvPdfPageHeight - kQvPdfDocumentMargin - 12;
// Rows of the job table and of the task lists stand in from the margin, as table cells do.
constexpr double kQvPdfRowLeft = 18;
constexpr double kQvPdfRowWidth = kQvPdfPageWidth - 2 * kQvPdfRowLeft;
// A thumbnail's size on the page.
constexpr double kQvPdfThumbnailWidth = 67.5;
constexpr double kQvPdfThumbnailHeight = 37.96875;
// The faces' descent, as a part of the size.
constexpr double kQvPdfDescent = 0.24;

// A text at its place on its line, shaped. The line holds its share of the shaped text: a block
// drawn over several pages outlives what the fonts keep between pages.
struct QvPdfPlacedRun
{
    double x = 0; // from the page's left edge
    PdfTextStyle style = PdfTextStyle::Value;
    std::shared_ptr<const PdfShapedText> shaped;
};

struct QvPdfLaidLine
{
    double height = 0;
    double baseline = 0; // from the line's top
    std::vector<QvPdfPlacedRun> runs;

    // Adds a run; the line grows to hold it.
    void add(QvPdfPlacedRun run);
};

// A block as it is drawn: lines of text, optionally on a coloured band, a rule, or thumbnails.
struct QvPdfLaidBlock
{
    double spaceAbove = 0, spaceBelow = 0, padding = 0;
    std::string colour; // the band's colour; empty for none
    bool rule = false;  // a line across the page, and nothing else
    std::vector<QvPdfLaidLine> lines;
    std::vector<std::string> images;
    double imagesLeft = 0;

    // The band's height: lines and padding, or the thumbnails with their padding where taller.
    double contentHeight() const;
    double height() const { return spaceAbove + contentHeight() + spaceBelow; }
};

QvPdfLaidBlock QvPdfLayOutBlock(PdfFonts& fonts, const QvPdfBlock& block);
