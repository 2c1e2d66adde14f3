// The PDF report's faces and the texts laid out in them once per distinct text.

#include "jobcenter/archive/reports/PdfFonts.h"

#include "foundation/ShellServices.h"
#include "jobcenter/archive/reports/PdfFaceChooser.h"
#include "jobcenter/archive/reports/PdfFileWriter.h"
#include "jobcenter/archive/reports/PdfFontPrograms.h"
#include "jobcenter/archive/reports/PdfTextShaper.h"
#include "jobcenter/archive/reports/PdfVisibleCodes.h"
#include "jobcenter/archive/reports/ReportTextEscaping.h"

#include <QString>

#include <hb-ot.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

namespace {

// Texts of the report: a sans-serif face with a CJK face and an emoji face behind it, then any
// installed face that has a character these lack. WenQuanYi Micro Hei sets CJK names; Symbola
// draws emoji as outlines the PDF embeds (a colour emoji face may not come out at all).
const std::vector<std::string>& TextFamilies()
{
    static const std::vector<std::string> families = {"DejaVu Sans", "WenQuanYi Micro Hei", "Symbola"};
    return families;
}

// Checksums and paths: monospaced and without ligatures, so that text copied from the PDF is the
// checksum or the path.
const std::vector<std::string>& CodeFamilies()
{
    static const std::vector<std::string> families = {"DejaVu Sans Mono", "WenQuanYi Micro Hei Mono", "Symbola"};
    return families;
}

bool IsCode(PdfTextStyle style)
{
    return style == PdfTextStyle::Code || style == PdfTextStyle::CodeBold;
}

bool IsBold(PdfTextStyle style)
{
    switch (style) {
    case PdfTextStyle::JobID:
    case PdfTextStyle::HeaderLabel:
    case PdfTextStyle::SummaryLabel:
    case PdfTextStyle::SectionTitle:
    case PdfTextStyle::NotesTitle:
    case PdfTextStyle::Label:
    case PdfTextStyle::CodeBold:
        return true;
    default:
        return false;
    }
}

// A path reads left to right name by name whatever it holds, and so does a value from a clip's
// header, which is coded as a name is; a job ID or notes read in the direction of their first letter.
PdfParagraphDirection DirectionOf(PdfTextStyle style)
{
    if (IsCode(style) || style == PdfTextStyle::ClipValue)
        return PdfParagraphDirection::Path;
    return style == PdfTextStyle::JobID || style == PdfTextStyle::Notes || style == PdfTextStyle::Value ||
                   style == PdfTextStyle::HeaderValue
               ? PdfParagraphDirection::FirstStrong
               : PdfParagraphDirection::LeftToRight;
}

// What the log calls the texts of a style that hold a character drawn as a box.
const char* FieldOf(PdfTextStyle style)
{
    switch (style) {
    case PdfTextStyle::JobID:
        return "the job ID";
    case PdfTextStyle::Notes:
        return "the notes";
    case PdfTextStyle::Code:
    case PdfTextStyle::CodeBold:
        return "paths";
    case PdfTextStyle::Value:
    case PdfTextStyle::ClipValue:
    case PdfTextStyle::HeaderValue:
    case PdfTextStyle::SummaryValue:
        return "values";
    default:
        return "labels";
    }
}

// A reader keeps at most this many UTF-16 units of one glyph's text (MuPDF copies out U+FFFD for a
// longer one): a cluster whose last glyph would carry more is written as invisible text over its
// outlines, in pieces of no more.
constexpr size_t kReaderGlyphUnits = 8;
// The width of an invisible character that stands for no glyph of its own, in points.
constexpr double kTinyWidth = 0.01;
// A wrapped text's copy is narrowed to fit its first line. Readers take two equal glyphs less than
// a tenth of the size apart for one glyph drawn twice (fake bold) and drop the second, so a copy
// narrowed to less than this part of its width is set smaller with it: its characters stay as far
// apart, for their size, as at this part.
constexpr double kNarrowestInItsSize = 0.5;

void AppendHex4(std::string& out, uint32_t value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(value >> shift) & 0xF];
}

void AppendUtf16Hex(std::string& out, const std::u32string& text)
{
    for (const char32_t character : text) {
        if (character > 0xFFFF) {
            AppendHex4(out, QChar::highSurrogate(character));
            AppendHex4(out, QChar::lowSurrogate(character));
        } else {
            AppendHex4(out, character);
        }
    }
}

// A character map from the codes pages draw to the characters each shows.
std::string ToUnicodeMap(const std::vector<std::pair<uint32_t, const std::u32string*>>& mapped)
{
    std::string map = "/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
                      "/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000><FFFF>\nendcodespacerange\n";
    for (size_t first = 0; first < mapped.size(); first += 100) {
        const size_t last = std::min(mapped.size(), first + 100);
        map += std::to_string(last - first) + " beginbfchar\n";
        for (size_t at = first; at < last; ++at) {
            map += '<';
            AppendHex4(map, mapped[at].first);
            map += "><";
            AppendUtf16Hex(map, *mapped[at].second);
            map += ">\n";
        }
        map += "endbfchar\n";
    }
    map += "endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n";
    return map;
}

size_t Utf16Length(const std::u32string& text)
{
    size_t length = 0;
    for (const char32_t character : text)
        length += character > 0xFFFF ? 2 : 1;
    return length;
}

// The characters the PDF carries for a text, read as the text reports read a name: each byte that
// is not part of valid UTF-8 as a character of its own, to be drawn and copied out as its code, as
// control characters are.
std::u32string DrawnCharacters(std::string_view utf8)
{
    return QvReportNameCharacters(utf8);
}

