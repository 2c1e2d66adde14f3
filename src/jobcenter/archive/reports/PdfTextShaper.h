#pragma once
// Lays out one text of the PDF report as glyphs: the Unicode bidirectional algorithm (GNU FriBidi)
// orders it as an isolated paragraph, each run of one level, face and script is shaped by
// HarfBuzz, and the runs stand side by side in visual order. The result keeps, for every glyph
// cluster, the characters it shows, so that the PDF can carry the text in reading order.
//
// Characters that draw nothing or change no glyph (PdfVisibleCodes: controls, bidirectional
// controls and marks, zero-width characters, ...) are never applied: each is laid out as a visible
// code such as "⟨U+202E⟩", a cluster of its own. A joiner or variation selector that its neighbours
// would keep is laid out as its code too where the face draws the same glyphs without it.

#include <hb.h>

#include <cstdint>
#include <string>
#include <vector>

// The faces a text may use: chosen per character, each with a HarfBuzz font at the size of its
// units per em.
class PdfFaceSource
{
public:
    static constexpr uint32_t kNoFace = UINT32_MAX;

    virtual ~PdfFaceSource() = default;
    // The face that draws the character; kNoFace when no installed face has it.
    virtual uint32_t faceFor(char32_t character) = 0;
    // The face that draws all of the characters; kNoFace when no installed face has them all.
    virtual uint32_t faceForAll(const char32_t* characters, size_t count) = 0;
    // The face of last resort, whose missing-glyph box stands for characters no face has.
    virtual uint32_t firstFace() = 0;
    virtual hb_font_t* font(uint32_t face) = 0;
    virtual double unitsPerEm(uint32_t face) = 0;
};

enum class PdfParagraphDirection
{
    LeftToRight, // checksums, labels
    FirstStrong, // a job ID, notes: right to left when the first strong character is
    // Paths, names from the card: the names between slashes left to right, each ordered as a
    // left-to-right isolate of its own (as between U+2066 and U+2069); what the text reports write
    // as a code is drawn as one (PdfVisibleCodes).
    Path,
};

struct PdfLaidGlyph
{
    uint32_t face = 0;
    uint32_t glyph = 0;
    double x = 0;       // from the text's left edge, points
    double y = 0;       // above the baseline, points
    double advance = 0; // points
};

struct PdfLaidCluster
{
    uint32_t first = 0, count = 0;           // the characters of the text it shows
    uint32_t firstGlyph = 0, glyphCount = 0; // its glyphs in the text's glyphs, left to right
    bool rightToLeft = false;                // read from the right
    bool code = false;                       // the visible code of a character (PdfVisibleCodes)
    bool missing = false;                    // a character no installed face has: the box
};

struct PdfLaidText
{
    double width = 0;
    std::vector<PdfLaidGlyph> glyphs;
    std::vector<PdfLaidCluster> clusters; // in reading order
    // By character: copied out as its code (PdfVisibleCodes), as the TXT report writes it; empty
    // where no character is.
    std::vector<bool> copiedAsCode;
};

// Letters below U+0300 in one face (paths, checksums, dates, labels) need no OpenType layout:
// shapes them with HarfBuzz's simple shaper into `buffer` (one glyph per character, in order, at
// the face's units per em) and gives the face; kNoFace for a text that needs the whole layout, and
// for spaces alone (which a name draws as codes).
uint32_t QvPdfShapeSimpleText(const std::u32string& characters, PdfFaceSource& faces, hb_buffer_t* buffer);

// `characters` as the PDF's text carries them; `size` in points. No run is kerned, and Latin, Greek
// and Cyrillic runs are set without ligatures, so that a text's width is the sum of its letters'.
PdfLaidText QvPdfLayOutText(const std::u32string& characters, PdfParagraphDirection direction, double size,
                            PdfFaceSource& faces);
