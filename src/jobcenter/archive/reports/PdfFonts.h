#pragma once
// The faces of the PDF report and the texts set in them. Each distinct text of a style is laid out
// once (bidirectional order, faces chosen per character, HarfBuzz shaping) and kept as what the
// page draws; the PDF carries, for every face used, a subset of the face with the glyphs drawn.
//
// The text a reader copies out of the PDF is the text of the job, in reading order: the glyphs of
// a text are written in the order of its characters (a right-to-left run from its right end), each
// at its place on the line, and each carries the characters of its cluster through the face's
// character map. A glyph that must show other characters than another use of it gave it is written
// with another instance of the face (same program, another map). Where a cluster has more glyphs
// than characters (the visible code of a character that draws nothing, a vowel drawn in two parts, the box
// of a character no face has), or a glyph would carry more text than a reader keeps for one (a
// letter with many accents), its glyphs are drawn as outlines, which carry no text, and its
// characters are written over them as invisible text.
//
// Needs the program's QGuiApplication only through the renderer; the faces come from fontconfig.

#include "foundation/QvError.h"

#include <hb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class PdfFileWriter;
struct PdfLaidCluster;
struct PdfLaidText;

// Shaped texts the fonts keep before they forget them and start again.
constexpr size_t kQvPdfShapedTextsKept = 50000;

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
    // A value read from a clip's header: set as a value, but coded and copied out as a name is, as
    // the TXT writes it.
    ClipValue,
    Code,
    CodeBold,
    PageNumber,
};

// Glyphs written with one font resource in one text state. `operation` ("<...> Tj" or "[...] TJ")
// begins where the segment before it left the pen; the first segment begins at the text's start.
struct PdfGlyphSegment
{
    uint32_t font = 0;
    double rise = 0;        // points above the baseline
    double scale = 100;     // horizontal scaling, per cent
    bool invisible = false; // text that carries the characters of glyphs drawn as outlines
    std::string operation;
};

// A glyph drawn as a path: `x` from the text's start and `y` above the baseline, in points;
// `scale` turns the outline's font units into points.
struct PdfOutlineGlyph
{
    uint32_t outline = 0;
    double x = 0, y = 0, scale = 0;
};

struct PdfShapedText
{
    double width = 0;                      // points
    double size = 0;                       // points the segments are set in; 0: the style's size
    std::vector<PdfGlyphSegment> segments; // in reading order
    std::vector<PdfOutlineGlyph> outlines;
    // The text holds right-to-left letters: each of its glyphs is a segment of its own, and the
    // renderer selects the font again before each segment, so that readers that turn runs of such
    // letters around within a string see no run to turn.
    bool fontBeforeEachSegment = false;
};

class PdfFonts
{
public:
    // `shapedTextsKept`: how many shaped texts are kept before they are forgotten.
    explicit PdfFonts(size_t shapedTextsKept = kQvPdfShapedTextsKept);
    ~PdfFonts();
    PdfFonts(const PdfFonts&) = delete;
    PdfFonts& operator=(const PdfFonts&) = delete;

    static double Size(PdfTextStyle style);

    // The text as the style draws it, laid out on the first call and kept for the next ones. The
    // caller shares it: a line laid out with it draws it whole even after the fonts forgot it.
    // Control characters, like the other characters that draw nothing, and bytes that are not UTF-8
    // show as their code; in paths and clip values, so do the characters the TXT report writes as a
    // code.
    std::shared_ptr<const PdfShapedText> shape(PdfTextStyle style, std::string_view utf8);
    // Between pages: the shaped texts are forgotten once they are many, as the paths and
    // checksums of earlier pages do not come back. Texts still held elsewhere stay whole.
    void startPage();
    // The width of the text without keeping its shape (for trying where a long text breaks).
    double width(PdfTextStyle style, std::string_view utf8);
    // The width of the space between two texts of the style (a text of spaces alone from a card is
    // drawn as its codes, so it cannot be measured as a text).
    double spaceWidth(PdfTextStyle style);
    // A text drawn over several lines: each line's part drawn as outlines, which carry no text,
    // and the whole text carried once, as invisible text spread over `width` points of the first
    // line, so that readers copy it out as one piece; narrowed to less than half its width, it is
    // set smaller, so that no reader takes two of its characters for one. The texts of the layer
    // follow one another a space apart (a label drawn as outlines before its value, so that the
    // value's copy starts with its label). Neither is kept.
    std::shared_ptr<const PdfShapedText> drawing(PdfTextStyle style, std::string_view utf8);
    struct StyledText
    {
        PdfTextStyle style;
        std::string_view utf8;
    };
    std::shared_ptr<const PdfShapedText> textLayer(const std::vector<StyledText>& texts, double width);

