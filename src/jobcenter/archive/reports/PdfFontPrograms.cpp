// The font programs a PDF report embeds: face subsets, glyph outlines and the CIDs of a CFF face's glyphs.

#include "jobcenter/archive/reports/PdfFontPrograms.h"

#include <hb-subset.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <utility>

// Reads two bytes big-endian, so the bytes 0x01 0x2C give 300; an `at` below zero or a pair that
// runs past the end gives 0 rather than a partial read.
uint16_t QvFontTableU16(const QByteArray& table, qsizetype at)
{
    if (at < 0 || at + 2 > table.size())
        return 0;
    return static_cast<uint16_t>((static_cast<uint8_t>(table[at]) << 8) | static_cast<uint8_t>(table[at + 1]));
}

// The unsigned value read as two's complement: 0xFF38 becomes -200, and a short table still gives
// 0.
int16_t QvFontTableS16(const QByteArray& table, qsizetype at)
{
    return static_cast<int16_t>(QvFontTableU16(table, at));
}

// Each half is bounds-checked on its own, so a table that holds only the first two bytes gives
// their value shifted up, with a low half of 0.
uint32_t QvFontTableU32(const QByteArray& table, qsizetype at)
{
    return (uint32_t(QvFontTableU16(table, at)) << 16) | QvFontTableU16(table, at + 2);
}

namespace {

// The path of an outline as HarfBuzz draws it.
struct OutlinePath
{
    // PDF path operators, one operator with its operands to a line.
    std::string operators;
    // Every callback moves it to the end of what it drew, as QuadraticTo needs the start of its
    // curve.
    float x = 0, y = 0; // the current point
};

// Coordinates are rounded to whole font units: 12.5 is written as 13.
void AppendPoint(std::string& out, float x, float y)
{
    out += std::to_string(static_cast<long>(std::lround(x)));
    out += ' ';
    out += std::to_string(static_cast<long>(std::lround(y)));
    out += ' ';
}

void MoveTo(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*)
{
    auto* path = static_cast<OutlinePath*>(data);
    AppendPoint(path->operators, x, y);
    path->operators += "m\n";
    path->x = x;
    path->y = y;
}

void LineTo(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*)
{
    auto* path = static_cast<OutlinePath*>(data);
    AppendPoint(path->operators, x, y);
    path->operators += "l\n";
    path->x = x;
    path->y = y;
}

void CubicTo(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x1, float y1, float x2, float y2, float x, float y,
             void*)
{
    auto* path = static_cast<OutlinePath*>(data);
    AppendPoint(path->operators, x1, y1);
    AppendPoint(path->operators, x2, y2);
    AppendPoint(path->operators, x, y);
    path->operators += "c\n";
    path->x = x;
    path->y = y;
}

// A quadratic curve as the cubic that draws it.
void QuadraticTo(hb_draw_funcs_t* funcs, void* data, hb_draw_state_t* state, float cx, float cy, float x, float y,
                 void* user)
{
    // The cubic with the same shape puts its controls two thirds of the way from each end toward
    // the quadratic's control: from (0,0) with control (30,60) to (60,0), they are (20,40) and
    // (40,40).
    const auto* path = static_cast<const OutlinePath*>(data);
    CubicTo(funcs, data, state, path->x + 2.0f / 3.0f * (cx - path->x), path->y + 2.0f / 3.0f * (cy - path->y),
            x + 2.0f / 3.0f * (cx - x), y + 2.0f / 3.0f * (cy - y), x, y, user);
}

void ClosePath(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*)
{
    static_cast<OutlinePath*>(data)->operators += "h\n";
}

hb_draw_funcs_t* DrawFunctions()
{
    // Built on the first call and shared by every later one; it is made immutable before any glyph
    // is drawn with it.
    static hb_draw_funcs_t* functions = [] {
        hb_draw_funcs_t* made = hb_draw_funcs_create();
        hb_draw_funcs_set_move_to_func(made, MoveTo, nullptr, nullptr);
        hb_draw_funcs_set_line_to_func(made, LineTo, nullptr, nullptr);
        hb_draw_funcs_set_quadratic_to_func(made, QuadraticTo, nullptr, nullptr);
        hb_draw_funcs_set_cubic_to_func(made, CubicTo, nullptr, nullptr);
        hb_draw_funcs_set_close_path_func(made, ClosePath, nullptr, nullptr);
        hb_draw_funcs_make_immutable(made);
        return made;
    }();
    return functions;
}

// Reads a CFF table's INDEX at `at`: the offsets of its items (count + 1 of them, from the byte
// before the data) and where the data begins; false when it does not fit the table.
bool ReadCffIndex(const QByteArray& cff, qsizetype at, std::vector<uint32_t>* offsets, qsizetype* data, qsizetype* end)
{
    // An INDEX of no items is only its two-byte count, with no offset size; a count read past the
    // table is 0 and takes this path, and is false there.
    const uint16_t count = QvFontTableU16(cff, at);
    offsets->clear();
    if (count == 0) {
        *data = *end = at + 2;
        return at + 2 <= cff.size();
    }
    // Offsets are 1 to 4 bytes wide; anything else, or a table that ends here, cannot be read.
    const int offSize = at + 2 < cff.size() ? static_cast<uint8_t>(cff[at + 2]) : 0;
    if (offSize < 1 || offSize > 4)
        return false;
    const qsizetype first = at + 3;
    // count + 1 offsets: the last one marks where the last item ends.
    for (uint32_t index = 0; index <= count; ++index) {
        uint32_t offset = 0;
        for (int byte = 0; byte < offSize; ++byte) {
            const qsizetype position = first + qsizetype(index) * offSize + byte;
            if (position >= cff.size())
                return false;
            offset = (offset << 8) | static_cast<uint8_t>(cff[position]);
        }
        offsets->push_back(offset);
    }
    *data = first + qsizetype(count + 1) * offSize - 1;
    *end = *data + offsets->back();
    // Offsets count from 1 at the first data byte: with `at` 10, two items and one-byte offsets 1,
    // 4, 7, the data base is 15 and `end` is 22, which is where the next INDEX starts.
    return *end <= cff.size();
}

} // namespace