// Letters that a reader turning right-to-left runs around by their code points takes for such.
bool IsRightToLeftForReaders(char32_t character)
{
    return (character >= 0x0590 && character <= 0x08FF) || (character >= 0xFB1D && character <= 0xFDFF) ||
           (character >= 0xFE70 && character <= 0xFEFF);
}

} // namespace

struct PdfFonts::Face
{
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
    std::string postScriptName;
    double unitsPerEm = 1000;
    uint32_t glyphCount = 0;
    std::vector<int32_t> advances;        // by glyph, in font units
    std::vector<uint16_t> cids;           // by glyph, for a CID-keyed CFF face; empty: the glyph number
    std::vector<bool> used;               // by glyph
    std::vector<char32_t> firstCharacter; // by glyph: the one character its first instance shows, or 0
    // The texts each glyph shows, one per instance of the face (the first, the second, ...).
    std::unordered_map<uint32_t, std::vector<std::u32string>> texts;
    std::vector<uint32_t> instances; // font resources, by instance
    int ascent = 0, descent = 0, capHeight = 0, bbox[4] = {0, 0, 0, 0};
    bool fixedPitch = false;
    bool truetype = true;
    double spaceAdvance = 0; // thousandths of the size; 0 without a space

    ~Face()
    {
        hb_font_destroy(font);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }

    // The number a page names the glyph by.
    uint32_t code(uint32_t glyph) const { return glyph < cids.size() ? cids[glyph] : glyph; }
    double advance(uint32_t glyph) const { return glyph < advances.size() ? advances[glyph] : 0; }
};

// A font resource of the pages: an instance of a face, or the invisible text's font.
struct PdfFonts::Resource
{
    uint32_t face = 0;
    uint32_t instance = 0;
    bool textLayer = false;
    std::string name;
    uint32_t object = 0;
};

struct PdfFonts::Outline
{
    uint32_t face = 0, glyph = 0;
    std::string name;
    uint32_t object = 0;
};

// The faces of one style, chosen per character.
class PdfFonts::StyleFaces : public PdfFaceSource
{
public:
    StyleFaces(PdfFonts& fonts, PdfTextStyle style)
        : fFonts(fonts), fChooser(IsCode(style) ? CodeFamilies() : TextFamilies(), IsBold(style))
    {
    }

    uint32_t faceFor(char32_t character) override
    {
        if (character < 0x80 && fAscii[character] != kUnknown)
            return fAscii[character];
        const uint32_t face = load(fChooser.faceFor(character));
        if (character < 0x80)
            fAscii[character] = face;
        return face;
    }
    uint32_t faceForAll(const char32_t* characters, size_t count) override
    {
        return load(fChooser.faceForAll(characters, count));
    }
    uint32_t firstFace() override { return load(fChooser.firstFace()); }
    hb_font_t* font(uint32_t face) override { return fFonts.fFaces[face]->font; }
    double unitsPerEm(uint32_t face) override { return fFonts.fFaces[face]->unitsPerEm; }

private:
    static constexpr uint32_t kUnknown = UINT32_MAX - 1;

    uint32_t load(uint32_t chosen)
    {
        if (chosen == PdfFaceChooser::kNoFace)
            return kNoFace;
        if (fLoaded.size() <= chosen)
            fLoaded.resize(chosen + 1, kUnknown);
        if (fLoaded[chosen] == kUnknown) {
            const PdfFaceFile& file = fChooser.file(chosen);
            fLoaded[chosen] = fFonts.loadFace(file.path, file.index);
        }
        return fLoaded[chosen];
    }

    PdfFonts& fFonts;
    PdfFaceChooser fChooser;
    std::vector<uint32_t> fLoaded; // chooser's face -> face of the report
    uint32_t fAscii[0x80] = {};

public:
    void reset() { std::fill(std::begin(fAscii), std::end(fAscii), kUnknown); }
};

// Writes the glyphs of one text in reading order into segments, moving the pen between glyphs with
// numbers in the text array. A move is written as several numbers, each smaller than half the
// face's space, so that readers that take a large number for a space between words find none
// inside a name.
class PdfFonts::Writer
{
public:
    Writer(PdfFonts& fonts, double size, PdfShapedText& out, bool segmentEachGlyph)
        : fFonts(fonts), fSize(size), fOut(out), fSegmentEachGlyph(segmentEachGlyph)
    {
    }

    void glyph(uint32_t font, uint32_t code, double x, double rise, double advance, double scale, bool invisible)
    {
        if (fSegment == nullptr || fSegmentEachGlyph || fSegment->font != font || fSegment->rise != rise ||
            fSegment->scale != scale || fSegment->invisible != invisible) {
            close();
            fSegment = &fOut.segments.emplace_back();
            fSegment->font = font;
            fSegment->rise = rise;
            fSegment->scale = scale;
            fSegment->invisible = invisible;
            fSegment->operation = "[";
            fNumbers = false;
            fOpenString = false;
        }
        const double move = (fPen - x) * 1000 / (fSize * scale / 100);
        if (std::abs(move) >= 0.5) {
            if (fOpenString) {
                fSegment->operation += '>';
                fOpenString = false;
            }
            const double limit = fFonts.pieceLimit(font);
            for (double rest = move; std::abs(rest) >= 0.5;) {
                const double piece = std::clamp(rest, -limit, limit);
                fSegment->operation += ' ';
                PdfFileWriter::AppendNumber(fSegment->operation, piece);
                rest -= piece;
            }
            fNumbers = true;
        }
        if (!fOpenString) {
            fSegment->operation += '<';
            fOpenString = true;
        }
        AppendHex4(fSegment->operation, code);
        fPen = x + advance;
    }

