// The job and preset packets of the tests, and their files for the headless driver.

#include "jobcenter/support/JobPackets.h"

#include "foundation/CFUtilities.h"
#include "foundation/QvPacket.h"
#include "foundation/QvPacketPlist.h"
#include "platform/QvPlistCodec.h"

#include <cstdio>

namespace mavrel::test {

namespace {

// Builds one payload as a dictionary holding the key, the data type and the data as a string. The
// description entry is added only when one is given.
QvPlistValue Payload(const std::string& key, int64_t type, const std::string& data, const char* description)
{
    QvPlistValue payload = QvPlistValue::MakeDictionary();
    payload.dictionary()->set(kQvPayloadKeyKey, QvPlistValue::MakeString(key));
    payload.dictionary()->set(kQvPayloadDataTypeKey, QvPlistValue::MakeInteger(type));
    payload.dictionary()->set(kQvPayloadDataKey, QvPlistValue::MakeString(data));
    if (description != nullptr)
        payload.dictionary()->set(kQvPayloadDescriptionKey, QvPlistValue::MakeString(description));
    return payload;
}

// Adds one path payload per entry, in list order, keyed by the entry's key. An empty list still
// gives the frame, as an empty array.
QvPlistValue PathFrame(const PathInfoList& paths)
{
    QvPlistValue frame = QvPlistValue::MakeArray();
    for (const PathInfo& path : paths)
        frame.array()->append(Payload(path.key, kQvDataTypePath, path.path, nullptr));
    return frame;
}

// Each plain path is paired with kDefaultFileSystemKey.
PathInfoList Plain(const std::vector<std::string>& paths)
{
    PathInfoList list;
    for (const std::string& path : paths)
        list.push_back(PathInfo{path, kDefaultFileSystemKey});
    return list;
}

} // namespace

QvPlistValue MakeJobPacket(const std::optional<std::string>& jobID, const PathInfoList& sources,
                           const PathInfoList& destinations)
{
    QvPlistValue packet = QvPlistValue::MakeDictionary();
    // Without a job ID the packet has no job frame at all. Both path frames are always set.
    if (jobID) {
        QvPlistValue job = QvPlistValue::MakeArray();
        job.array()->append(Payload("kJobIDKey", kQvDataTypeString, *jobID, "kEnterJobID"));
        packet.dictionary()->set("kJobFrameType", job);
    }
    packet.dictionary()->set("kSourcesFrameType", PathFrame(sources));
    packet.dictionary()->set("kDestinationFrameType", PathFrame(destinations));
    return packet;
}

QvPlistValue MakeJobPacket(const std::string& jobID, const std::vector<std::string>& sources,
                           const std::vector<std::string>& destinations)
{
    // The ID is always wrapped, so this overload always writes a job frame, even for an empty ID.
    return MakeJobPacket(std::optional<std::string>(jobID), Plain(sources), Plain(destinations));
}

QvPacketRec* MakePresetPacket(const std::string& name, const std::string& pattern,
                              const std::vector<std::string>& folders)
{
    // The info frame holds the preset name first and the folder pattern second.
    QvPlistValue info = QvPlistValue::MakeArray();
    info.array()->append(Payload("kPresetNameKey", kQvDataTypeString, name, "kPresetNameDescription"));
    info.array()->append(Payload("kOffloadFolderNameKey", kQvDataTypeString, pattern, "kOffloadFolderNameDescription"));
    QvPlistValue destinations = QvPlistValue::MakeArray();
    for (const std::string& folder : folders)
        destinations.array()->append(Payload("kPresetDestinationPathKey", kQvDataTypePath, folder, nullptr));
    QvPlistValue preset = QvPlistValue::MakeDictionary();
    preset.dictionary()->set("kPresetInfoFrameType", info);
    preset.dictionary()->set("kPresetDestinationFrameType", destinations);
    QvError error = kQvNoError;
    QvPacketRec* packet = QvPacketCreate(preset, &error);
    // On any error the returned packet is destroyed and the caller gets null, so the caller owns a
    // packet only on success.
    if (error != kQvNoError) {
        QvPacketDestroyPacket(packet);
        return nullptr;
    }
    return packet;
}

bool WriteJobPacketFile(const std::string& path, const QvPlistValue& packet, std::string* message)
{
    std::string text;
    if (!QvPlistWriteXml(packet, text, message))
        return false;
    // The file is opened in binary mode, so the XML text is written byte for byte.
    FILE* file = std::fopen(path.c_str(), "wb");
    bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose is called whenever the file opened, and its failure also counts, because buffered
    // data is written out there.
    if (file != nullptr)
        written = std::fclose(file) == 0 && written;
    // This message is set only for a failure to open, write or close. When the XML conversion
    // fails, the function returns earlier with the converter's own message.
    if (!written && message != nullptr)
        *message = "cannot write " + path;
    return written;
}

QvPlistValue ReadJobPacketFile(const std::string& path, std::string* message)
{
    // A missing file, unreadable content or a top-level value that is not a dictionary all give an
    // empty value.
    QvPlistValue packet = CreateCFDictionaryWithContentsOfFile(path.c_str());
    if (!packet.isDictionary()) {
        if (message != nullptr)
            *message = path + " holds no property-list dictionary";
        return QvPlistValue();
    }
    return packet;
}

RecordingShellServices::ConflictAnswerer AnswerConflictsWith(QvNamingConflictAction action)
{
    // The question packet is edited in place and returned as the answer. When the frame or the
    // payload is not found, it comes back unchanged, with `error` as the lookup left it.
    return [action](const std::string&, QvPacketRec* conflicts, QvError* error) {
        QvPayloadRec* payload = nullptr;
        QvFrameRec* frame = QvPacketGetFrameForKey(conflicts, kConflictActionFrameType, error);
        if (frame != nullptr)
            payload = QvFrameGetPayloadForKey(frame, kNamingConflictActionKey, error);
        if (payload != nullptr)
            QvPayloadSetIntegerData(payload, action);
        return conflicts;
    };
}

} // namespace mavrel::test