bool QvPdfFontSubset(hb_face_t* face, const std::vector<bool>& used, std::string* program)
{
    // Each HarfBuzz object is released by its destroy function on every return below.
    const std::unique_ptr<hb_subset_input_t, decltype(&hb_subset_input_destroy)> input(hb_subset_input_create_or_fail(),
                                                                                       &hb_subset_input_destroy);
    if (!input)
        return false;
    hb_set_t* glyphs = hb_subset_input_glyph_set(input.get());
    // Glyph 0 is kept whatever `used` marks.
    hb_set_add(glyphs, 0);
    // Only numbers below the size of `used` can be marked.
    for (uint32_t glyph = 0; glyph < used.size(); ++glyph)
        if (used[glyph])
            hb_set_add(glyphs, glyph);
    // Every glyph keeps its number (and a CFF glyph its CID), which the pages name glyphs by.
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
    const std::unique_ptr<hb_face_t, decltype(&hb_face_destroy)> subset(hb_subset_or_fail(face, input.get()),
                                                                        &hb_face_destroy);
    if (!subset)
        return false;
    const std::unique_ptr<hb_blob_t, decltype(&hb_blob_destroy)> result(hb_face_reference_blob(subset.get()),
                                                                        &hb_blob_destroy);
    unsigned length = 0;
    const char* data = hb_blob_get_data(result.get(), &length);
    // An empty subset counts as a failure, and `program` is then left as it was.
    if (data == nullptr || length == 0)
        return false;
    program->assign(data, length);
    return true;
}