    void close()
    {
        if (fSegment == nullptr)
            return;
        std::string& operation = fSegment->operation;
        if (fOpenString)
            operation += '>';
        if (fNumbers) {
            operation += "] TJ";
        } else {
            // One string: the shorter form.
            operation.erase(0, 1);
            operation += " Tj";
        }
        fSegment = nullptr;
    }

private:
    PdfFonts& fFonts;
    double fSize;
    PdfShapedText& fOut;
    bool fSegmentEachGlyph;
    PdfGlyphSegment* fSegment = nullptr;
    bool fNumbers = false, fOpenString = false;
    double fPen = 0;
};

PdfFonts::PdfFonts(size_t shapedTextsKept)
    : fBuffer(hb_buffer_create(), &hb_buffer_destroy), fShapedTextsKept(shapedTextsKept)
{
}
PdfFonts::~PdfFonts() = default;

double PdfFonts::Size(PdfTextStyle style)
{
    switch (style) {
    case PdfTextStyle::JobID:
        return 20;
    case PdfTextStyle::HeaderLabel:
    case PdfTextStyle::HeaderValue:
        return 7;
    case PdfTextStyle::SummaryLabel:
    case PdfTextStyle::SummaryValue:
        return 15;
    case PdfTextStyle::SectionTitle:
        return 12;
    default:
        return 8;
    }
}

PdfFonts::StyleFaces& PdfFonts::facesOf(PdfTextStyle style)
{
    const size_t index = static_cast<size_t>(style);
    if (fStyleFaces.size() <= index)
        fStyleFaces.resize(index + 1);
    std::unique_ptr<StyleFaces>& faces = fStyleFaces[index];
    if (!faces) {
        faces = std::make_unique<StyleFaces>(*this, style);
        faces->reset();
    }
    return *faces;
}

uint32_t PdfFonts::loadFace(const std::string& path, int index)
{
    const std::string key = path + "#" + std::to_string(index);
    if (const auto found = fFaceByFile.find(key); found != fFaceByFile.end())
        return found->second;

    auto face = std::make_unique<Face>();
    face->blob = hb_blob_create_from_file(path.c_str());
    face->face = hb_face_create(face->blob, static_cast<unsigned>(index));
    face->font = hb_font_create(face->face);
    face->glyphCount = hb_face_get_glyph_count(face->face);
    const QByteArray head = QvFontTable(face->face, "head");
    const QByteArray hhea = QvFontTable(face->face, "hhea");
    const QByteArray os2 = QvFontTable(face->face, "OS/2");
    const QByteArray post = QvFontTable(face->face, "post");
    const QByteArray cff = QvFontTable(face->face, "CFF ");
    face->truetype = cff.isEmpty();
    // A face without outlines of either kind (a bitmap face) cannot be embedded.
    if (face->glyphCount == 0 || head.isEmpty() || (face->truetype && QvFontTable(face->face, "glyf").isEmpty())) {
        QvLog("The PDF report cannot use the face %s", path.c_str());
        fFaceByFile.emplace(key, PdfFaceSource::kNoFace);
        return PdfFaceSource::kNoFace;
    }
    face->unitsPerEm = std::max<unsigned>(hb_face_get_upem(face->face), 16);
    hb_font_set_scale(face->font, static_cast<int>(face->unitsPerEm), static_cast<int>(face->unitsPerEm));
    for (int corner = 0; corner < 4; ++corner)
        face->bbox[corner] =
            static_cast<int>(std::lround(QvFontTableS16(head, 36 + 2 * corner) * 1000 / face->unitsPerEm));
    face->ascent = static_cast<int>(std::lround(QvFontTableS16(hhea, 4) * 1000 / face->unitsPerEm));
    face->descent = static_cast<int>(std::lround(QvFontTableS16(hhea, 6) * 1000 / face->unitsPerEm));
    face->capHeight = QvFontTableU16(os2, 0) >= 2
                          ? static_cast<int>(std::lround(QvFontTableS16(os2, 88) * 1000 / face->unitsPerEm))
                          : face->ascent;
    face->fixedPitch = QvFontTableU32(post, 12) != 0;
    face->advances.resize(face->glyphCount);
    std::vector<hb_codepoint_t> glyphs(face->glyphCount);
    for (uint32_t glyph = 0; glyph < face->glyphCount; ++glyph)
        glyphs[glyph] = glyph;
    hb_font_get_glyph_h_advances(face->font, face->glyphCount, glyphs.data(), sizeof(hb_codepoint_t),
                                 face->advances.data(), sizeof(int32_t));
    face->used.assign(face->glyphCount, false);
    face->firstCharacter.assign(face->glyphCount, 0);
    face->cids = QvPdfCffCidsByGlyph(cff, face->glyphCount);
    hb_codepoint_t space = 0;
    if (hb_font_get_nominal_glyph(face->font, U' ', &space))
        face->spaceAdvance = face->advance(space) * 1000 / face->unitsPerEm;

    char name[128] = {};
    unsigned length = sizeof(name);
    hb_ot_name_get_utf8(face->face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &length, name);
    std::string postScript = name;
    postScript.erase(
        std::remove_if(postScript.begin(), postScript.end(),
                       [](char c) { return c <= ' ' || c >= 127 || std::strchr("()<>[]{}/%#", c) != nullptr; }),
        postScript.end());
    face->postScriptName = postScript.empty() ? "Font" + std::to_string(fFaces.size() + 1) : postScript;

    const uint32_t number = static_cast<uint32_t>(fFaces.size());
    fFaces.push_back(std::move(face));
    fFaceByFile.emplace(key, number);
    return number;
}

