// The record of a running job in its archive folder.

#include "jobcenter/archive/JobRunRecord.h"

#include "foundation/AtomicFileWrite.h"
#include "foundation/QvPathNames.h"
#include "foundation/QvStoredText.h"
#include "foundation/SyncedTemporaryFile.h"
#include "platform/QvPlistCodec.h"
#include "platform/QvPlistValue.h"
#include "platform/WholeFileRead.h"

#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace {

// These keys are shared by the writer and the reader. A record missing any of them, or holding one
// under another name, is refused when read.
constexpr const char* kUUIDKey = "kJobUUIDKey";
constexpr const char* kJobIDKey = "kJobIDKey";
constexpr const char* kSourcesKey = "kSourcesKey";
constexpr const char* kDestinationsKey = "kDestinationsKey";
constexpr const char* kOffloadFoldersKey = "kOffloadFoldersKey";
constexpr const char* kCardFoldersKey = "kCardFoldersKey";
constexpr const char* kCopiesWholeKey = "kCopiesWholeKey";

// A path as text where XML carries it as it is, else as its bytes: a card's names may be any bytes.
// Controls go as bytes too, as a reader may turn a CR into a LF.
QvPlistValue PathValue(const std::string& path)
{
    // Any byte below 0x20, or DEL, makes the path not plain. For example, "/Volumes/A\rB" is
    // stored as data, so its CR comes back unchanged.
    const bool plain = std::none_of(path.begin(), path.end(),
                                    [](char byte) { return static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F; });
    // A path that the stored-text conversion would alter also goes as data. Either way, PathOf
    // gives back exactly the bytes that were written.
    if (plain && QvStoredText(path) == path)
        return QvPlistValue::MakeString(path);
    return QvPlistValue::MakeData(QvPlistData(path.begin(), path.end()));
}

// This accepts both forms that PathValue writes. Any other value type gives nullopt, which every
// caller below treats as a reason to refuse the record.
std::optional<std::string> PathOf(const QvPlistValue& value)
{
    if (const std::string* text = value.string())
        return *text;
    if (const QvPlistData* bytes = value.data())
        return std::string(bytes->begin(), bytes->end());
    return std::nullopt;
}

// The list keeps the order of the paths.
QvPlistValue PathList(const std::vector<std::string>& paths)
{
    QvPlistValue list = QvPlistValue::MakeArray();
    for (const std::string& path : paths)
        list.array()->append(PathValue(path));
    return list;
}

// This appends to `paths`. It returns false on a missing key, a value that is not an array, or an
// item that is not text or data, is empty, or does not start with '/'. Items already appended
// stay, but the caller then discards the whole record. An empty array is accepted.
bool ReadPathList(const QvPlistDictionary& record, const char* key, std::vector<std::string>& paths)
{
    const QvPlistValue* list = record.find(key);
    if (list == nullptr || list->array() == nullptr)
        return false;
    for (const QvPlistValue& item : *list->array()) {
        std::optional<std::string> path = PathOf(item);
        if (!path || path->empty() || path->front() != '/')
            return false;
        paths.push_back(std::move(*path));
    }
    return true;
}

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in hexadecimal digits: the hidden names of the job's
// copies carry it, so nothing else may stand in for it.
bool IsUUID(const std::string& text)
{
    uuid_t parsed;
    // The length is checked before parsing, so only the 36-character form passes.
    return text.size() == 36 && uuid_parse(text.c_str(), parsed) == 0;
}

} // namespace

