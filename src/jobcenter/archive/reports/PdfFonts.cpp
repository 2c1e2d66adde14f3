#include "jobcenter/archive/reports/PdfFonts.h"

#include "foundation/ShellServices.h"
#include "jobcenter/archive/reports/PdfFileWriter.h"
#include "jobcenter/archive/reports/PdfFontPrograms.h"

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Texts of the report: a sans-serif face with the system's CJK face and an emoji face behind it.
// WenQuanYi Micro Hei sets CJK names: the text of a glyph in the PDF is the first character the
// job's texts show it for, and a CJK face that shares one glyph between an ideograph and its
// Kangxi radical (U+2F00 onwards) would still draw both alike. Symbola draws emoji as outlines
// the PDF embeds; a colour emoji face may not come out at all.
const QStringList& TextFamilies()
{
    static const QStringList families = {QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei"),
                                         QStringLiteral("Symbola")};
    return families;
}

// Checksums and paths: monospaced and without ligatures, so that text copied from the PDF is the
// checksum or the path.
const QStringList& CodeFamilies()
{
    static const QStringList families = {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("WenQuanYi Micro Hei Mono"),
                                         QStringLiteral("Symbola")};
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

constexpr uint32_t kNoFace = UINT32_MAX;

bool IsEmbeddable(const QRawFont& font)
{
    return font.isValid() && !font.fontTable("head").isEmpty() && !font.fontTable("maxp").isEmpty();
}

// Shaped texts kept before the cache starts again.
constexpr size_t kShapedTextsKept = 50000;

void AppendHex4(std::string& out, uint32_t value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(value >> shift) & 0xF];
}

// The UTF-16 text the style draws: line breaks and tabs as spaces, other control characters as
// U+FFFD.
QString DrawnText(std::string_view utf8)
{
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    for (QChar& unit : text) {
        const char16_t code = unit.unicode();
        if (code == u'\t' || code == u'\n' || code == u'\r')
            unit = QChar(u' ');
        else if (code < 0x20 || code == 0x7F)
            unit = QChar(QChar::ReplacementCharacter);
    }
    return text;
}

// Characters below U+0300 (Latin, its supplements and extensions, IPA) are drawn one glyph each,
// in order, without shaping.
bool NeedsNoShaping(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar unit) { return unit.unicode() < 0x300; });
}

} // namespace

struct PdfFonts::Face
{
    QRawFont font;
    std::string postScriptName;
    std::string resource;
    uint32_t object = 0;
    double unitsPerEm = 1000;
    uint32_t glyphCount = 0;
    std::vector<uint16_t> advances; // by glyph, in font units
    std::vector<uint16_t> cids;     // by glyph, for a CID-keyed CFF face; empty: the glyph number
    std::vector<char32_t> unicodes; // by glyph; 0 while the job's texts show none with it
    std::vector<bool> used;         // by glyph
    int ascent = 0, descent = 0, capHeight = 0, bbox[4] = {0, 0, 0, 0};
    bool fixedPitch = false;

    // The number a page names the glyph by.
    uint32_t code(uint32_t glyph) const { return glyph < cids.size() ? cids[glyph] : glyph; }

    double advance(uint32_t glyph) const
    {
        if (advances.empty())
            return 0;
        return advances[std::min<size_t>(glyph, advances.size() - 1)];
    }

    void use(uint32_t glyph, char32_t character)
    {
        if (glyph >= used.size())
            return;
        used[glyph] = true;
        if (character != 0 && unicodes[glyph] == 0)
            unicodes[glyph] = character;
    }
};

struct PdfFonts::StyleFaces
{
    QFont font;
    QRawFont primary;
    uint32_t primaryFace = 0;
};

PdfFonts::PdfFonts() = default;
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
        faces = std::make_unique<StyleFaces>();
        QFont& font = faces->font;
        font.setFamilies(IsCode(style) ? CodeFamilies() : TextFamilies());
        font.setPixelSize(static_cast<int>(Size(style)));
        font.setBold(IsBold(style));
        // No ligatures and no kerning: the PDF's text of "ff" stays two letters, and a text's
        // width is the sum of its glyphs' advances, whichever way it was shaped.
        font.setStyleStrategy(QFont::PreferNoShaping);
        font.setKerning(false);
        font.setHintingPreference(QFont::PreferNoHinting);
        faces->primary = QRawFont::fromFont(font);
        faces->primaryFace = IsEmbeddable(faces->primary) ? faceFor(faces->primary) : kNoFace;
    }
    return *faces;
}