uint32_t PdfFonts::fontFor(uint32_t faceNumber, uint32_t glyph, const std::u32string& text)
{
    Face& face = *fFaces[faceNumber];
    // Most glyphs only ever show the one character they were first drawn for.
    if (text.size() == 1 && face.firstCharacter[glyph] == text[0])
        return face.instances[0];
    face.used[glyph] = true;
    if (text.size() == 1 && face.texts.find(glyph) == face.texts.end())
        face.firstCharacter[glyph] = text[0];
    std::vector<std::u32string>& texts = face.texts[glyph];
    size_t instance = std::find(texts.begin(), texts.end(), text) - texts.begin();
    if (instance == texts.size())
        texts.push_back(text);
    while (face.instances.size() <= instance) {
        Resource resource;
        resource.face = faceNumber;
        resource.instance = static_cast<uint32_t>(face.instances.size());
        resource.name = "F" + std::to_string(faceNumber + 1) +
                        (resource.instance == 0 ? std::string() : "v" + std::to_string(resource.instance));
        face.instances.push_back(static_cast<uint32_t>(fResources.size()));
        fResources.push_back(std::move(resource));
    }
    return face.instances[instance];
}

uint32_t PdfFonts::textLayerCode(const std::u32string& text)
{
    if (fTextLayer == UINT32_MAX) {
        Resource resource;
        resource.textLayer = true;
        resource.name = "T1";
        // Its glyph is the letter M of the first face of TrueType kind that has it; without such a
        // face, the empty glyph of a program of its own.
        resource.face = PdfFaceSource::kNoFace;
        resource.instance = 1;
        for (uint32_t face = 0; face < fFaces.size(); ++face) {
            hb_codepoint_t glyph = 0;
            if (fFaces[face]->truetype && hb_font_get_nominal_glyph(fFaces[face]->font, U'M', &glyph) &&
                fFaces[face]->advance(glyph) > 0) {
                resource.face = face;
                resource.instance = glyph;
                break;
            }
        }
        fTextLayer = static_cast<uint32_t>(fResources.size());
        fResources.push_back(std::move(resource));
        fTextLayerTexts.emplace_back(); // code 0 shows nothing
    }
    if (const auto found = fTextLayerCodes.find(text); found != fTextLayerCodes.end())
        return found->second;
    if (fTextLayerTexts.size() > 0xFFFF)
        return 0;
    const uint32_t code = static_cast<uint32_t>(fTextLayerTexts.size());
    fTextLayerTexts.push_back(text);
    fTextLayerCodes.emplace(text, code);
    return code;
}

uint32_t PdfFonts::outlineFor(uint32_t face, uint32_t glyph)
{
    const uint64_t key = (uint64_t(face) << 32) | glyph;
    if (const auto found = fOutlineByGlyph.find(key); found != fOutlineByGlyph.end())
        return found->second;
    const uint32_t index = static_cast<uint32_t>(fOutlines.size());
    fOutlines.push_back({face, glyph, "G" + std::to_string(index + 1), 0});
    fOutlineByGlyph.emplace(key, index);
    return index;
}

double PdfFonts::pieceLimit(uint32_t font) const
{
    // A reader takes a number of at least half the space's width (half of 500 where the font maps
    // no space) for a word space.
    const Resource& resource = fResources[font];
    double half = 250;
    if (!resource.textLayer && fFaces[resource.face]->spaceAdvance > 0)
        half = std::min(half, fFaces[resource.face]->spaceAdvance / 2);
    return std::max(10.0, std::floor(half * 0.9));
}

std::shared_ptr<const PdfShapedText> PdfFonts::shape(PdfTextStyle style, std::string_view utf8)
{
    const size_t index = static_cast<size_t>(style);
    if (fShaped.size() <= index)
        fShaped.resize(index + 1);
    auto& texts = fShaped[index];
    if (const auto found = texts.find(utf8); found != texts.end())
        return found->second;
    ++fShapedCount;
    return texts.emplace(std::string(utf8), std::make_shared<const PdfShapedText>(shapeText(style, utf8)))
        .first->second;
}

void PdfFonts::startPage()
{
    if (fShapedCount < fShapedTextsKept)
        return;
    fShaped.clear();
    fShapedCount = 0;
}

double PdfFonts::width(PdfTextStyle style, std::string_view utf8)
{
    const std::u32string characters = DrawnCharacters(utf8);
    return QvPdfLayOutText(characters, DirectionOf(style), Size(style), facesOf(style)).width;
}

double PdfFonts::spaceWidth(PdfTextStyle style)
{
    const uint32_t face = facesOf(style).faceFor(U' ');
    hb_codepoint_t glyph = 0;
    if (face == PdfFaceSource::kNoFace || !hb_font_get_nominal_glyph(fFaces[face]->font, U' ', &glyph))
        return 0;
    return fFaces[face]->advance(glyph) * Size(style) / fFaces[face]->unitsPerEm;
}