    // The resource name of a font ("F3") and its object, reserved in `file` the first time it is
    // asked for.
    const std::string& resourceName(uint32_t font) const;
    uint32_t fontObject(uint32_t font, PdfFileWriter& file);
    // The resource name of an outline ("G3") and its form object, written the first time.
    const std::string& outlineName(uint32_t outline) const;
    uint32_t outlineObject(uint32_t outline, PdfFileWriter& file);

    // Writes every font that pages use: its subset, widths and character map; logs once which
    // characters no installed face has. 152 when a face cannot be subset.
    QvError writeFonts(PdfFileWriter& file);

private:
    struct Face;
    struct Resource;
    struct Outline;
    class StyleFaces;
    class Writer;

    PdfShapedText shapeText(PdfTextStyle style, std::string_view utf8);
    PdfShapedText shapeLaidOut(PdfTextStyle style, const std::u32string& characters);
    StyleFaces& facesOf(PdfTextStyle style);
    uint32_t loadFace(const std::string& path, int index);
    uint32_t fontFor(uint32_t face, uint32_t glyph, const std::u32string& text);
    uint32_t textLayerCode(const std::u32string& text);
    double textLayerAdvance() const; // thousandths of the size
    void writeInvisible(Writer& writer, const std::u32string& text, double x, double width, double size);
    // A cluster's characters, none of them shown as a code, as invisible text spread from `left` to
    // `right` in pieces a reader keeps whole.
    void writePieces(Writer& writer, const std::u32string& text, double left, double right, bool rightToLeft,
                     double size);
    // Characters [first, first + count) as invisible text spread from `left` to `right`; those
    // `asCode` names (by character) go as their code, as the TXT writes them.
    void writeAcross(Writer& writer, const std::u32string& characters, const std::vector<bool>& asCode, size_t first,
                     size_t count, double left, double right, bool rightToLeft, double size);
    // Characters drawn as boxes in a cluster because no face of the style has them (for a code, the
    // code's own characters), for the log line that names them and their texts.
    void noteBoxes(StyleFaces& faces, const PdfLaidText& laid, const PdfLaidCluster& cluster,
                   const std::u32string& characters, PdfTextStyle style);
    uint32_t outlineFor(uint32_t face, uint32_t glyph);
    double pieceLimit(uint32_t font) const;
    QvError writeTextLayer(PdfFileWriter& file);

    std::vector<std::unique_ptr<Face>> fFaces;
    std::unordered_map<std::string, uint32_t> fFaceByFile;
    std::vector<Resource> fResources;
    std::vector<Outline> fOutlines;
    std::unordered_map<uint64_t, uint32_t> fOutlineByGlyph;
    std::vector<std::unique_ptr<StyleFaces>> fStyleFaces;
    // The invisible text's font: one code per distinct text.
    uint32_t fTextLayer = UINT32_MAX;
    std::vector<std::u32string> fTextLayerTexts; // by code
    std::unordered_map<std::u32string, uint32_t> fTextLayerCodes;
    // The characters drawn as boxes because no installed face has them, with the styles (bits by
    // PdfTextStyle) of the texts that hold them.
    std::map<char32_t, unsigned> fUncovered;
    std::unique_ptr<hb_buffer_t, void (*)(hb_buffer_t*)> fBuffer;

    struct TextHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    // Shaped texts of each style, by text.
    std::vector<std::unordered_map<std::string, std::shared_ptr<const PdfShapedText>, TextHash, std::equal_to<>>>
        fShaped;
    size_t fShapedCount = 0;
    size_t fShapedTextsKept;
};
