// One text of the PDF report laid out as glyphs: bidirectional order, faces per character, HarfBuzz shaping.

#include "jobcenter/archive/reports/PdfTextShaper.h"

#include "jobcenter/archive/reports/PdfVisibleCodes.h"
#include "jobcenter/archive/reports/ReportTextEscaping.h"

#include <fribidi.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using BufferPointer = std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)>;

// A glyph as HarfBuzz placed it within its run, in points.
struct RunGlyph
{
    uint32_t glyph = 0;
    uint32_t cluster = 0;
    double x = 0, y = 0, advance = 0;
};

// Characters of one level, face and script (or one character shown as its code), shaped.
struct Run
{
    uint32_t first = 0, end = 0;
    uint8_t level = 0;
    uint32_t face = 0;
    hb_script_t script = HB_SCRIPT_COMMON;
    bool code = false;
    bool missing = false;
    std::vector<PdfLaidGlyph> glyphs; // left to right, x from the run's left edge
    std::vector<uint32_t> clusters;   // by glyph: the first character of its cluster
    double width = 0;
};

bool IsMarkOrJoiner(hb_unicode_funcs_t* unicode, char32_t character)
{
    switch (hb_unicode_general_category(unicode, character)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
        return true;
    default:
        // Variation selectors, and the skin tones that modify the emoji before them.
        return (character >= 0xFE00 && character <= 0xFE0F) || (character >= 0xE0100 && character <= 0xE01EF) ||
               (character >= 0x1F3FB && character <= 0x1F3FF);
    }
}

bool HasCharacter(PdfFaceSource& faces, uint32_t face, char32_t character)
{
    hb_codepoint_t glyph = 0;
    return face != PdfFaceSource::kNoFace && hb_font_get_nominal_glyph(faces.font(face), character, &glyph);
}

bool IsSetWithoutLigatures(hb_script_t script)
{
    return script == HB_SCRIPT_LATIN || script == HB_SCRIPT_GREEK || script == HB_SCRIPT_CYRILLIC ||
           script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

// The features every run is shaped with: no kerning; for Latin, Greek and Cyrillic no ligatures.
const std::vector<hb_feature_t>& Features(bool withoutLigatures)
{
    static const auto make = [](std::initializer_list<const char*> names) {
        std::vector<hb_feature_t> features;
        for (const char* name : names) {
            hb_feature_t feature;
            if (hb_feature_from_string(name, -1, &feature))
                features.push_back(feature);
        }
        return features;
    };
    static const std::vector<hb_feature_t> plain = make({"-kern"});
    static const std::vector<hb_feature_t> unligated = make({"-kern", "-liga", "-clig", "-dlig"});
    return withoutLigatures ? unligated : plain;
}

// Shapes characters [first, end) of `text` (the rest is context) in one face; glyph clusters are
// indices into `text`. `shapers` null: HarfBuzz's choice (its OpenType shaper).
void Shape(const std::u32string& text, Run& run, bool rightToLeft, double size, PdfFaceSource& faces,
           const char* const* shapers = nullptr)
{
    // One buffer per thread, emptied for each run.
    thread_local BufferPointer buffer(hb_buffer_create(), &hb_buffer_destroy);
    hb_buffer_clear_contents(buffer.get());
    hb_buffer_add_utf32(buffer.get(), reinterpret_cast<const uint32_t*>(text.data()), static_cast<int>(text.size()),
                        run.first, static_cast<int>(run.end - run.first));
    hb_buffer_set_direction(buffer.get(), rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer.get(), run.script);
    hb_buffer_set_language(buffer.get(), hb_language_get_default());
    unsigned flags = HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES;
    if (run.first == 0)
        flags |= HB_BUFFER_FLAG_BOT;
    if (run.end == text.size())
        flags |= HB_BUFFER_FLAG_EOT;
    hb_buffer_set_flags(buffer.get(), static_cast<hb_buffer_flags_t>(flags));

    const std::vector<hb_feature_t>& features = Features(IsSetWithoutLigatures(run.script));
    hb_shape_full(faces.font(run.face), buffer.get(), features.data(), static_cast<unsigned>(features.size()), shapers);

    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
    const double scale = size / faces.unitsPerEm(run.face);
    double pen = 0;
    run.glyphs.reserve(count);
    run.clusters.reserve(count);
    for (unsigned at = 0; at < count; ++at) {
        PdfLaidGlyph glyph;
        glyph.face = run.face;
        glyph.glyph = infos[at].codepoint;
        glyph.x = pen + positions[at].x_offset * scale;
        glyph.y = positions[at].y_offset * scale;
        glyph.advance = positions[at].x_advance * scale;
        pen += glyph.advance;
        run.glyphs.push_back(glyph);
        run.clusters.push_back(infos[at].cluster);
    }
    run.width = pen;
}

// The embedding levels of `length` characters from `text` as one isolated paragraph (its levels
// into `levels`); characters shown as their code count as neutral characters, so none is applied.
void ParagraphLevels(const char32_t* text, size_t length, const std::vector<bool>& codes, size_t first,
                     FriBidiParType base, uint8_t* levels)
{
    const FriBidiStrIndex count = static_cast<FriBidiStrIndex>(length);
    const auto* characters = reinterpret_cast<const FriBidiChar*>(text);
    std::vector<FriBidiCharType> types(length);
    std::vector<FriBidiBracketType> brackets(length);
    std::vector<FriBidiLevel> resolved(length);
    fribidi_get_bidi_types(characters, count, types.data());
    for (size_t at = 0; at < length; ++at)
        if (codes[first + at])
            types[at] = FRIBIDI_TYPE_ON;
    fribidi_get_bracket_types(characters, count, types.data(), brackets.data());
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), count, &base, resolved.data()) == 0)
        return;
    // Rule L1: trailing white space takes the paragraph's level.
    if (fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), count, 0, base, resolved.data(), nullptr, nullptr) ==
        0)
        return;
    for (size_t at = 0; at < length; ++at)
        levels[at] = static_cast<uint8_t>(resolved[at]);
}

