// XML property-list writer. Everything it writes reads back equal through QvPlistRead (and through
// any other property-list reader): whatever cannot be carried exactly is refused, never bent.

#include "platform/QvPlistCodec.h"
#include "platform/QvPlistDateText.h"
#include "platform/QvPlistFormats.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Written first by both the whole-document writer and the dictionary writer. The value follows
// without indentation.
constexpr std::string_view kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                     "<plist version=\"1.0\">\n";
constexpr std::string_view kFooter = "</plist>\n";
// Base64 lines, indentation included, stay within this width.
constexpr size_t kDataLineWidth = 76;
// The cap on tabs before base64 leaves at least 76 - 64 = 12 characters, which is 9 bytes, per
// line.
constexpr size_t kMaxDataIndent = 64;

// Appends XML for values to a caller's string. A caller indents the line before writeValue, and
// writeValue then indents its own closing tags and children at depth + 1.
class XmlWriter
{
public:
    explicit XmlWriter(std::string& out) : fOut(out) {}

    bool writeValue(const QvPlistValue& value, int depth);
    // One key and its value inside a dictionary at `depth`.
    bool writeEntry(const std::string& key, const QvPlistValue& value, int depth);
    const std::string& problem() const { return fProblem; }

private:
    bool fail(const char* problem)
    {
        fProblem = problem;
        return false;
    }
    void indent(int depth) { fOut.append(static_cast<size_t>(depth), '\t'); }
    bool appendEscaped(const std::string& text);
    void appendElement(std::string_view tag, std::string_view content);
    bool writeDictionary(const QvPlistDictionary& dictionary, int depth);
    bool writeArray(const QvPlistArray& array, int depth);
    void writeData(const QvPlistData& bytes, int depth);

    std::string& fOut;
    std::string fProblem;
};

// Length of the UTF-8 sequence at `text[i]` whose code point XML 1.0 allows, or 0.
size_t AllowedSequenceLength(const std::string& text, size_t i)
{
    // `text[k]` is read as unsigned so that bytes of 0x80 and above compare as numbers.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    uint32_t codePoint = 0;
    // Of the ASCII control characters, only tab, line feed and carriage return are XML characters.
    if (lead < 0x80)
        return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
    // Leads 0xC0 and 0xC1 would only start overlong two-byte forms, and leads above 0xF4 would
    // start code points past U+10FFFF, so both are refused here.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
    } else
        return 0;
    // A sequence cut off by the end of the text is refused.
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates, values past U+10FFFF, and U+FFFE / U+FFFF (not XML characters).
    if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000) || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint == 0xFFFE || codePoint == 0xFFFF)
        return 0;
    return length;
}

// Copies each run of bytes that needs no change in one append, and emits a replacement for each
// special character. Quotes are left alone because only element content is written.
bool XmlWriter::appendEscaped(const std::string& text)
{
    size_t runStart = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const char* replacement = nullptr;
        switch (c) {
        case '&':
            replacement = "&amp;";
            break;
        case '<':
            replacement = "&lt;";
            break;
        // Escaping every '>' also keeps the sequence "]]>", which XML forbids in text, out of the
        // output.
        case '>':
            replacement = "&gt;";
            break;
        case '\r':
            // A raw carriage return would come back as a line feed (XML end-of-line handling).
            replacement = "&#13;";
            break;
        default:
            break;
        }
        if (replacement != nullptr) {
            fOut.append(text, runStart, i - runStart);
            fOut += replacement;
            runStart = ++i;
            continue;
        }
        const size_t length = AllowedSequenceLength(text, i);
        if (length == 0)
            return fail("text that is not UTF-8 or holds a character XML cannot carry");
        i += length;
    }
    fOut.append(text, runStart, text.size() - runStart);
    return true;
}

void XmlWriter::appendElement(std::string_view tag, std::string_view content)
{
    fOut += '<';
    fOut += tag;
    fOut += '>';
    fOut += content;
    fOut += "</";
    fOut += tag;
    fOut += ">\n";
}

// The caller has already indented the opening tag. The closing tag is indented to match it, and
// the entries sit one level deeper.
bool XmlWriter::writeDictionary(const QvPlistDictionary& dictionary, int depth)
{
    if (dictionary.empty()) {
        fOut += "<dict/>\n";
        return true;
    }
    fOut += "<dict>\n";
    for (const auto& [key, value] : dictionary)
        if (!writeEntry(key, value, depth))
            return false;
    indent(depth);
    fOut += "</dict>\n";
    return true;
}

// The key and value each go on their own line at depth + 1. The value is written at that depth, so
// its children go one level further.
bool XmlWriter::writeEntry(const std::string& key, const QvPlistValue& value, int depth)
{
    indent(depth + 1);
    fOut += "<key>";
    if (!appendEscaped(key))
        return false;
    fOut += "</key>\n";
    indent(depth + 1);
    return writeValue(value, depth + 1);
}

bool XmlWriter::writeArray(const QvPlistArray& array, int depth)
{
    if (array.empty()) {
        fOut += "<array/>\n";
        return true;
    }
    fOut += "<array>\n";
    for (const QvPlistValue& item : array) {
        indent(depth + 1);
        if (!writeValue(item, depth + 1))
            return false;
    }
    indent(depth);
    fOut += "</array>\n";
    return true;
}