std::string QvPdfInvisibleFontProgram()
{
    // Writes the low 16 bits of `value` high byte first.
    const auto u16 = [](std::string& out, uint32_t value) {
        out += static_cast<char>((value >> 8) & 0xFF);
        out += static_cast<char>(value & 0xFF);
    };
    const auto u32 = [&](std::string& out, uint32_t value) {
        u16(out, value >> 16);
        u16(out, value & 0xFFFF);
    };
    // kDescent is -200 as a 16-bit two's complement number.
    constexpr uint32_t kGlyphs = 2, kUnitsPerEm = 1000, kAscent = 800, kDescent = 0x10000 - 200;
    std::string head;
    u32(head, 0x00010000); // version
    u32(head, 0x00010000); // revision
    u32(head, 0);          // checksum adjustment
    u32(head, 0x5F0F3CF5); // magic number
    u16(head, 0x000B);     // flags: baseline at 0, integer scaling
    u16(head, kUnitsPerEm);
    head.append(16, '\0'); // created, modified
    u16(head, 0);          // the box of every glyph
    u16(head, 0);
    u16(head, kUnitsPerEm);
    u16(head, kAscent);
    u16(head, 0); // style
    u16(head, 8); // smallest readable size
    u16(head, 2); // direction hint
    u16(head, 0); // short offsets
    u16(head, 0); // glyph data format
    std::string hhea;
    u32(hhea, 0x00010000);
    u16(hhea, kAscent);
    u16(hhea, kDescent);
    u16(hhea, 0);           // line gap
    u16(hhea, kUnitsPerEm); // widest advance
    hhea.append(6, '\0');   // side bearings, extent
    u16(hhea, 1);           // caret slope rise
    hhea.append(14, '\0');  // caret slope run and offset, reserved, metric data format
    // Both glyphs have full metrics.
    u16(hhea, kGlyphs);
    std::string hmtx;
    // Both glyphs are 1000 units wide with a left side bearing of 0.
    for (uint32_t glyph = 0; glyph < kGlyphs; ++glyph) {
        u16(hmtx, kUnitsPerEm);
        u16(hmtx, 0);
    }
    // A version 1.0 table, 32 bytes long: the glyph count, then the largest counts a glyph or its
    // instructions use.
    std::string maxp;
    u32(maxp, 0x00010000);
    u16(maxp, kGlyphs);
    u16(maxp, 4); // points
    u16(maxp, 1); // contours
    maxp.append(4, '\0');
    u16(maxp, 2); // zones
    maxp.append(16, '\0');
    // Glyph 0 empty, glyph 1 a box from the baseline to the ascent: a reader may take a glyph
    // without ink for no character at all.
    std::string glyf;
    u16(glyf, 1); // contours
    u16(glyf, 0);
    u16(glyf, 0);
    u16(glyf, kUnitsPerEm);
    u16(glyf, kAscent);
    u16(glyf, 3);         // the contour's last point
    u16(glyf, 0);         // no instructions
    glyf.append(4, '\1'); // four points on the outline, each coordinate a 16-bit step
    // x steps 0, 0, 1000, 0 and y steps 0, 800, 0, -800 give the points (0,0), (0,800), (1000,800)
    // and (1000,0).
    for (const uint32_t x : {0u, 0u, kUnitsPerEm, 0u})
        u16(glyf, x);
    for (const uint32_t y : {0u, kAscent, 0u, 0x10000 - kAscent})
        u16(glyf, y);
    // The glyph takes 34 bytes and is padded to 36.
    glyf.append((4 - glyf.size() % 4) % 4, '\0');
    // Short offsets are stored halved: 0, 0, 18 make glyph 0 empty and glyph 1 the 36 bytes.
    std::string loca;
    u16(loca, 0);
    u16(loca, 0);
    u16(loca, static_cast<uint32_t>(glyf.size() / 2));
    // Version 3 names no glyphs; the table is its 32-byte header.
    std::string post;
    u32(post, 0x00030000);
    post.append(28, '\0');

    // The tables in the order of their tags, each at a four-byte boundary.
    const std::pair<const char*, const std::string*> tables[] = {{"glyf", &glyf}, {"head", &head}, {"hhea", &hhea},
                                                                 {"hmtx", &hmtx}, {"loca", &loca}, {"maxp", &maxp},
                                                                 {"post", &post}};
    constexpr uint32_t kTables = std::size(tables);
    std::string program;
    u32(program, 0x00010000);
    u16(program, kTables);
    // Seven tables: 64 is 4 entries of 16 bytes, and the range shift is 7 x 16 - 64 = 48.
    u16(program, 64); // search range: 16 x 4, the largest power of two not above the count
    u16(program, 2);  // its exponent
    u16(program, kTables * 16 - 64);
    // Table data starts after the 12-byte header and seven 16-byte entries, at 124.
    uint32_t offset = 12 + 16 * kTables;
    std::string data;
    for (const auto& [tag, table] : tables) {
        std::string padded = *table;
        padded.append((4 - padded.size() % 4) % 4, '\0');
        // The sum of the padded table's big-endian 32-bit words, wrapping around modulo 2^32.
        uint32_t sum = 0;
        for (size_t at = 0; at < padded.size(); at += 4)
            sum += (uint32_t(uint8_t(padded[at])) << 24) | (uint32_t(uint8_t(padded[at + 1])) << 16) |
                   (uint32_t(uint8_t(padded[at + 2])) << 8) | uint8_t(padded[at + 3]);
        program.append(tag, 4);
        u32(program, sum);
        u32(program, offset);
        // The entry gives the length without padding, while the next offset moves past the
        // padding.
        u32(program, static_cast<uint32_t>(table->size()));
        offset += static_cast<uint32_t>(padded.size());
        data += padded;
    }
    return program + data;
}