// The embedding level of each character by the bidirectional algorithm: the text as one isolated
// paragraph, or a path as one left-to-right paragraph of slashes and left-to-right isolated names.
std::vector<uint8_t> Levels(const std::u32string& text, PdfParagraphDirection direction, const std::vector<bool>& codes)
{
    std::vector<uint8_t> levels(text.size(), 0);
    // Below the Hebrew block every character is left to right or neutral.
    const bool anyRightToLeft =
        std::any_of(text.begin(), text.end(), [](char32_t character) { return character >= 0x0590; });
    if (!anyRightToLeft)
        return levels;
    if (direction != PdfParagraphDirection::Path) {
        ParagraphLevels(text.data(), text.size(), codes, 0,
                        direction == PdfParagraphDirection::LeftToRight ? FRIBIDI_PAR_LTR : FRIBIDI_PAR_ON,
                        levels.data());
        return levels;
    }
    // Each name as a left-to-right paragraph of its own (as between U+2066 and U+2069); the slashes
    // between them stay at level 0, so no name moves past one, and a right-to-left name keeps a
    // Latin extension on its right, where every reader that copies out the page looks for it.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(U'/', start);
        if (end == std::u32string::npos)
            end = text.size();
        if (end > start)
            ParagraphLevels(text.data() + start, end - start, codes, start, FRIBIDI_PAR_LTR, levels.data() + start);
        start = end + 1;
    }
    return levels;
}

// The script of each character, where common and inherited characters take the script of the
// text around them.
std::vector<hb_script_t> Scripts(const std::u32string& text, hb_unicode_funcs_t* unicode)
{
    std::vector<hb_script_t> scripts(text.size(), HB_SCRIPT_COMMON);
    hb_script_t last = HB_SCRIPT_INVALID;
    for (size_t at = 0; at < text.size(); ++at) {
        const hb_script_t script = hb_unicode_script(unicode, text[at]);
        if (script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN)
            last = script;
        scripts[at] = last;
    }
    // The start takes the first script that comes.
    hb_script_t next = HB_SCRIPT_COMMON;
    for (size_t at = text.size(); at-- > 0;) {
        if (scripts[at] == HB_SCRIPT_INVALID)
            scripts[at] = next;
        else
            next = scripts[at];
    }
    return scripts;
}