uint32_t PdfFonts::faceFor(const QRawFont& font)
{
    const QString styleName = font.styleName();
    std::string key = font.familyName().toStdString() + "|" + styleName.toStdString() + "|" +
                      std::to_string(font.weight()) + "|" + std::to_string(int(font.style()));
    if (const auto found = fFaceByKey.find(key); found != fFaceByKey.end())
        return found->second;

    auto face = std::make_unique<Face>();
    face->font = font;
    const QByteArray head = font.fontTable("head");
    const QByteArray hhea = font.fontTable("hhea");
    const QByteArray maxp = font.fontTable("maxp");
    const QByteArray hmtx = font.fontTable("hmtx");
    const QByteArray os2 = font.fontTable("OS/2");
    const QByteArray post = font.fontTable("post");
    face->unitsPerEm = std::max<uint16_t>(QvFontTableU16(head, 18), 16);
    for (int corner = 0; corner < 4; ++corner)
        face->bbox[corner] =
            static_cast<int>(std::lround(QvFontTableS16(head, 36 + 2 * corner) * 1000 / face->unitsPerEm));
    face->ascent = static_cast<int>(std::lround(QvFontTableS16(hhea, 4) * 1000 / face->unitsPerEm));
    face->descent = static_cast<int>(std::lround(QvFontTableS16(hhea, 6) * 1000 / face->unitsPerEm));
    face->capHeight = QvFontTableU16(os2, 0) >= 2
                          ? static_cast<int>(std::lround(QvFontTableS16(os2, 88) * 1000 / face->unitsPerEm))
                          : face->ascent;
    face->fixedPitch = QvFontTableU32(post, 12) != 0;
    face->glyphCount = QvFontTableU16(maxp, 4);
    const uint16_t metrics = std::min<uint16_t>(QvFontTableU16(hhea, 34), static_cast<uint16_t>(face->glyphCount));
    face->advances.reserve(face->glyphCount);
    for (uint32_t glyph = 0; glyph < face->glyphCount; ++glyph)
        face->advances.push_back(
            QvFontTableU16(hmtx, 4 * qsizetype(std::min<uint32_t>(glyph, metrics ? metrics - 1u : 0))));
    face->unicodes.assign(face->glyphCount, 0);
    face->used.assign(face->glyphCount, false);
    face->cids = QvPdfCffCidsByGlyph(font.fontTable("CFF "), face->glyphCount);

    std::string name = (font.familyName() + QLatin1Char('-') + styleName).toStdString();
    name.erase(std::remove_if(name.begin(), name.end(),
                              [](char c) { return c <= ' ' || c >= 127 || std::strchr("()<>[]{}/%#", c) != nullptr; }),
               name.end());
    face->postScriptName = name.empty() ? "Font" : name;
    const uint32_t index = static_cast<uint32_t>(fFaces.size());
    face->resource = "F" + std::to_string(index + 1);
    fFaces.push_back(std::move(face));
    fFaceByKey.emplace(std::move(key), index);
    return index;
}

const PdfShapedText& PdfFonts::shape(PdfTextStyle style, std::string_view utf8)
{
    const size_t index = static_cast<size_t>(style);
    if (fShaped.size() <= index)
        fShaped.resize(index + 1);
    auto& texts = fShaped[index];
    if (const auto found = texts.find(utf8); found != texts.end())
        return found->second;
    ++fShapedCount;
    return texts.emplace(std::string(utf8), shapeText(style, DrawnText(utf8))).first->second;
}

void PdfFonts::startPage()
{
    if (fShapedCount < kShapedTextsKept)
        return;
    fShaped.clear();
    fShapedCount = 0;
}

double PdfFonts::width(PdfTextStyle style, std::string_view utf8)
{
    return shapeText(style, DrawnText(utf8)).width;
}

