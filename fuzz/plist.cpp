// Property-list bytes through every layer that reads them: the reader (XML or binary), then for a
// dictionary the packet reader and writer. Whatever is read must survive being written as XML and
// read again unchanged; any crash, leak, undefined behaviour or difference is a finding.

#include "foundation/QvPacketPlist.h"
#include "platform/QvPlistCodec.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using Packet = QvPacketOwner;

// XML keeps dates to the second: the value expected back has every date rounded down.
QvPlistValue WithWholeSecondDates(const QvPlistValue& value)
{
    if (const auto date = value.date())
        return QvPlistValue::MakeDate({std::floor(date->fSecondsSince1970)});
    if (const QvPlistDictionary* source = value.dictionary()) {
        QvPlistValue copy = QvPlistValue::MakeDictionary();
        for (const auto& [key, item] : *source)
            copy.dictionary()->add(key, WithWholeSecondDates(item));
        return copy;
    }
    if (const QvPlistArray* source = value.array()) {
        QvPlistValue copy = QvPlistValue::MakeArray();
        for (const QvPlistValue& item : *source)
            copy.array()->append(WithWholeSecondDates(item));
        return copy;
    }
    return value;
}

// Written as XML and read back; none when the writer refuses the value (text XML cannot carry).
QvPlistValue ThroughXml(const QvPlistValue& value)
{
    std::string document;
    if (!QvPlistWriteXml(value, document))
        return QvPlistValue();
    QvPlistValue back = QvPlistRead(document.data(), document.size());
    if (!back)
        std::abort(); // we wrote something we cannot read
    return back;
}

void ExpectEqual(const QvPlistValue& expected, const QvPlistValue& actual)
{
    if (!(expected == actual))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QvPlistValue first = QvPlistRead(data, size);
    if (!first)
        return 0;
    const QvPlistValue again = ThroughXml(first);
    if (again)
        ExpectEqual(WithWholeSecondDates(first), again);

    if (!first.isDictionary())
        return 0;
    QvError code = 0;
    const Packet packet(QvPacketCreate(first, &code));
    if (!packet)
        return 0;
    const QvPlistValue written = QvPacketCreateCFDictionaryRef(packet.get(), &code);
    if (!written)
        return 0;
    // packet -> dictionary -> XML -> dictionary -> packet -> dictionary changes nothing.
    const QvPlistValue read = ThroughXml(written);
    if (!read)
        return 0;
    ExpectEqual(written, read);
    const Packet packetAgain(QvPacketCreate(read, &code));
    if (!packetAgain)
        std::abort();
    ExpectEqual(written, QvPacketCreateCFDictionaryRef(packetAgain.get(), &code));
    return 0;
}