// Each line of base64 has at most bytesPerLine bytes. At depth 3: tabs = 3, characters = (76 - 3)
// / 4 * 4 = 72, bytesPerLine = 54.
void XmlWriter::writeData(const QvPlistData& bytes, int depth)
{
    if (bytes.empty()) {
        fOut += "<data></data>\n";
        return;
    }
    fOut += "<data>\n";
    // Deep data is indented less than its tags, so every line still fits.
    const size_t tabs = std::min<size_t>(static_cast<size_t>(depth), kMaxDataIndent);
    const size_t characters = (kDataLineWidth - tabs) / 4 * 4;
    const size_t bytesPerLine = characters / 4 * 3;
    // EVP_EncodeBlock writes a terminating NUL after the characters. At most 76 characters plus
    // that NUL fit in these 77 bytes.
    unsigned char line[kDataLineWidth + 1];
    for (size_t offset = 0; offset < bytes.size(); offset += bytesPerLine) {
        const size_t count = std::min(bytesPerLine, bytes.size() - offset);
        // Whole groups of 3 bytes leave no padding in the middle of the text. Only the last line
        // may end in "=".
        const int written = EVP_EncodeBlock(line, bytes.data() + offset, static_cast<int>(count));
        fOut.append(tabs, '\t');
        fOut.append(reinterpret_cast<const char*>(line), static_cast<size_t>(written));
        fOut += '\n';
    }
    indent(depth);
    fOut += "</data>\n";
}

// Recurses once per container level. The depth check below bounds that recursion, and so also
// stops a container that holds itself.
bool XmlWriter::writeValue(const QvPlistValue& value, int depth)
{
    char number[64];
    switch (value.kind()) {
    case QvPlistKind::kNone:
        return fail("an empty value inside the tree");
    case QvPlistKind::kDictionary:
    case QvPlistKind::kArray:
        // depth + 1 counts this container the way the reader counts it: a top-level container is
        // 1. A tree the writer accepts therefore stays within the reader's limit.
        if (depth + 1 > kQvPlistMaxDepth)
            return fail("nesting deeper than the limit");
        return value.isDictionary() ? writeDictionary(*value.dictionary(), depth) : writeArray(*value.array(), depth);
    case QvPlistKind::kString:
        fOut += "<string>";
        if (!appendEscaped(*value.string()))
            return false;
        fOut += "</string>\n";
        return true;
    case QvPlistKind::kInteger:
    case QvPlistKind::kUnsignedInteger: {
        const auto result = value.kind() == QvPlistKind::kInteger
                                ? std::to_chars(number, number + sizeof number, *value.int64())
                                : std::to_chars(number, number + sizeof number, *value.uint64());
        // The buffer is far larger than the 20 digits and sign a 64-bit integer needs.
        appendElement("integer", std::string_view(number, static_cast<size_t>(result.ptr - number)));
        return true;
    }
    // The reader reads "nan" and a signed "infinity" back, matching letters without regard to
    // case.
    case QvPlistKind::kReal: {
        const double real = *value.real();
        if (std::isnan(real))
            appendElement("real", "nan");
        else if (std::isinf(real))
            appendElement("real", real > 0 ? "+infinity" : "-infinity");
        else {
            // 17 significant digits always read back to the same bits; to_chars ignores the locale.
            const auto result = std::to_chars(number, number + sizeof number, real, std::chars_format::general, 17);
            appendElement("real", std::string_view(number, static_cast<size_t>(result.ptr - number)));
        }
        return true;
    }
    case QvPlistKind::kBoolean:
        fOut += *value.boolean() ? "<true/>\n" : "<false/>\n";
        return true;
    case QvPlistKind::kData:
        writeData(*value.data(), depth);
        return true;
    case QvPlistKind::kDate: {
        std::string text;
        // The date text comes from QvPlistAppendDateText. The reader parses dates with the
        // matching QvPlistParseDateText.
        if (!QvPlistAppendDateText(*value.date(), text))
            return fail("a date outside the years 1 to 9999");
        appendElement("date", text);
        return true;
    }
    }
    // Reached only for a kind value outside the enumerators handled above.
    return fail("an unknown kind of value");
}

} // namespace

// The document is built in a local string, so `out` is replaced only on success and stays
// untouched when a value is refused.
bool QvPlistWriteXmlDocument(const QvPlistValue& value, std::string& out, std::string& problem)
{
    std::string document;
    document += kHeader;
    XmlWriter writer(document);
    if (!writer.writeValue(value, 0)) {
        problem = writer.problem();
        return false;
    }
    document += kFooter;
    out = std::move(document);
    return true;
}

// Replaces whatever `out` held with the header. Calls then go add() for each entry, and finish()
// once.
QvPlistXmlDictionaryWriter::QvPlistXmlDictionaryWriter(std::string& out) : fOut(out)
{
    fOut.assign(kHeader);
}

bool QvPlistXmlDictionaryWriter::add(const std::string& key, const QvPlistValue& value)
{
    // The opening tag is deferred, so that finish() can write "<dict/>" when no entry was ever
    // added.
    if (!fOpen) {
        fOut += "<dict>\n";
        fOpen = true;
    }
    XmlWriter writer(fOut);
    // Depth 0 is the top-level dictionary, so each key is indented by one tab. Keys are written in
    // the order they are given, without checking for repeats.
    if (writer.writeEntry(key, value, 0))
        return true;
    fProblem = writer.problem();
    return false;
}

void QvPlistXmlDictionaryWriter::finish()
{
    // Closes the dictionary opened by add(), or writes an empty one, and then the footer. After
    // this the document is complete.
    fOut += fOpen ? "</dict>\n" : "<dict/>\n";
    fOut += kFooter;
}
