// A property list's top-level dictionary read one entry at a time, from pieces of its input.

#include "platform/QvPlistCodec.h"
#include "platform/QvPlistFormats.h"

#include <cstring>

namespace {

// Enough of the head to tell the formats apart and to read an XML declaration.
constexpr size_t kHeadSize = size_t(64) << 10;

bool IsBinary(const std::vector<uint8_t>& head)
{
    // As QvPlistRead: any "bplist" header is binary.
    return head.size() >= 6 && std::memcmp(head.data(), "bplist", 6) == 0;
}

} // namespace

QvPlistDictionaryEntryReader::QvPlistDictionaryEntryReader(QvPlistEntrySink sink) : fSink(std::move(sink)) {}

QvPlistDictionaryEntryReader::~QvPlistDictionaryEntryReader() = default;

// Keeps the first reason only, frees the XML parser and the held bytes, and returns false so
// callers can return fail(...); later feed and finish calls then report failure without work.
bool QvPlistDictionaryEntryReader::fail(const std::string& problem)
{
    if (!fFailed)
        fProblem = problem;
    fFailed = true;
    fXml.reset();
    fHeld = {};
    return false;
}

bool QvPlistDictionaryEntryReader::startXml(const uint8_t* bytes, size_t length, bool last)
{
    fFormat = Format::kXml;
    fXml = std::make_unique<QvPlistXmlEntryReader>(fSink);
    const std::vector<uint8_t> head = std::move(fHeld);
    fHeld = {};
    std::string problem;
    // The head is passed twice: to begin for the XML declaration, then as the first piece, as
    // QvPlistXmlEntryReader requires; the head's piece is marked last only when nothing follows
    // it.
    if (!fXml->begin(std::string_view(reinterpret_cast<const char*>(head.data()), head.size())) ||
        !fXml->feed(head.data(), head.size(), last && length == 0) ||
        (length > 0 && !fXml->feed(bytes, length, last))) {
        fXml->finish(problem);
        return fail(problem);
    }
    return true;
}

bool QvPlistDictionaryEntryReader::feed(const void* bytes, size_t length)
{
    // After failure or finish, only an empty piece is accepted, and only when the read has not
    // failed.
    if (fFailed || fFinished)
        return !fFailed && length == 0;
    const auto* input = static_cast<const uint8_t*>(bytes);
    switch (fFormat) {
    case Format::kXml:
        if (length > 0 && !fXml->feed(input, length, false)) {
            std::string problem;
            fXml->finish(problem);
            return fail(problem);
        }
        return true;
    case Format::kBinary:
        // Written as a subtraction so that the check cannot overflow; fHeld never exceeds
        // kQvPlistMaxInputSize here.
        if (length > kQvPlistMaxInputSize - fHeld.size())
            return fail("an input above the size limit");
        fHeld.insert(fHeld.end(), input, input + length);
        return true;
    case Format::kUnknown:
        break;
    }
    // The head is held until the format is known.
    const size_t taken = std::min(length, kHeadSize - std::min(kHeadSize, fHeld.size()));
    fHeld.insert(fHeld.end(), input, input + taken);
    // An input shorter than kHeadSize stays held, and its format is decided by finish.
    if (fHeld.size() < kHeadSize)
        return true;
    if (IsBinary(fHeld)) {
        fFormat = Format::kBinary;
        return feed(input + taken, length - taken);
    }
    return startXml(input + taken, length - taken, false);
}

bool QvPlistDictionaryEntryReader::finish()
{
    if (fFinished || fFailed)
        return !fFailed;
    fFinished = true;
    if (fFormat == Format::kUnknown) {
        if (fHeld.empty())
            return fail("no input");
        if (IsBinary(fHeld))
            fFormat = Format::kBinary;
        else if (!startXml(nullptr, 0, true))
            return false;
        else {
            std::string problem;
            // startXml has already fed the held input as the last piece, so only finish remains.
            return fXml->finish(problem) || fail(problem);
        }
    }
    std::string problem;
    if (fFormat == Format::kXml) {
        const bool fed = fXml->feed(nullptr, 0, true);
        const bool whole = fXml->finish(problem);
        return (fed && whole) || fail(problem.empty() ? "not well-formed XML" : problem);
    }
    // A binary input is decoded only now, once all of it is held.
    const std::vector<uint8_t> bytes = std::move(fHeld);
    fHeld = {};
    if (!QvPlistReadBinaryEntries(bytes.data(), bytes.size(), fSink, problem))
        return fail(problem);
    return true;
}