PdfShapedText PdfFonts::shapeText(PdfTextStyle style, const QString& text)
{
    PdfShapedText shaped;
    if (text.isEmpty())
        return shaped;
    if (!shapeSimply(style, text, &shaped))
        shapeWithLayout(style, text, &shaped);
    return shaped;
}

bool PdfFonts::shapeSimply(PdfTextStyle style, const QString& text, PdfShapedText* shaped)
{
    if (!NeedsNoShaping(text))
        return false;
    StyleFaces& faces = facesOf(style);
    if (faces.primaryFace == kNoFace)
        return false;
    std::vector<quint32> glyphs(static_cast<size_t>(text.size()));
    int count = static_cast<int>(glyphs.size());
    if (!faces.primary.glyphIndexesForChars(text.constData(), static_cast<int>(text.size()), glyphs.data(), &count) ||
        count != text.size())
        return false;
    if (std::any_of(glyphs.begin(), glyphs.end(), [](quint32 glyph) { return glyph == 0; }))
        return false;

    Face& face = *fFaces[faces.primaryFace];
    PdfGlyphSegment segment;
    segment.face = faces.primaryFace;
    segment.operation.reserve(glyphs.size() * 4 + 6);
    segment.operation += '<';
    double units = 0;
    for (size_t index = 0; index < glyphs.size(); ++index) {
        AppendHex4(segment.operation, face.code(glyphs[index]));
        units += face.advance(glyphs[index]);
        face.use(glyphs[index], text[qsizetype(index)].unicode());
    }
    segment.operation += "> Tj";
    shaped->width = units * Size(style) / face.unitsPerEm;
    shaped->segments.push_back(std::move(segment));
    return true;
}

void PdfFonts::shapeWithLayout(PdfTextStyle style, const QString& text, PdfShapedText* shaped)
{
    StyleFaces& faces = facesOf(style);
    const double size = Size(style);
    QTextLayout layout(text, faces.font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return;
    }
    line.setLineWidth(1e6);
    layout.endLayout();
    shaped->width = line.naturalTextWidth();

    // Each character of the text as a code point, for the text of the glyphs drawn.
    std::vector<char32_t> characters;
    for (qsizetype at = 0; at < text.size(); ++at) {
        char32_t code = text[at].unicode();
        if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[at], text[at + 1]);
            ++at;
        }
        characters.push_back(code);
    }

    for (const QGlyphRun& run : layout.glyphRuns()) {
        QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        if (glyphs.isEmpty() || positions.size() != glyphs.size())
            continue;
        // Characters no face of the system has (Qt draws them from a face without tables, which
        // cannot be embedded): the first face's empty box for each.
        const bool found = IsEmbeddable(run.rawFont());
        if (!found && faces.primaryFace == kNoFace)
            continue;
        if (!found)
            glyphs.fill(0);
        const uint32_t faceIndex = found ? faceFor(run.rawFont()) : faces.primaryFace;
        Face& face = *fFaces[faceIndex];
        // The characters this face shows with a glyph of its own.
        std::unordered_map<quint32, char32_t> characterOf;
        for (const char32_t character : found ? characters : std::vector<char32_t>()) {
            const QString one = QString::fromUcs4(&character, 1);
            quint32 nominal[2] = {0, 0};
            int count = 2;
            if (run.rawFont().glyphIndexesForChars(one.constData(), static_cast<int>(one.size()), nominal, &count) &&
                count == 1 && nominal[0] != 0)
                characterOf.emplace(nominal[0], character);
        }

        PdfGlyphSegment segment;
        segment.face = faceIndex;
        segment.x = positions[0].x();
        std::string& operation = segment.operation;
        operation += "[<";
        for (qsizetype index = 0; index < glyphs.size(); ++index) {
            const quint32 glyph = glyphs[index];
            AppendHex4(operation, face.code(glyph));
            const auto character = characterOf.find(glyph);
            face.use(glyph, character == characterOf.end() ? 0 : character->second);
            if (index + 1 == glyphs.size())
                break;
            // Where the layout puts the next glyph against where the face's advance would.
            const double pen = positions[index].x() + face.advance(glyph) * size / face.unitsPerEm;
            const double adjustment = (pen - positions[index + 1].x()) * 1000 / size;
            if (std::abs(adjustment) >= 0.5) {
                operation += '>';
                PdfFileWriter::AppendNumber(operation, adjustment);
                operation += '<';
            }
        }
        operation += ">] TJ";
        shaped->segments.push_back(std::move(segment));
    }
}