// The face of each character: the first face that has it; a run of one script (with its marks)
// in one face where a face has all of it, so that no face change breaks a syllable; a mark,
// joiner or selector in the face of the character it belongs to.
std::vector<uint32_t> Faces(const std::u32string& text, const std::vector<bool>& codes, hb_unicode_funcs_t* unicode,
                            PdfFaceSource& faces)
{
    std::vector<uint32_t> chosen(text.size(), PdfFaceSource::kNoFace);
    for (size_t at = 0; at < text.size(); ++at)
        if (!codes[at])
            chosen[at] = faces.faceFor(text[at]);
    for (size_t at = 0; at < text.size();) {
        const hb_script_t script = hb_unicode_script(unicode, text[at]);
        if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN || codes[at]) {
            ++at;
            continue;
        }
        size_t end = at + 1;
        while (end < text.size() && !codes[end] &&
               (hb_unicode_script(unicode, text[end]) == script || IsMarkOrJoiner(unicode, text[end])))
            ++end;
        if (std::any_of(chosen.begin() + static_cast<std::ptrdiff_t>(at),
                        chosen.begin() + static_cast<std::ptrdiff_t>(end),
                        [&](uint32_t face) { return face != chosen[at]; })) {
            const uint32_t face = faces.faceForAll(text.data() + at, end - at);
            if (face != PdfFaceSource::kNoFace)
                std::fill(chosen.begin() + static_cast<std::ptrdiff_t>(at),
                          chosen.begin() + static_cast<std::ptrdiff_t>(end), face);
        }
        at = end;
    }
    for (size_t at = 1; at < text.size(); ++at) {
        const uint32_t previous = chosen[at - 1];
        if (previous != PdfFaceSource::kNoFace && chosen[at] != previous && !codes[at] &&
            IsMarkOrJoiner(unicode, text[at]) &&
            (chosen[at] == PdfFaceSource::kNoFace || HasCharacter(faces, previous, text[at]) ||
             hb_unicode_general_category(unicode, text[at]) == HB_UNICODE_GENERAL_CATEGORY_FORMAT))
            chosen[at] = previous;
    }
    return chosen;
}

// Runs of the text in reading order.
std::vector<Run> Runs(const std::u32string& text, const std::vector<uint8_t>& levels, const std::vector<bool>& codes,
                      PdfFaceSource& faces)
{
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    const std::vector<hb_script_t> scripts = Scripts(text, unicode);
    const std::vector<uint32_t> chosen = Faces(text, codes, unicode, faces);
    std::vector<Run> runs;
    for (uint32_t at = 0; at < text.size(); ++at) {
        Run piece;
        piece.first = at;
        piece.end = at + 1;
        piece.level = levels[at];
        piece.script = scripts[at];
        if (codes[at]) {
            piece.code = true;
            runs.push_back(std::move(piece));
            continue;
        }
        piece.missing = chosen[at] == PdfFaceSource::kNoFace;
        piece.face = piece.missing ? faces.firstFace() : chosen[at];
        if (!runs.empty()) {
            Run& last = runs.back();
            if (!last.code && last.level == piece.level && last.face == piece.face && last.script == piece.script &&
                last.missing == piece.missing) {
                last.end = piece.end;
                continue;
            }
        }
        runs.push_back(std::move(piece));
    }
    return runs;
}

// Rule L2: the order in which the runs stand from the left.
std::vector<size_t> VisualOrder(const std::vector<Run>& runs)
{
    std::vector<size_t> order(runs.size());
    for (size_t at = 0; at < order.size(); ++at)
        order[at] = at;
    uint8_t highest = 0, lowestOdd = UINT8_MAX;
    for (const Run& run : runs) {
        highest = std::max(highest, run.level);
        if (run.level % 2 == 1)
            lowestOdd = std::min(lowestOdd, run.level);
    }
    for (int level = highest; level >= lowestOdd && level > 0; --level)
        for (size_t at = 0; at < order.size();) {
            if (runs[order[at]].level < level) {
                ++at;
                continue;
            }
            size_t end = at;
            while (end < order.size() && runs[order[end]].level >= level)
                ++end;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(at),
                         order.begin() + static_cast<std::ptrdiff_t>(end));
            at = end;
        }
    return order;
}

// The visible code of a character, shaped left to right in the faces that have its characters, as
// one cluster.
void ShapeCode(Run& run, char32_t character, double size, PdfFaceSource& faces)
{
    const std::u32string code = QvPdfVisibleCode(character);
    const std::vector<uint8_t> levels(code.size(), 0);
    const std::vector<bool> codes(code.size(), false);
    double pen = 0;
    for (Run& part : Runs(code, levels, codes, faces)) {
        Shape(code, part, false, size, faces);
        for (PdfLaidGlyph glyph : part.glyphs) {
            glyph.x += pen;
            run.glyphs.push_back(glyph);
            run.clusters.push_back(run.first);
        }
        pen += part.width;
    }
    run.width = pen;
}