PdfShapedText PdfFonts::shapeText(PdfTextStyle style, std::string_view utf8)
{
    PdfShapedText shaped;
    const std::u32string characters = DrawnCharacters(utf8);
    if (characters.empty())
        return shaped;
    StyleFaces& faces = facesOf(style);
    const double size = Size(style);
    if (const uint32_t simple = QvPdfShapeSimpleText(characters, faces, fBuffer.get());
        simple != PdfFaceSource::kNoFace) {
        // One glyph for each character, in order.
        Face& face = *fFaces[simple];
        const double scale = size / face.unitsPerEm;
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(fBuffer.get(), &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(fBuffer.get(), &count);
        Writer writer(*this, size, shaped, false);
        std::u32string character(1, U' ');
        for (unsigned at = 0; at < count; ++at) {
            character[0] = characters[at];
            const uint32_t glyph = infos[at].codepoint;
            if (glyph == 0)
                return shapeLaidOut(style, characters);
            writer.glyph(fontFor(simple, glyph, character), face.code(glyph), shaped.width, 0,
                         face.advance(glyph) * scale, 100, false);
            shaped.width += positions[at].x_advance * scale;
        }
        writer.close();
        return shaped;
    }
    return shapeLaidOut(style, characters);
}

PdfShapedText PdfFonts::shapeLaidOut(PdfTextStyle style, const std::u32string& characters)
{
    PdfShapedText shaped;
    StyleFaces& faces = facesOf(style);
    const double size = Size(style);
    const PdfLaidText laid = QvPdfLayOutText(characters, DirectionOf(style), size, faces);
    shaped.width = laid.width;
    shaped.fontBeforeEachSegment =
        std::any_of(characters.begin(), characters.end(), [](char32_t c) { return IsRightToLeftForReaders(c); });
    Writer writer(*this, size, shaped, shaped.fontBeforeEachSegment);

    for (const PdfLaidCluster& cluster : laid.clusters) {
        const PdfLaidGlyph* glyphs = laid.glyphs.data() + cluster.firstGlyph;
        const std::u32string text = characters.substr(cluster.first, cluster.count);
        const bool box =
            std::any_of(glyphs, glyphs + cluster.glyphCount, [](const PdfLaidGlyph& g) { return g.glyph == 0; });
        noteBoxes(faces, laid, cluster, characters, style);
        // The glyphs a reader meets in turn, and which of them carry text: those that stand on
        // the baseline and move the pen. A mark set above, below or back over its letter (a vowel
        // sign, a stacked consonant) is drawn as an outline, as a reader would take the gap after
        // it for a space or its raised place for another line.
        const size_t count = cluster.glyphCount;
        std::vector<const PdfLaidGlyph*> inOrder(count);
        for (size_t at = 0; at < count; ++at)
            inOrder[at] = &glyphs[cluster.rightToLeft ? count - 1 - at : at];
        const auto carries = [](const PdfLaidGlyph* glyph) { return glyph->advance > 0 && glyph->y == 0; };
        const size_t carriers = static_cast<size_t>(std::count_if(inOrder.begin(), inOrder.end(), carries));
        const bool withText = !cluster.code && !cluster.missing && !box && carriers > 0 && carriers <= text.size() &&
                              Utf16Length(text) - (carriers - 1) <= kReaderGlyphUnits;
        if (withText) {
            // Each carrying glyph, in the order a reader meets them, carries the next character,
            // the last one the rest; characters beyond the Basic Multilingual Plane go one to a
            // glyph (a reader mends the surrogate pair of a glyph's only character, not those of
            // several), the ones left over as invisible text at the end of the last glyph.
            size_t next = 0, carried = 0;
            for (const PdfLaidGlyph* glyph : inOrder) {
                const Face& face = *fFaces[glyph->face];
                if (!carries(glyph)) {
                    shaped.outlines.push_back(
                        {outlineFor(glyph->face, glyph->glyph), glyph->x, glyph->y, size / face.unitsPerEm});
                    continue;
                }
                const bool last = ++carried == carriers;
                std::u32string piece = last ? text.substr(next) : text.substr(next, 1);
                const bool beyondPlane = std::any_of(piece.begin(), piece.end(), [](char32_t c) { return c > 0xFFFF; });
                if (piece.size() > 1 && beyondPlane)
                    piece.resize(1);
                const double advance = face.advance(glyph->glyph) * size / face.unitsPerEm;
                writer.glyph(fontFor(glyph->face, glyph->glyph, piece), face.code(glyph->glyph), glyph->x, 0, advance,
                             100, false);
                next += piece.size();
                if (!last)
                    continue;
                const double end = cluster.rightToLeft ? glyph->x : glyph->x + advance;
                for (size_t rest = next; rest < text.size(); ++rest)
                    writeInvisible(writer, text.substr(rest, 1), cluster.rightToLeft ? end - kTinyWidth : end,
                                   kTinyWidth, size);
            }
            continue;
        }

        // The glyphs as outlines, and the characters as invisible text across them.
        double left = cluster.glyphCount == 0 ? 0 : glyphs[0].x;
        double right = left;
        for (const PdfLaidGlyph& glyph : std::span(glyphs, cluster.glyphCount)) {
            const Face& face = *fFaces[glyph.face];
            shaped.outlines.push_back({outlineFor(glyph.face, glyph.glyph), glyph.x, glyph.y, size / face.unitsPerEm});
            left = std::min(left, glyph.x);
            right = std::max(right, glyph.x + std::max(glyph.advance, 0.0));
        }
        const bool coded =
            std::any_of(laid.copiedAsCode.begin() + cluster.first,
                        laid.copiedAsCode.begin() + cluster.first + cluster.count, [](bool asCode) { return asCode; });
        if (!coded && Utf16Length(text) > kReaderGlyphUnits)
            writePieces(writer, text, left, right, cluster.rightToLeft, size);
        else
            writeAcross(writer, characters, laid.copiedAsCode, cluster.first, cluster.count, left, right,
                        cluster.rightToLeft, size);
    }
    writer.close();
    return shaped;
}

void PdfFonts::writePieces(Writer& writer, const std::u32string& text, double left, double right, bool rightToLeft,
                           double size)
{
    // A character beyond the Basic Multilingual Plane goes alone (a reader mends the surrogate pair
    // of a glyph's only character). pdftotext drops a piece that repeats one less than a tenth of
    // the size away, as it drops fake bold: pieces of one mark repeated take one character less
    // each, from the most a reader keeps down to one and again, so that equal ones stand far apart.
    std::vector<std::u32string> pieces;
    size_t most = kReaderGlyphUnits;
    for (size_t at = 0; at < text.size();) {
        std::u32string& piece = pieces.emplace_back(1, text[at]);
        while (text[at] <= 0xFFFF && at + piece.size() < text.size() && text[at + piece.size()] <= 0xFFFF &&
               piece.size() < most)
            piece += text[at + piece.size()];
        at += piece.size();
        most = most > 1 ? most - 1 : kReaderGlyphUnits;
    }
    const double each = std::max(right - left, kTinyWidth) / double(pieces.size());
    for (size_t at = 0; at < pieces.size(); ++at)
        writeInvisible(writer, pieces[at], rightToLeft ? right - each * double(at + 1) : left + each * double(at), each,
                       size);
}

std::shared_ptr<const PdfShapedText> PdfFonts::drawing(PdfTextStyle style, std::string_view utf8)
{
    auto shaped = std::make_shared<PdfShapedText>();
    const std::u32string characters = DrawnCharacters(utf8);
    StyleFaces& faces = facesOf(style);
    const double size = Size(style);
    const PdfLaidText laid = QvPdfLayOutText(characters, DirectionOf(style), size, faces);
    shaped->width = laid.width;
    for (const PdfLaidCluster& cluster : laid.clusters)
        noteBoxes(faces, laid, cluster, characters, style);
    for (const PdfLaidGlyph& glyph : laid.glyphs)
        shaped->outlines.push_back(
            {outlineFor(glyph.face, glyph.glyph), glyph.x, glyph.y, size / fFaces[glyph.face]->unitsPerEm});
    return shaped;
}

std::shared_ptr<const PdfShapedText> PdfFonts::textLayer(const std::vector<StyledText>& texts, double width)
{
    auto shaped = std::make_shared<PdfShapedText>();
    if (texts.empty())
        return shaped;
    // The texts as one line would hold them, narrowed to the width: each character stands where its
    // glyphs would, so that readers meet them in the order the page shows.
    struct Laid
    {
        std::u32string characters;
        PdfLaidText laid;
        double left = 0; // from the first text's start, points
    };
    std::vector<Laid> parts(texts.size());
    double whole = 0;
    for (size_t index = 0; index < texts.size(); ++index) {
        if (index > 0)
            whole += spaceWidth(texts[index - 1].style);
        Laid& part = parts[index];
        part.characters = DrawnCharacters(texts[index].utf8);
        part.laid = QvPdfLayOutText(part.characters, DirectionOf(texts[index].style), Size(texts[index].style),
                                    facesOf(texts[index].style));
        part.left = whole;
        whole += part.laid.width;
    }
    const double size = Size(texts.back().style);
    const double scale = whole > 0 ? std::min(1.0, width / whole) : 1;
    shaped->width = whole * scale;
    // In thousandths of a point, as the page writes it, so that the glyphs end where they are placed.
    shaped->size = std::max(0.001, std::floor(size * std::min(1.0, scale / kNarrowestInItsSize) * 1000) / 1000);
    shaped->fontBeforeEachSegment = std::any_of(parts.begin(), parts.end(), [](const Laid& part) {
        return std::any_of(part.characters.begin(), part.characters.end(),
                           [](char32_t c) { return IsRightToLeftForReaders(c); });
    });
    Writer writer(*this, shaped->size, *shaped, shaped->fontBeforeEachSegment);
    for (size_t index = 0; index < parts.size(); ++index) {
        const Laid& part = parts[index];
        if (index > 0) {
            const double space = spaceWidth(texts[index - 1].style);
            writeInvisible(writer, U" ", (part.left - space) * scale, std::max(space * scale, kTinyWidth),
                           shaped->size);
        }
        for (const PdfLaidCluster& cluster : part.laid.clusters) {
            double left = cluster.glyphCount == 0 ? 0 : part.laid.glyphs[cluster.firstGlyph].x;
            double right = left;
            for (const PdfLaidGlyph& glyph :
                 std::span(part.laid.glyphs.data() + cluster.firstGlyph, cluster.glyphCount)) {
                left = std::min(left, glyph.x);
                right = std::max(right, glyph.x + std::max(glyph.advance, 0.0));
            }
            writeAcross(writer, part.characters, part.laid.copiedAsCode, cluster.first, cluster.count,
                        (part.left + left) * scale, (part.left + right) * scale, cluster.rightToLeft, shaped->size);
        }
    }
    writer.close();
    return shaped;
}

void PdfFonts::writeAcross(Writer& writer, const std::u32string& characters, const std::vector<bool>& asCode,
                           size_t first, size_t count, double left, double right, bool rightToLeft, double size)
{
    // A control character, a byte that is not UTF-8 and the like are carried as their code, as the
    // TXT report writes them, so that no reader turns them into a space, a line break, nothing or
    // another name. Each character of a code is a glyph of its own: a reader keeps only so many
    // characters of one glyph (MuPDF eight UTF-16 units, fewer than "⟨U+1FFFE⟩" needs).
    const double each = std::max(right - left, kTinyWidth) / double(count);
    for (size_t at = 0; at < count; ++at) {
        const char32_t character = characters[first + at];
        const double x = rightToLeft ? right - each * double(at + 1) : left + each * double(at);
        if (first + at >= asCode.size() || !asCode[first + at]) {
            writeInvisible(writer, std::u32string(1, character), x, each, size);
            continue;
        }
        const std::u32string code = QvPdfVisibleCode(character);
        const double part = each / double(code.size());
        for (size_t in = 0; in < code.size(); ++in)
            writeInvisible(writer, code.substr(in, 1), x + part * double(in), part, size);
    }
}

void PdfFonts::noteBoxes(StyleFaces& faces, const PdfLaidText& laid, const PdfLaidCluster& cluster,
                         const std::u32string& characters, PdfTextStyle style)
{
    const PdfLaidGlyph* glyphs = laid.glyphs.data() + cluster.firstGlyph;
    if (!cluster.missing &&
        std::none_of(glyphs, glyphs + cluster.glyphCount, [](const PdfLaidGlyph& g) { return g.glyph == 0; }))
        return;
    // A code's box is one of its own characters: its angle brackets, where no face has them.
    for (const char32_t character : characters.substr(cluster.first, cluster.count))
        for (const char32_t drawn : cluster.code ? QvPdfVisibleCode(character) : std::u32string(1, character))
            if (faces.faceFor(drawn) == PdfFaceSource::kNoFace)
                fUncovered[drawn] |= 1u << static_cast<unsigned>(style);
}

double PdfFonts::textLayerAdvance() const
{
    const Resource& resource = fResources[fTextLayer];
    if (resource.face == PdfFaceSource::kNoFace)
        return 1000;
    const Face& face = *fFaces[resource.face];
    return std::max(1.0, std::round(face.advance(resource.instance) * 1000 / face.unitsPerEm));
}

void PdfFonts::writeInvisible(Writer& writer, const std::u32string& text, double x, double width, double size)
{
    const uint32_t code = textLayerCode(text);
    // The glyph's own advance, which some readers measure the character's box by, stretched to
    // the width it stands for.
    const double em = textLayerAdvance() / 1000;
    writer.glyph(fTextLayer, code, x, 0, width, 100 * width / (size * em), true);
}

const std::string& PdfFonts::resourceName(uint32_t font) const
{
    return fResources[font].name;
}

uint32_t PdfFonts::fontObject(uint32_t font, PdfFileWriter& file)
{
    Resource& resource = fResources[font];
    if (resource.object == 0)
        resource.object = file.reserveObject();
    return resource.object;
}

const std::string& PdfFonts::outlineName(uint32_t outline) const
{
    return fOutlines[outline].name;
}

uint32_t PdfFonts::outlineObject(uint32_t outline, PdfFileWriter& file)
{
    Outline& entry = fOutlines[outline];
    if (entry.object != 0)
        return entry.object;
    entry.object = file.reserveObject();
    int box[4] = {0, 0, 0, 0};
    const std::string path = QvPdfGlyphOutline(fFaces[entry.face]->font, entry.glyph, box);
    file.writeStream(entry.object,
                     "/Type/XObject/Subtype/Form/BBox[" + std::to_string(box[0]) + " " + std::to_string(box[1]) + " " +
                         std::to_string(box[2]) + " " + std::to_string(box[3]) + "]",
                     path, true);
    return entry.object;
}

QvError PdfFonts::writeFonts(PdfFileWriter& file)
{
    if (!fUncovered.empty()) {
        // Each character with the texts that hold it: "U+1FAE8 (the job ID, the notes)".
        std::string list;
        for (const auto& [character, styles] : fUncovered) {
            char code[16];
            std::snprintf(code, sizeof(code), "U+%04X", static_cast<unsigned>(character));
            std::vector<const char*> fields;
            for (unsigned style = 0; style <= static_cast<unsigned>(PdfTextStyle::PageNumber); ++style)
                if ((styles >> style) & 1u) {
                    const char* field = FieldOf(static_cast<PdfTextStyle>(style));
                    if (std::find(fields.begin(), fields.end(), field) == fields.end())
                        fields.push_back(field);
                }
            list += (list.empty() ? "" : ", ") + std::string(code) + " (";
            for (size_t at = 0; at < fields.size(); ++at)
                list += (at == 0 ? "" : ", ") + std::string(fields[at]);
            list += ")";
        }
        QvLog("The PDF report draws %zu characters as boxes, as no installed face has them: %s", fUncovered.size(),
              list.c_str());
    }

    for (size_t index = 0; index < fFaces.size(); ++index) {
        Face& face = *fFaces[index];
        const bool written = std::any_of(face.instances.begin(), face.instances.end(),
                                         [&](uint32_t font) { return fResources[font].object != 0; });
        if (!written)
            continue;

        std::string program;
        if (!QvPdfFontSubset(face.face, face.used, &program)) {
            QvLog("The PDF report cannot embed the face %s", face.postScriptName.c_str());
            return kQvPdfRenderingFailed;
        }
        // A subset's name begins with six capitals of its own.
        std::string tag;
        for (size_t rest = index; tag.size() < 6; rest /= 26)
            tag += static_cast<char>('A' + rest % 26);
        const std::string name = "/" + tag + "+" + face.postScriptName;

        const uint32_t programObject = file.reserveObject();
        file.writeStream(programObject, face.truetype ? "" : "/Subtype/OpenType", program, true);
        const uint32_t descriptor = file.reserveObject();
        file.writeObject(descriptor, "<</Type/FontDescriptor/FontName" + name + "/Flags " +
                                         std::to_string(face.fixedPitch ? 5 : 4) + "/FontBBox[" +
                                         std::to_string(face.bbox[0]) + " " + std::to_string(face.bbox[1]) + " " +
                                         std::to_string(face.bbox[2]) + " " + std::to_string(face.bbox[3]) +
                                         "]/ItalicAngle 0/Ascent " + std::to_string(face.ascent) + "/Descent " +
                                         std::to_string(face.descent) + "/CapHeight " + std::to_string(face.capHeight) +
                                         "/StemV 80/" + (face.truetype ? "FontFile2 " : "FontFile3 ") +
                                         std::to_string(programObject) + " 0 R>>");

        // The glyphs drawn, by the number pages name them with.
        std::vector<std::pair<uint32_t, uint32_t>> drawn; // code, glyph
        for (uint32_t glyph = 0; glyph < face.used.size(); ++glyph)
            if (face.used[glyph])
                drawn.emplace_back(face.code(glyph), glyph);
        std::sort(drawn.begin(), drawn.end());
        // Widths of the glyphs drawn, in runs of consecutive numbers.
        std::string widths = "[";
        for (size_t at = 0; at < drawn.size();) {
            widths += std::to_string(drawn[at].first) + "[";
            for (uint32_t next = drawn[at].first; at < drawn.size() && drawn[at].first == next; ++at, ++next) {
                PdfFileWriter::AppendNumber(widths, face.advance(drawn[at].second) * 1000 / face.unitsPerEm);
                widths += ' ';
            }
            widths += "]";
        }
        widths += "]";

        for (const uint32_t font : face.instances) {
            const Resource& resource = fResources[font];
            if (resource.object == 0)
                continue;
            const uint32_t cidFont = file.reserveObject();
            file.writeObject(cidFont, std::string("<</Type/Font/Subtype/") +
                                          (face.truetype ? "CIDFontType2" : "CIDFontType0") + "/BaseFont" + name +
                                          "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>"
                                          "/FontDescriptor " +
                                          std::to_string(descriptor) + " 0 R/W" + widths +
                                          (face.truetype ? "/CIDToGIDMap/Identity>>" : ">>"));
            std::vector<std::pair<uint32_t, const std::u32string*>> mapped;
            for (const auto& [code, glyph] : drawn)
                if (const auto texts = face.texts.find(glyph);
                    texts != face.texts.end() && resource.instance < texts->second.size())
                    mapped.emplace_back(code, &texts->second[resource.instance]);
            const uint32_t toUnicode = file.reserveObject();
            file.writeStream(toUnicode, "", ToUnicodeMap(mapped), true);
            file.writeObject(resource.object, "<</Type/Font/Subtype/Type0/BaseFont" + name +
                                                  "/Encoding/Identity-H/DescendantFonts[" + std::to_string(cidFont) +
                                                  " 0 R]/ToUnicode " + std::to_string(toUnicode) + " 0 R>>");
        }
    }
    return writeTextLayer(file);
}

QvError PdfFonts::writeTextLayer(PdfFileWriter& file)
{
    if (fTextLayer == UINT32_MAX || fResources[fTextLayer].object == 0)
        return file.error();
    // Its glyphs are never seen: every code draws one glyph of one face (a subset of that glyph
    // alone), as wide as that glyph.
    const Resource& resource = fResources[fTextLayer];
    const uint32_t glyph = resource.instance;
    std::string program, name = "/ZZZZZZ+TextLayer", box = "0 0 1000 800", ascent = "800", descent = "-200",
                         capHeight = "800";
    if (resource.face == PdfFaceSource::kNoFace) {
        program = QvPdfInvisibleFontProgram();
    } else {
        const Face& face = *fFaces[resource.face];
        std::vector<bool> used(face.glyphCount, false);
        used[glyph] = true;
        if (!QvPdfFontSubset(face.face, used, &program)) {
            QvLog("The PDF report cannot embed the face %s", face.postScriptName.c_str());
            return kQvPdfRenderingFailed;
        }
        name = "/ZZZZZZ+" + face.postScriptName;
        box = std::to_string(face.bbox[0]) + " " + std::to_string(face.bbox[1]) + " " + std::to_string(face.bbox[2]) +
              " " + std::to_string(face.bbox[3]);
        ascent = std::to_string(face.ascent);
        descent = std::to_string(face.descent);
        capHeight = std::to_string(face.capHeight);
    }
    const uint32_t programObject = file.reserveObject();
    file.writeStream(programObject, "", program, true);
    const uint32_t descriptor = file.reserveObject();
    file.writeObject(descriptor, "<</Type/FontDescriptor/FontName" + name + "/Flags 4/FontBBox[" + box +
                                     "]/ItalicAngle 0/Ascent " + ascent + "/Descent " + descent + "/CapHeight " +
                                     capHeight + "/StemV 80/FontFile2 " + std::to_string(programObject) + " 0 R>>");
    const uint32_t glyphMap = file.reserveObject();
    std::string glyphs;
    glyphs.reserve(2 * fTextLayerTexts.size());
    for (size_t code = 0; code < fTextLayerTexts.size(); ++code) {
        glyphs += static_cast<char>(glyph >> 8);
        glyphs += static_cast<char>(glyph & 0xFF);
    }
    file.writeStream(glyphMap, "", glyphs, true);
    const uint32_t cidFont = file.reserveObject();
    file.writeObject(cidFont, "<</Type/Font/Subtype/CIDFontType2/BaseFont" + name +
                                  "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor " +
                                  std::to_string(descriptor) + " 0 R/DW " +
                                  std::to_string(std::lround(textLayerAdvance())) + "/CIDToGIDMap " +
                                  std::to_string(glyphMap) + " 0 R>>");
    std::vector<std::pair<uint32_t, const std::u32string*>> mapped;
    for (size_t code = 1; code < fTextLayerTexts.size(); ++code)
        mapped.emplace_back(static_cast<uint32_t>(code), &fTextLayerTexts[code]);
    const uint32_t toUnicode = file.reserveObject();
    file.writeStream(toUnicode, "", ToUnicodeMap(mapped), true);
    file.writeObject(fResources[fTextLayer].object,
                     "<</Type/Font/Subtype/Type0/BaseFont" + name + "/Encoding/Identity-H/DescendantFonts[" +
                         std::to_string(cidFont) + " 0 R]/ToUnicode " + std::to_string(toUnicode) + " 0 R>>");
    return file.error();
}