const std::string& PdfFonts::resourceName(uint32_t face) const
{
    return fFaces[face]->resource;
}

uint32_t PdfFonts::fontObject(uint32_t face, PdfFileWriter& file)
{
    Face& entry = *fFaces[face];
    if (entry.object == 0)
        entry.object = file.reserveObject();
    return entry.object;
}

QvError PdfFonts::writeFonts(PdfFileWriter& file)
{
    for (size_t index = 0; index < fFaces.size(); ++index) {
        Face& face = *fFaces[index];
        if (face.object == 0)
            continue;

        const bool truetype = !face.font.fontTable("glyf").isEmpty();
        std::string program;
        if (!QvPdfFontSubset(face.font, face.used, &program)) {
            QvLog("The PDF report cannot embed the face %s", face.postScriptName.c_str());
            return kQvPdfRenderingFailed;
        }

        // A subset's name begins with six capitals of its own.
        std::string tag;
        for (size_t rest = index; tag.size() < 6; rest /= 26)
            tag += static_cast<char>('A' + rest % 26);
        const std::string name = "/" + tag + "+" + face.postScriptName;

        const uint32_t programObject = file.reserveObject();
        file.writeStream(programObject, truetype ? "" : "/Subtype/OpenType", program, true);

        const uint32_t descriptor = file.reserveObject();
        std::string body = "<</Type/FontDescriptor/FontName" + name + "/Flags " +
                           std::to_string(face.fixedPitch ? 5 : 4) + "/FontBBox[" + std::to_string(face.bbox[0]) + " " +
                           std::to_string(face.bbox[1]) + " " + std::to_string(face.bbox[2]) + " " +
                           std::to_string(face.bbox[3]) + "]/ItalicAngle 0/Ascent " + std::to_string(face.ascent) +
                           "/Descent " + std::to_string(face.descent) + "/CapHeight " + std::to_string(face.capHeight) +
                           "/StemV 80/" + (truetype ? "FontFile2 " : "FontFile3 ") + std::to_string(programObject) +
                           " 0 R>>";
        file.writeObject(descriptor, body);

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
        const uint32_t cidFont = file.reserveObject();
        file.writeObject(cidFont, std::string("<</Type/Font/Subtype/") + (truetype ? "CIDFontType2" : "CIDFontType0") +
                                      "/BaseFont" + name +
                                      "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>"
                                      "/FontDescriptor " +
                                      std::to_string(descriptor) + " 0 R/W" + widths +
                                      (truetype ? "/CIDToGIDMap/Identity>>" : ">>"));

        // What each glyph shows, for copying text out.
        std::string map = "/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                          "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
                          "/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n"
                          "1 begincodespacerange\n<0000><FFFF>\nendcodespacerange\n";
        std::vector<std::pair<uint32_t, char32_t>> mapped;
        for (const auto& [code, glyph] : drawn)
            if (face.unicodes[glyph] != 0)
                mapped.emplace_back(code, face.unicodes[glyph]);
        for (size_t first = 0; first < mapped.size(); first += 100) {
            const size_t last = std::min(mapped.size(), first + 100);
            map += std::to_string(last - first) + " beginbfchar\n";
            for (size_t at = first; at < last; ++at) {
                map += '<';
                AppendHex4(map, mapped[at].first);
                map += "><";
                const char32_t character = mapped[at].second;
                if (character > 0xFFFF) {
                    AppendHex4(map, QChar::highSurrogate(character));
                    AppendHex4(map, QChar::lowSurrogate(character));
                } else {
                    AppendHex4(map, character);
                }
                map += ">\n";
            }
            map += "endbfchar\n";
        }
        map += "endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n";
        const uint32_t toUnicode = file.reserveObject();
        file.writeStream(toUnicode, "", map, true);

        file.writeObject(face.object, "<</Type/Font/Subtype/Type0/BaseFont" + name +
                                          "/Encoding/Identity-H/DescendantFonts[" + std::to_string(cidFont) +
                                          " 0 R]/ToUnicode " + std::to_string(toUnicode) + " 0 R>>");
    }
    return file.error();
}