// The text's runs, each shaped (a code's run as its code), in reading order.
std::vector<Run> ShapedRuns(const std::u32string& characters, PdfParagraphDirection direction,
                            const std::vector<bool>& codes, double size, PdfFaceSource& faces)
{
    const std::vector<uint8_t> levels = Levels(characters, direction, codes);
    std::vector<Run> runs = Runs(characters, levels, codes, faces);
    for (Run& run : runs) {
        if (run.code)
            ShapeCode(run, characters[run.first], size, faces);
        else
            Shape(characters, run, run.level % 2 == 1, size, faces);
    }
    return runs;
}

// A glyph as the page draws it: face, glyph and place in hundredths of a point.
struct PlacedGlyph
{
    uint32_t face = 0, glyph = 0;
    long x = 0, y = 0;
    bool operator==(const PlacedGlyph&) const = default;
};

// The glyphs of the text from the left, to tell whether two texts are drawn alike.
std::vector<PlacedGlyph> Placed(const std::u32string& characters, PdfParagraphDirection direction,
                                const std::vector<bool>& codes, double size, PdfFaceSource& faces)
{
    const std::vector<Run> runs = ShapedRuns(characters, direction, codes, size, faces);
    std::vector<PlacedGlyph> placed;
    double left = 0;
    for (const size_t index : VisualOrder(runs)) {
        for (const PdfLaidGlyph& glyph : runs[index].glyphs)
            placed.push_back(
                {glyph.face, glyph.glyph, std::lround((left + glyph.x) * 100), std::lround(glyph.y * 100)});
        left += runs[index].width;
    }
    return placed;
}

} // namespace

uint32_t QvPdfShapeSimpleText(const std::u32string& characters, PdfFaceSource& faces, hb_buffer_t* buffer)
{
    if (characters.empty())
        return PdfFaceSource::kNoFace;
    // A name of spaces alone is drawn as their codes.
    if (characters.find_first_not_of(U' ') == std::u32string::npos)
        return PdfFaceSource::kNoFace;
    const uint32_t face = faces.faceFor(characters[0]);
    if (face == PdfFaceSource::kNoFace || !std::all_of(characters.begin(), characters.end(), [&](char32_t c) {
            return c < 0x300 && !QvReportIsInvisible(c) && !QvReportWritesAsCode(c) && faces.faceFor(c) == face;
        }))
        return PdfFaceSource::kNoFace;
    static const char* const kSimple[] = {"fallback", nullptr};
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(characters.data()),
                        static_cast<int>(characters.size()), 0, static_cast<int>(characters.size()));
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, HB_SCRIPT_LATIN);
    hb_buffer_set_language(buffer, hb_language_get_default());
    hb_buffer_set_flags(buffer, static_cast<hb_buffer_flags_t>(HB_BUFFER_FLAG_BOT | HB_BUFFER_FLAG_EOT));
    const std::vector<hb_feature_t>& features = Features(true);
    hb_shape_full(faces.font(face), buffer, features.data(), static_cast<unsigned>(features.size()), kSimple);
    return hb_buffer_get_length(buffer) == characters.size() ? face : PdfFaceSource::kNoFace;
}

