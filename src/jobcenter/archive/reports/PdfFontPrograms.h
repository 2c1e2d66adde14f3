#pragma once
// The font programs a PDF report embeds: the subset of a face that holds the glyphs its pages draw,
// with every glyph keeping its number (HarfBuzz's subsetter), what the pages need to name a CFF
// face's glyphs, and a glyph's outline as a path. Reads of a face's tables are bounds-checked: a
// short or damaged table reads as zeros.

#include <QByteArray>

#include <hb.h>

#include <cstdint>
#include <string>
#include <vector>

// Big-endian numbers at `at` in a font table; 0 where the table is too short.
uint16_t QvFontTableU16(const QByteArray& table, qsizetype at);
int16_t QvFontTableS16(const QByteArray& table, qsizetype at);
uint32_t QvFontTableU32(const QByteArray& table, qsizetype at);

// The face as an OpenType file of only the glyphs marked in `used` (and the empty glyph 0), each at
// its own number; false when the face cannot be subset.
bool QvPdfFontSubset(hb_face_t* face, const std::vector<bool>& used, std::string* program);

// A TrueType program of its own for invisible text: glyph 1, a box, 1000 units of
// 1000 per em wide (glyph 0 the same), for when no installed face is of TrueType kind.
std::string QvPdfInvisibleFontProgram();

// A table of the face, copied.
QByteArray QvFontTable(hb_face_t* face, const char* tag);

// The glyph's outline as PDF path operators in font units, filled; its box in `box` (left, bottom,
// right, top). Empty for a glyph without an outline.
std::string QvPdfGlyphOutline(hb_font_t* font, uint32_t glyph, int box[4]);

// The CID of each glyph of a CID-keyed CFF table (its charset); empty for a face whose glyphs are
// not keyed by CID, or when the table cannot be read. PDF pages name a CFF face's glyphs by CID.
std::vector<uint16_t> QvPdfCffCidsByGlyph(const QByteArray& cff, uint32_t glyphCount);