QByteArray QvFontTable(hb_face_t* face, const char* tag)
{
    // A face without the table gives an empty blob, so the result is then empty.
    hb_blob_t* blob = hb_face_reference_table(face, HB_TAG(tag[0], tag[1], tag[2], tag[3]));
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    // The bytes are copied before the blob is released, so the array owns them.
    QByteArray table(data, static_cast<qsizetype>(data == nullptr ? 0 : length));
    hb_blob_destroy(blob);
    return table;
}

std::string QvPdfGlyphOutline(hb_font_t* font, uint32_t glyph, int box[4])
{
    OutlinePath path;
    // HarfBuzz calls the callbacks above once for each piece of each contour; a glyph without
    // contours leaves `operators` empty.
    hb_font_get_glyph_shape(font, glyph, DrawFunctions(), &path);
    hb_glyph_extents_t extents{};
    if (path.operators.empty() || !hb_font_get_glyph_extents(font, glyph, &extents)) {
        box[0] = box[1] = box[2] = box[3] = 0;
        return {};
    }
    // HarfBuzz's y grows upward and its height is negative, so y_bearing is the top and y_bearing
    // + height the bottom: 700 and -710 give a bottom of -10 and a top of 700.
    box[0] = extents.x_bearing;
    box[1] = extents.y_bearing + extents.height;
    box[2] = extents.x_bearing + extents.width;
    box[3] = extents.y_bearing;
    // The path is filled by the nonzero winding rule.
    path.operators += "f\n";
    return path.operators;
}

