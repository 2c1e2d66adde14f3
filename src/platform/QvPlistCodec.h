#pragma once
// Property-list bytes to values and back. This is the one place that chooses the parsers and the
// writer (QvPlistCodec.cpp): XML is read and written by our own layer over libxml2, because
// libplist 2.2 cannot keep every value exactly (it writes -0.0 as 0.0, writes integers from 2^63
// up as negative numbers and keeps the last of two equal keys); binary property lists are read by
// our own reader, because libplist 2.2's API cannot tell an 8-byte -1 from a 16-byte 2^64 - 1 and
// cuts dates to 32-bit seconds.

#include "platform/QvPlistValue.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Inputs above this size are refused (the whole-file limit of the file helpers).
constexpr size_t kQvPlistMaxInputSize = size_t(1) << 30;
// Containers nested deeper than this are refused by the readers and the writer.
constexpr int kQvPlistMaxDepth = 256;

// Reads an XML or binary property list. None on any failure (never a partial value); `problem`,
// when given, receives a short reason for logs and tests.
QvPlistValue QvPlistRead(const void* bytes, size_t length, std::string* problem = nullptr);

class QvPlistXmlEntryReader;

// Takes one entry of a top-level dictionary, key and value both its own to move from; false stops
// the read.
using QvPlistEntrySink = std::function<bool(std::string& key, QvPlistValue& value)>;

// Reads a property list whose top level is a dictionary, fed in pieces, one entry at a time: each
// entry's value is built whole, handed to the sink in the input's order and dropped, so the whole
// dictionary never exists at once (large task records). It accepts exactly what QvPlistRead
// accepts with a dictionary at the top, and hands out exactly its entries (a key given again is
// dropped, as the dictionary drops it). XML is parsed as it comes, with no limit on the whole
// input; a binary property list is kept until its last piece (up to kQvPlistMaxInputSize), then
// decoded one entry at a time. A failed read may have handed out some entries first: the caller
// drops what it kept unless finish() says the whole input was read.
class QvPlistDictionaryEntryReader
{
public:
    explicit QvPlistDictionaryEntryReader(QvPlistEntrySink sink);
    ~QvPlistDictionaryEntryReader();
    QvPlistDictionaryEntryReader(const QvPlistDictionaryEntryReader&) = delete;
    QvPlistDictionaryEntryReader& operator=(const QvPlistDictionaryEntryReader&) = delete;

    // The next piece of the input (any size, empty allowed); false once the read has failed. May
    // throw std::bad_alloc.
    bool feed(const void* bytes, size_t length);
    // After the last piece: true when the whole input was read and the sink took every entry;
    // otherwise false with a short reason in problem().
    bool finish();
    const std::string& problem() const { return fProblem; }

private:
    bool fail(const std::string& problem);
    bool startXml(const uint8_t* bytes, size_t length, bool last);

    QvPlistEntrySink fSink;
    enum class Format
    {
        kUnknown,
        kXml,
        kBinary,
    } fFormat = Format::kUnknown;
    std::vector<uint8_t> fHeld; // the head until the format is known; a binary input whole
    std::unique_ptr<QvPlistXmlEntryReader> fXml;
    bool fFailed = false;
    bool fFinished = false;
    std::string fProblem;
};

// Writes the value as an XML property list (UTF-8, tab-indented, keys in insertion order) into
// `out`. False (and `out` unchanged) when the value cannot be written so that it reads back equal:
// text that is not UTF-8 or holds a character XML 1.0 cannot carry, a date outside the years 1 to
// 9999, nesting deeper than kQvPlistMaxDepth, or an empty handle inside the tree.
bool QvPlistWriteXml(const QvPlistValue& value, std::string& out, std::string* problem = nullptr);

// Writes an XML property list whose top level is a dictionary one entry at a time, so that a large
// dictionary never has to exist as a whole: the text is byte for byte what QvPlistWriteXml writes
// for the dictionary of the same entries. The caller keeps the keys unique.
class QvPlistXmlDictionaryWriter
{
public:
    // Starts the document in `out` (its content is replaced).
    explicit QvPlistXmlDictionaryWriter(std::string& out);
    // False, with the reason in problem(), for a value that QvPlistWriteXml refuses; the text is
    // then unusable. May throw std::bad_alloc.
    bool add(const std::string& key, const QvPlistValue& value);
    // Ends the document.
    void finish();
    const std::string& problem() const { return fProblem; }

private:
    std::string& fOut;
    bool fOpen = false;
    std::string fProblem;
};