QvError QvWriteJobRunRecord(const std::string& archiveFolder, const QvJobRunRecord& record)
{
    std::string text;
    // Building and serialising happen before anything touches the disk. An allocation failure or
    // an XML failure returns a code with no file written.
    try {
        QvPlistValue dictionary = QvPlistValue::MakeDictionary();
        QvPlistDictionary& entries = *dictionary.dictionary();
        entries.set(kUUIDKey, QvPlistValue::MakeString(record.uuid));
        entries.set(kJobIDKey, PathValue(record.jobID));
        entries.set(kSourcesKey, PathList(record.sources));
        entries.set(kDestinationsKey, PathList(record.destinations));
        entries.set(kOffloadFoldersKey, PathList(record.offloadFolders));
        entries.set(kCardFoldersKey, PathList(record.cardFolders));
        entries.set(kCopiesWholeKey, QvPlistValue::MakeBoolean(record.copiesWhole));
        if (!QvPlistWriteXml(dictionary, text))
            return kQvAtomicWriteFailed;
    } catch (const std::bad_alloc&) {
        return kQvAtomicWriteNoMemory;
    }
    // The write's own code is passed back unchanged. The folders are not synced in that case.
    const QvError code = QvAtomicWriteFile(archiveFolder + "/" + kQvJobRunRecordName, text.data(), text.size());
    if (code != kQvNoError)
        return code;
    // The job's folder may be new, and the jobs folder with it.
    const std::string jobs = QvPathParentFolder(archiveFolder);
    // Syncing the jobs folder keeps the job folder's entry, and syncing its parent keeps the jobs
    // folder's entry. If either sync fails, the call reports a failure even though the record file
    // itself was written.
    if (QvSyncFolder(jobs) != 0 || QvSyncFolder(QvPathParentFolder(jobs)) != 0)
        return kQvAtomicWriteFailed;
    return kQvNoError;
}

bool QvHasJobRunRecord(const std::string& archiveFolder)
{
    // This checks only that the file exists. QvReadJobRunRecord may still refuse it.
    return ::access((archiveFolder + "/" + kQvJobRunRecordName).c_str(), F_OK) == 0;
}

std::optional<QvJobRunRecord> QvReadJobRunRecord(const std::string& archiveFolder, std::string* problem)
{
    const auto refuse = [problem](const char* why) -> std::optional<QvJobRunRecord> {
        if (problem != nullptr)
            *problem = why;
        return std::nullopt;
    };
    std::string text;
    if (!QvReadWholeFile(archiveFolder + "/" + kQvJobRunRecordName, text))
        return refuse("it cannot be read");
    const QvPlistValue value = QvPlistRead(text.data(), text.size());
    const QvPlistDictionary* entries = value.dictionary();
    if (entries == nullptr)
        return refuse("it is no property list of a dictionary");
    QvJobRunRecord record;
    const QvPlistValue* uuid = entries->find(kUUIDKey);
    const QvPlistValue* jobID = entries->find(kJobIDKey);
    const QvPlistValue* whole = entries->find(kCopiesWholeKey);
    // `!whole->boolean()` only tests that the value is a boolean, so a stored false is accepted.
    if (uuid == nullptr || uuid->string() == nullptr || jobID == nullptr || !PathOf(*jobID) || whole == nullptr ||
        !whole->boolean())
        return refuse("its UUID, job ID or copy state is missing");
    record.uuid = *uuid->string();
    record.jobID = *PathOf(*jobID);
    record.copiesWhole = *whole->boolean();
    // The UUID must both parse and equal the folder's name. A record copied into another job's
    // folder is refused.
    if (!IsUUID(record.uuid) || record.uuid != QvPathLastComponent(archiveFolder))
        return refuse("its UUID is not its folder's name");
    if (!ReadPathList(*entries, kSourcesKey, record.sources) ||
        !ReadPathList(*entries, kDestinationsKey, record.destinations) ||
        !ReadPathList(*entries, kOffloadFoldersKey, record.offloadFolders) ||
        !ReadPathList(*entries, kCardFoldersKey, record.cardFolders))
        return refuse("a list of its paths is missing or holds a path that is not absolute");
    // Each card folder's parent must equal one offload folder string exactly, with no normalising.
    // For example, "/D/Off/A001" passes with offload folder "/D/Off", while "/D/Off/sub/A001" is
    // refused. An empty card list passes.
    for (const std::string& card : record.cardFolders) {
        const std::string_view name = QvPathLastComponent(card);
        if (name.empty() || name == "." || name == ".." ||
            std::find(record.offloadFolders.begin(), record.offloadFolders.end(), QvPathParentFolder(card)) ==
                record.offloadFolders.end())
            return refuse("a card folder lies outside its offload folders");
    }
    return record;
}

int QvRemoveJobRunRecord(const std::string& archiveFolder)
{
    // A record that is already gone counts as removed, giving 0. Any other unlink failure returns
    // its errno. After a removal, the folder sync's result is returned.
    if (::unlink((archiveFolder + "/" + kQvJobRunRecordName).c_str()) != 0)
        return errno == ENOENT ? 0 : errno;
    return QvSyncFolder(archiveFolder);
}