std::vector<uint16_t> QvPdfCffCidsByGlyph(const QByteArray& cff, uint32_t glyphCount)
{
    // Byte 2 of the header is the header's size, where the Name INDEX begins.
    if (cff.size() < 4)
        return {};
    std::vector<uint32_t> offsets;
    qsizetype data = 0, end = 0;
    // Header, then the Name INDEX, then the Top DICT INDEX.
    if (!ReadCffIndex(cff, static_cast<uint8_t>(cff[2]), &offsets, &data, &end) ||
        !ReadCffIndex(cff, end, &offsets, &data, &end) || offsets.size() < 2)
        return {};
    // The first Top DICT: operands, then an operator taking them.
    const qsizetype dictEnd = std::min<qsizetype>(data + offsets[1], cff.size());
    bool cidKeyed = false;
    int64_t charset = 0;
    std::vector<int64_t> operands;
    for (qsizetype at = data + offsets[0]; at < dictEnd;) {
        const uint8_t b0 = static_cast<uint8_t>(cff[at]);
        // One-byte operands: 139 stands for 0, 32 for -107 and 246 for 107.
        if (b0 >= 32 && b0 <= 246) {
            operands.push_back(int64_t(b0) - 139);
            at += 1;
        } else if (b0 >= 247 && b0 <= 254 && at + 1 < dictEnd) {
            const int64_t b1 = static_cast<uint8_t>(cff[at + 1]);
            operands.push_back(b0 <= 250 ? (int64_t(b0) - 247) * 256 + b1 + 108
                                         : -(int64_t(b0) - 251) * 256 - b1 - 108);
            at += 2;
        } else if (b0 == 28) {
            // 28 is followed by a signed 16-bit number and 29 by a signed 32-bit one.
            operands.push_back(QvFontTableS16(cff, at + 1));
            at += 3;
        } else if (b0 == 29) {
            operands.push_back(static_cast<int32_t>(QvFontTableU32(cff, at + 1)));
            at += 5;
        } else if (b0 == 30) {
            // A real number: nibbles up to the one that ends it.
            for (++at; at < dictEnd && (static_cast<uint8_t>(cff[at]) & 0x0F) != 0x0F &&
                       (static_cast<uint8_t>(cff[at]) & 0xF0) != 0xF0;
                 ++at) {
            }
            // Steps past the byte that holds the nibble ending the number; its value is not
            // needed, so 0 holds its place among the operands.
            ++at;
            operands.push_back(0);
        } else if (b0 == 12 && at + 1 < dictEnd) {
            // The two-byte operator 12 30 (ROS) appears only in the Top DICT of a CID-keyed face.
            cidKeyed = cidKeyed || static_cast<uint8_t>(cff[at + 1]) == 30; // ROS
            operands.clear();
            at += 2;
        } else if (b0 <= 21) {
            if (b0 == 15 && !operands.empty()) // charset
                charset = operands.back();
            operands.clear();
            at += 1;
        } else {
            // A byte that neither starts an operand nor names an operator leaves the DICT
            // unreadable.
            return {};
        }
    }
    // Offsets 0 to 2 name predefined charsets rather than a table in the face.
    if (!cidKeyed || charset <= 2 || charset >= cff.size())
        return {};
    // Glyph 0 keeps CID 0; the charset lists the glyphs from glyph 1.
    std::vector<uint16_t> cids(glyphCount, 0);
    qsizetype at = static_cast<qsizetype>(charset);
    const uint8_t format = static_cast<uint8_t>(cff[at++]);
    uint32_t glyph = 1;
    // Format 0 holds one 16-bit CID for each glyph; reads past the end give CID 0.
    if (format == 0) {
        for (; glyph < glyphCount; ++glyph, at += 2)
            cids[glyph] = QvFontTableU16(cff, at);
    } else if (format == 1 || format == 2) {
        // Each range holds a first CID and a count of the glyphs after it, 8 bits wide in format 1
        // and 16 bits in format 2: first 100 with 2 left gives glyphs 1, 2 and 3 the CIDs 100, 101
        // and 102.
        while (glyph < glyphCount && at + (format == 1 ? 3 : 4) <= cff.size()) {
            const uint16_t first = QvFontTableU16(cff, at);
            const uint32_t left = format == 1 ? static_cast<uint8_t>(cff[at + 2]) : QvFontTableU16(cff, at + 2);
            at += format == 1 ? 3 : 4;
            for (uint32_t step = 0; step <= left && glyph < glyphCount; ++step)
                cids[glyph++] = static_cast<uint16_t>(first + step);
        }
    } else {
        return {};
    }
    return cids;
}
