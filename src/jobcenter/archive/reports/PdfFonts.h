#pragma once
// The faces of the PDF report and the texts set in them. Each distinct text of a style is shaped
// once and kept as the glyphs the page shows; the PDF carries, for every face used, a subset of
// the face with the glyphs drawn and a map from each glyph back to the characters it shows, so
// that text copied out of the PDF is the text of the job.
//
// A text whose characters the style's first face has, in scripts that need no shaping (Latin and
// its neighbours, as in paths, checksums, dates and labels), takes its glyphs from the face's
// character map and its advances from the face's metrics. Any other text is laid out by Qt with
// the style's fall-back faces, as the system would show it.
//
// Needs the program's QGuiApplication (the faces come from its font database).

#include "foundation/QvError.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class PdfFileWriter;
class QRawFont;
class QString;

// The kinds of text of the report: a family list, a weight and a size in points.
enum class PdfTextStyle
{
    JobID,
    HeaderLabel,
    HeaderValue,
    SummaryLabel,
    SummaryValue,
    SectionTitle,
    NotesTitle,
    Notes,
    Label,
    Value,
    Code,
    CodeBold,
    PageNumber,
};

// Glyphs of one face, drawn from `x` (points from the text's start) with the PDF text operator
// held in `operation` ("<...> Tj" or "[...] TJ").
struct PdfGlyphSegment
{
    uint32_t face = 0;
    double x = 0;
    std::string operation;
};

struct PdfShapedText
{
    double width = 0; // points
    std::vector<PdfGlyphSegment> segments;
};

class PdfFonts
{
public:
    PdfFonts();
    ~PdfFonts();
    PdfFonts(const PdfFonts&) = delete;
    PdfFonts& operator=(const PdfFonts&) = delete;

    static double Size(PdfTextStyle style);

    // The text as the style draws it, shaped on the first call; it stays valid until the next
    // startPage. Control characters show as a space (tab and line breaks) or U+FFFD (the others).
    const PdfShapedText& shape(PdfTextStyle style, std::string_view utf8);
    // Between pages: the shaped texts are forgotten once they are many, as the paths and
    // checksums of earlier pages do not come back.
    void startPage();
    // The width of the text without keeping its shape (for trying where a long text breaks).
    double width(PdfTextStyle style, std::string_view utf8);

    // The resource name of a face ("F3") and the object of its font, reserved in `file` the
    // first time it is asked for.
    const std::string& resourceName(uint32_t face) const;
    uint32_t fontObject(uint32_t face, PdfFileWriter& file);

    // Writes every face that pages use: its subset, widths and character map. 152 when a face
    // cannot be subset.
    QvError writeFonts(PdfFileWriter& file);

private:
    struct Face;
    struct StyleFaces;

    PdfShapedText shapeText(PdfTextStyle style, const QString& text);
    bool shapeSimply(PdfTextStyle style, const QString& text, PdfShapedText* shaped);
    void shapeWithLayout(PdfTextStyle style, const QString& text, PdfShapedText* shaped);
    uint32_t faceFor(const QRawFont& font);
    StyleFaces& facesOf(PdfTextStyle style);

    std::vector<std::unique_ptr<Face>> fFaces;
    std::unordered_map<std::string, uint32_t> fFaceByKey;
    std::vector<std::unique_ptr<StyleFaces>> fStyleFaces;
    struct TextHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    // Shaped texts of each style, by text.
    std::vector<std::unordered_map<std::string, PdfShapedText, TextHash, std::equal_to<>>> fShaped;
    size_t fShapedCount = 0;
};