PdfLaidText QvPdfLayOutText(const std::u32string& characters, PdfParagraphDirection direction, double size,
                            PdfFaceSource& faces)
{
    PdfLaidText laid;
    if (characters.empty())
        return laid;
    thread_local BufferPointer buffer(hb_buffer_create(), &hb_buffer_destroy);
    if (const uint32_t face = QvPdfShapeSimpleText(characters, faces, buffer.get()); face != PdfFaceSource::kNoFace) {
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
        const double scale = size / faces.unitsPerEm(face);
        laid.glyphs.resize(count);
        laid.clusters.resize(count);
        for (uint32_t at = 0; at < count; ++at) {
            PdfLaidGlyph& glyph = laid.glyphs[at];
            glyph.face = face;
            glyph.glyph = infos[at].codepoint;
            glyph.x = laid.width;
            glyph.advance = positions[at].x_advance * scale;
            laid.width += glyph.advance;
            laid.clusters[at].first = laid.clusters[at].firstGlyph = at;
            laid.clusters[at].count = laid.clusters[at].glyphCount = 1;
        }
        return laid;
    }
    // Paths are the names from the card.
    std::vector<bool> codes, copied;
    QvPdfShownAsCode(characters, direction == PdfParagraphDirection::Path, codes, copied);
    // A joiner or variation selector kept by its neighbours stays only where this face draws them
    // otherwise with it.
    std::vector<PlacedGlyph> drawnWith;
    for (size_t at = 0; at < characters.size(); ++at) {
        if (codes[at] || !QvReportDependsOnNeighbours(characters[at]))
            continue;
        if (drawnWith.empty())
            drawnWith = Placed(characters, direction, codes, size, faces);
        std::u32string without = characters;
        without.erase(at, 1);
        std::vector<bool> codesWithout = codes;
        codesWithout.erase(codesWithout.begin() + static_cast<std::ptrdiff_t>(at));
        if (Placed(without, direction, codesWithout, size, faces) == drawnWith) {
            codes[at] = true;
            drawnWith.clear();
        }
    }
    laid.copiedAsCode = std::move(copied);
    std::vector<Run> runs = ShapedRuns(characters, direction, codes, size, faces);

    // The runs side by side in visual order; each run's clusters, with the characters each shows.
    double left = 0;
    for (const size_t index : VisualOrder(runs)) {
        Run& run = runs[index];
        const bool rightToLeft = run.level % 2 == 1 && !run.code;
        const size_t firstCluster = laid.clusters.size();
        // Glyphs of one cluster stand together; HarfBuzz gives a right-to-left run's clusters from
        // its last character.
        for (size_t at = 0; at < run.glyphs.size(); ++at) {
            if (at == 0 || run.clusters[at] != run.clusters[at - 1]) {
                PdfLaidCluster& cluster = laid.clusters.emplace_back();
                cluster.first = run.clusters[at];
                cluster.firstGlyph = static_cast<uint32_t>(laid.glyphs.size());
                cluster.rightToLeft = rightToLeft;
                cluster.code = run.code;
                cluster.missing = run.missing;
            }
            PdfLaidGlyph glyph = run.glyphs[at];
            glyph.x += left;
            laid.glyphs.push_back(glyph);
            ++laid.clusters.back().glyphCount;
        }
        const size_t clusters = laid.clusters.size() - firstCluster;
        if (clusters == 0) {
            // Nothing drawn (only default-ignorable characters): their text joins a neighbour.
            PdfLaidCluster& cluster = laid.clusters.emplace_back();
            cluster.first = run.first;
            cluster.count = run.end - run.first;
        } else {
            // Each cluster reaches to the next one in reading order; the first takes in anything
            // before it.
            PdfLaidCluster* begin = laid.clusters.data() + firstCluster;
            for (size_t at = 0; at < clusters; ++at) {
                const size_t next = rightToLeft ? at - 1 : at + 1;
                const bool last = rightToLeft ? at == 0 : at + 1 == clusters;
                begin[at].count = (last ? run.end : begin[next].first) - begin[at].first;
            }
            PdfLaidCluster& firstInReading = rightToLeft ? begin[clusters - 1] : begin[0];
            firstInReading.count += firstInReading.first - run.first;
            firstInReading.first = run.first;
        }
        left += run.width;
    }
    laid.width = left;

    const auto byFirst = [](const PdfLaidCluster& a, const PdfLaidCluster& b) { return a.first < b.first; };
    if (!std::is_sorted(laid.clusters.begin(), laid.clusters.end(), byFirst))
        std::sort(laid.clusters.begin(), laid.clusters.end(), byFirst);
    // A cluster without glyphs gives its characters to the one before it (or after it).
    std::vector<PdfLaidCluster> merged;
    merged.reserve(laid.clusters.size());
    uint32_t pending = 0;
    for (PdfLaidCluster& cluster : laid.clusters) {
        if (cluster.glyphCount == 0) {
            if (!merged.empty())
                merged.back().count += cluster.count;
            else
                pending += cluster.count;
            continue;
        }
        cluster.first -= pending;
        cluster.count += pending;
        pending = 0;
        merged.push_back(cluster);
    }
    if (merged.empty() && pending > 0) {
        PdfLaidCluster cluster;
        cluster.count = pending;
        merged.push_back(cluster);
    }
    laid.clusters = std::move(merged);
    return laid;
}
