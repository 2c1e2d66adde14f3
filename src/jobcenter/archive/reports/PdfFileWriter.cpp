// The PDF file syntax writer: numbered objects, streams, the cross-reference table and the trailer.

#include "jobcenter/archive/reports/PdfFileWriter.h"

#include <QString>

#include <zlib.h>

#include <cmath>
#include <cstdio>

namespace {

// Bytes held before they go to the write function.
constexpr size_t kPieceSize = 1 << 20;
// Flate level of the streams: a report's page streams are mostly repeated labels, which the
// fastest level already packs to a fifth; higher levels cost several times the time for a few
// per cent.
constexpr int kCompressionLevel = 1;

} // namespace

// One zlib stream serves every compressed stream of the file and is reset before each one. ready
// is false when initialisation failed; compress then reports failure.
struct PdfFileWriter::Deflater
{
    z_stream stream{};
    bool ready = false;

    Deflater() { ready = deflateInit(&stream, kCompressionLevel) == Z_OK; }
    ~Deflater()
    {
        if (ready)
            deflateEnd(&stream);
    }
};

PdfFileWriter::PdfFileWriter(WriteFunction write) : fWrite(std::move(write)), fDeflater(std::make_unique<Deflater>())
{
    fOffsets.push_back(0); // object 0 is the head of the free list
    // Version 1.6 for faces embedded as OpenType; the binary comment tells tools the file holds
    // bytes beyond ASCII.
    append("%PDF-1.6\n%\xE2\xE3\xCF\xD3\n");
}

PdfFileWriter::~PdfFileWriter() = default;

// Numbers start at 1, because the constructor already holds entry 0. The offset stays 0 until
// beginObject, and finish lists any number still at 0 as a free entry.
uint32_t PdfFileWriter::reserveObject()
{
    fOffsets.push_back(0);
    return static_cast<uint32_t>(fOffsets.size() - 1);
}

void PdfFileWriter::beginObject(uint32_t number)
{
    // fOffset counts every byte appended since the header, including bytes still held, so it is
    // the object's position in the file.
    if (number < fOffsets.size())
        fOffsets[number] = fOffset;
    append(std::to_string(number));
    append(" 0 obj\n");
}

void PdfFileWriter::writeObject(uint32_t number, std::string_view body)
{
    beginObject(number);
    append(body);
    append("\nendobj\n");
}

void PdfFileWriter::writeStream(uint32_t number, std::string_view dictionary, std::string_view data, bool compress)
{
    if (compress) {
        // On failure nothing is written for the object: its entry stays free, and the error is
        // returned by finish.
        if (this->compress(data))
            writeCompressedStream(number, dictionary, fCompressed);
        return;
    }
    beginObject(number);
    append("<<");
    append(dictionary);
    append("/Length ");
    // Length is the byte count of the data exactly as written.
    append(std::to_string(data.size()));
    append(">>\nstream\n");
    append(data);
    append("\nendstream\nendobj\n");
}

void PdfFileWriter::writeCompressedStream(uint32_t number, std::string_view dictionary, std::string_view compressed)
{
    beginObject(number);
    append("<<");
    append(dictionary);
    append("/Filter/FlateDecode/Length ");
    append(std::to_string(compressed.size()));
    append(">>\nstream\n");
    append(compressed);
    append("\nendstream\nendobj\n");
}

QvError PdfFileWriter::finish(uint32_t catalog, uint32_t info)
{
    // The table's position is taken before the table is written, because startxref must point at
    // the "xref" keyword.
    const uint64_t table = fOffset;
    append("xref\n0 ");
    append(std::to_string(fOffsets.size()));
    append("\n0000000000 65535 f \n");
    char entry[32];
    for (size_t number = 1; number < fOffsets.size(); ++number) {
        if (fOffsets[number] == 0)
            std::snprintf(entry, sizeof entry, "0000000000 00000 f \n");
        else
            std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(fOffsets[number]));
        append(entry);
    }
    append("trailer\n<</Size ");
    // Size counts object 0 too: three reserved objects give "0 4" above and Size 4.
    append(std::to_string(fOffsets.size()));
    append("/Root ");
    append(std::to_string(catalog));
    append(" 0 R/Info ");
    append(std::to_string(info));
    append(" 0 R>>\nstartxref\n");
    append(std::to_string(table));
    append("\n%%EOF\n");
    // The held bytes are written here. The result is the first error from any write or
    // compression; later writes were dropped after it.
    flush();
    return fError;
}

void PdfFileWriter::append(std::string_view bytes)
{
    fHeld.append(bytes);
    // The offset advances even after a failed write, so object offsets stay consistent with each
    // other.
    fOffset += bytes.size();
    if (fHeld.size() >= kPieceSize)
        flush();
}

void PdfFileWriter::flush()
{
    if (fError == kQvNoError && !fHeld.empty())
        fError = fWrite(fHeld.data(), fHeld.size());
    fHeld.clear();
}

bool PdfFileWriter::compress(std::string_view data)
{
    z_stream& stream = fDeflater->stream;
    if (!fDeflater->ready || deflateReset(&stream) != Z_OK) {
        if (fError == kQvNoError)
            fError = kQvPdfRenderingFailed;
        return false;
    }
    // The buffer is sized to deflateBound, so a single deflate call with Z_FINISH must reach
    // Z_STREAM_END. total_out counts only this stream because of the reset above.
    fCompressed.resize(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(fCompressed.data());
    stream.avail_out = static_cast<uInt>(fCompressed.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
        if (fError == kQvNoError)
            fError = kQvPdfRenderingFailed;
        return false;
    }
    fCompressed.resize(stream.total_out);
    return true;
}

std::string PdfFileWriter::TextString(std::string_view utf8)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    std::string out = "<FEFF";
    // The text is written as UTF-16BE behind the FEFF byte-order mark, four hex digits per unit,
    // with characters beyond the BMP taking two surrogate units. For example, "Aé" gives
    // "<FEFF004100E9>".
    for (const QChar unit : text) {
        const char16_t code = unit.unicode();
        for (int shift = 12; shift >= 0; shift -= 4)
            out += kHex[(code >> shift) & 0xF];
    }
    out += '>';
    return out;
}

void PdfFileWriter::AppendNumber(std::string& out, double value)
{
    // The value is rounded to thousandths, and the sign is written separately so that -0.5 (-500)
    // prints "-0.5" rather than losing its minus in the integer division. A value that rounds to
    // 0, such as -0.0004, prints "0" with no sign.
    long long thousandths = std::llround(value * 1000);
    if (thousandths < 0) {
        out += '-';
        thousandths = -thousandths;
    }
    out += std::to_string(thousandths / 1000);
    int fraction = static_cast<int>(thousandths % 1000);
    if (fraction == 0)
        return;
    out += '.';
    // Trailing zeros are dropped. For example, 2.5 (2500) gives "2.5", 0.05 (50) gives "0.05", and
    // 12.3456 (12346) gives "12.346".
    for (int digit = 100; fraction != 0; digit /= 10) {
        out += static_cast<char>('0' + fraction / digit);
        fraction %= digit;
    }
}
