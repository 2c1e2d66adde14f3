#pragma once
// The syntax of a PDF file: numbered objects written one after the other, streams (compressed
// with Flate where asked), and at the end the cross-reference table and trailer. Bytes go to the
// write function in large pieces as they are made, so a report of any length holds only what is
// not yet written.

#include "foundation/QvError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A PDF report that cannot be made: no graphical application, a face that cannot be embedded, a
// stream that cannot be compressed.
constexpr QvError kQvPdfRenderingFailed = 152;

class PdfFileWriter
{
public:
    // Takes the file's bytes in order; a non-zero code stops the file and is passed back.
    using WriteFunction = std::function<QvError(const char* bytes, size_t length)>;

    explicit PdfFileWriter(WriteFunction write);
    ~PdfFileWriter();
    PdfFileWriter(const PdfFileWriter&) = delete;
    PdfFileWriter& operator=(const PdfFileWriter&) = delete;

    // A new object number, to be written later (or referred to before it is written).
    uint32_t reserveObject();
    // "<number> 0 obj", the body as given, "endobj".
    void writeObject(uint32_t number, std::string_view body);
    // A stream object: `dictionary` holds the entries besides /Length and /Filter. With
    // `compress`, the data is Flate-compressed first.
    void writeStream(uint32_t number, std::string_view dictionary, std::string_view data, bool compress);
    // A stream whose data is already Flate-compressed.
    void writeCompressedStream(uint32_t number, std::string_view dictionary, std::string_view compressed);
    // Cross-reference table and trailer naming the catalog and the information dictionary, then
    // every byte still held goes out. Objects reserved and never written are listed as free.
    QvError finish(uint32_t catalog, uint32_t info);

    // The first failure of the write function or of compression (0 while none).
    QvError error() const { return fError; }

    // A PDF text string: UTF-16BE with its byte-order mark, in hexadecimal.
    static std::string TextString(std::string_view utf8);
    // A number with at most three decimals and no trailing zeros.
    static void AppendNumber(std::string& out, double value);

private:
    void beginObject(uint32_t number);
    void append(std::string_view bytes);
    void flush();
    // Flate data of the bytes (zlib format) in fCompressed.
    bool compress(std::string_view data);

    struct Deflater;
    WriteFunction fWrite;
    std::unique_ptr<Deflater> fDeflater; // one compressor for every stream, reset between them
    std::string fCompressed;
    std::string fHeld;
    uint64_t fOffset = 0;
    std::vector<uint64_t> fOffsets; // by object number; 0 while not written
    QvError fError = kQvNoError;
};
