#pragma once
// The format layers behind QvPlistCodec.h. Internal to the platform library: callers use
// QvPlistRead and QvPlistWriteXml, so that switching a layer changes QvPlistCodec.cpp only.

#include "platform/QvPlistCodec.h"
#include "platform/QvPlistValue.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

QvPlistValue QvPlistReadXmlDocument(const uint8_t* bytes, size_t length, std::string& problem);
QvPlistValue QvPlistReadBinaryDocument(const uint8_t* bytes, size_t length, std::string& problem);
bool QvPlistWriteXmlDocument(const QvPlistValue& value, std::string& out, std::string& problem);

// The entries of a binary property list's top-level dictionary, decoded one at a time.
bool QvPlistReadBinaryEntries(const uint8_t* bytes, size_t length, const QvPlistEntrySink& sink, std::string& problem);

// An XML property list read in pieces, the entries of its top-level dictionary handed to the sink
// one at a time: begin with the document's first piece (its head), feed every piece in order (the
// first one too), then finish. Each step is false once the read has failed; finish gives the reason.
class QvPlistXmlEntryReader
{
public:
    explicit QvPlistXmlEntryReader(QvPlistEntrySink sink);
    ~QvPlistXmlEntryReader();
    QvPlistXmlEntryReader(const QvPlistXmlEntryReader&) = delete;
    QvPlistXmlEntryReader& operator=(const QvPlistXmlEntryReader&) = delete;

    bool begin(std::string_view head);
    bool feed(const uint8_t* bytes, size_t length, bool last);
    bool finish(std::string& problem);

private:
    struct Parser;
    std::unique_ptr<Parser> fParser;
};
