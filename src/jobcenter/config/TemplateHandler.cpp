// The job template file: checksum and report choices and the custom report folder.

#include "jobcenter/config/TemplateHandler.h"

#include "foundation/QvFileSystem.h"
#include "foundation/QvPacketPlist.h"
#include "foundation/QvUTF8.h"
#include "foundation/ShellServices.h"
#include "jobcenter/config/ConfigPayloads.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

namespace {

// Same registration scheme as the settings handler: the last constructed handler is shared, and a
// destructor clears it only for itself.
std::atomic<TemplateHandler*> gShared{nullptr};

constexpr const char* kFrame = "kChecksumsAndReportsFrameType";
constexpr const char* kCustomFolderKey = "kSaveReportToReportFoldersKey_fix3";

// Row of the choice table: the file key, the record member it fills, and how many entries its list
// has. Valid stored values are 0 to count - 1.
struct Choice
{
    const char* key;
    int32_t QvTemplateRec::*field;
    int32_t count;
};

// The counts match the list lengths written in CreateChecksumsAndReportsFrameRef2 (2, 5, 4, 2, 3,
// 3). Changing a list means changing its count here.
const Choice kChoices[] = {
    {"kVerificationTypeKey", &QvTemplateRec::verificationType, 2},
    {"kChecksumTypeKey", &QvTemplateRec::checksumType, 5},
    {"kReportFormatKey", &QvTemplateRec::reportFormat, 4},
    {"kReportTypeKey", &QvTemplateRec::reportType, 2},
    {"kThumbnailOptionsKey", &QvTemplateRec::thumbnailOption, 3},
    {"kChecksumStorageOptionsKey", &QvTemplateRec::checksumStorageOption, 3},
};

std::string ReadText(const QvPlistValue& payload, const std::string& key, size_t maximum)
{
    const QvPlistValue data = payload.dictionary()->get(kQvPayloadDataKey);
    // A non-string, or a string holding a NUL byte, becomes empty with a log line.
    if (!data.isString() || data.string()->find('\0') != std::string::npos) {
        QvLog("The value of '%s' is not a text; it is left empty", key.c_str());
        return {};
    }
    // The text is cut to the length QvUTF8CutLength gives for maximum. It is logged only when that
    // made it shorter.
    std::string text = data.string()->substr(0, QvUTF8CutLength(*data.string(), maximum));
    if (text.size() != data.string()->size())
        QvLog("The text of '%s' is longer than %zu bytes; it was cut", key.c_str(), maximum);
    return text;
}

// The payload of the custom report folder inside the dictionary (shared); 222 without the frame key.
QvPlistValue FindCustomFolderPayload(const QvPlistValue& dictionary, QvError* error)
{
    const QvPlistDictionary* root = dictionary.dictionary();
    // Checking the frame here makes a missing frame report kQvTemplateNoFrameKey. Other codes,
    // such as a missing payload, come from QvConfigFindPayload.
    if (root == nullptr || !root->contains(kFrame)) {
        QvErrorSet(error, kQvTemplateNoFrameKey);
        return {};
    }
    return QvConfigFindPayload(dictionary, kFrame, kCustomFolderKey, error);
}

} // namespace

void InsertChecksumReportsInfo(QvTemplateRec& record, const QvPlistValue& payload, const std::string& key)
{
    const QvTemplateRec defaults;
    // Keys in the choice table are read as integers and range-checked. For example, a checksumType
    // of 7 with count 5 falls back to the default and logs.
    for (const Choice& choice : kChoices) {
        if (key != choice.key)
            continue;
        const int32_t value = QvConfigReadInteger(payload, key, defaults.*choice.field);
        if (value < 0 || value >= choice.count) {
            QvLog("The choice %d of '%s' is not in its list; the default is used", value, key.c_str());
            record.*choice.field = defaults.*choice.field;
        } else
            record.*choice.field = value;
        // Keys are unique in the table, so the first match ends the visit.
        return;
    }
    if (key == kCustomFolderKey) {
        // This payload carries two values: the data slot holds the on/off flag and the description
        // slot holds the folder path.
        record.saveReportToReportFolder = QvConfigReadBoolean(payload, key, false);
        // The folder is a path: never cut.
        const QvPlistValue description = payload.dictionary()->get(kQvPayloadDescriptionKey);
        // A non-string description, or one holding a NUL, gives an empty path.
        record.customReportFolderPath = description.isString() && description.string()->find('\0') == std::string::npos
                                            ? *description.string()
                                            : std::string();
    } else if (key == "kThumbnailForFirstFrameKey")
        record.thumbnailForFirstFrame = QvConfigReadBoolean(payload, key, defaults.thumbnailForFirstFrame);
    else if (key == "kOnlyWriteVideoFilesInReportKey")
        record.onlyWriteVideoFilesInReport = QvConfigReadBoolean(payload, key, defaults.onlyWriteVideoFilesInReport);
    else if (key == "kGenerateMHLReportKey")
        record.generateMHLReport = QvConfigReadBoolean(payload, key, defaults.generateMHLReport);
    else if (key == "kReportNotesKey")
        record.reportNotes = ReadText(payload, key, kQvTemplateNotesMaximum);
    else if (key == "kReportCustomNameKey")
        record.reportCustomName = ReadText(payload, key, kQvTemplateCustomNameMaximum);
}

bool SetChecksumReportsInfo(QvTemplateRec& record, const QvPlistValue& dictionary)
{
    return QvConfigWalkFrame(dictionary, kFrame, [&](const QvPlistValue& payload, const std::string& key) {
        InsertChecksumReportsInfo(record, payload, key);
    });
}

QvPlistValue CreateChecksumsAndReportsFrameRef2(const QvTemplateRec& record, QvError* error)
{
    QvPlistValue frame = QvPlistValue::MakeArray();
    // The value is taken by copy so its address stays valid for the append. Both helpers write
    // into the same frame and error.
    const auto choice = [&](const char* key, int32_t value, const char* description, QvPlistValue list) {
        return QvConfigAppendPayload(frame, key, kQvDataTypeChoice, &value, description, list, error);
    };
    const auto boolean = [&](const char* key, QvDataType type, bool value, const char* description) {
        const uint8_t byte = value ? 1 : 0;
        return QvConfigAppendPayload(frame, key, type, &byte, description, {}, error);
    };
    // Payloads are written in this order, and the chain stops at the first failed append with its
    // code in error.
    const bool good =
        choice("kVerificationTypeKey", record.verificationType, "kVerificationTypeDescription",
               QvConfigStringList({"kQvVerificationTypeChecksumChoice", "kQvVerificationTypeFileSizeChoice"})) &&
        choice("kChecksumTypeKey", record.checksumType, "kSelectChecksumTypeDescription",
               QvConfigStringList({"xxHash-64", "MD5", "SHA-1", "SHA-2 256", "SHA-2 512"})) &&
        choice("kReportFormatKey", record.reportFormat, "kSelectReportFormatDescription",
               QvConfigStringList({"kNoReportName", "PDF", "TXT", "CSV"})) &&
        choice("kReportTypeKey", record.reportType, "kReportTypeDescription",
               QvConfigStringList({"kDetailedReportName", "kSummarizedReportName"})) &&
        QvConfigAppendPayload(frame, "kReportCustomNameKey", kQvDataTypeString, record.reportCustomName.c_str(),
                              "kReportCustomNameDescription", {}, error) &&
        QvConfigAppendPayload(frame, "kReportNotesKey", kQvDataTypeString, record.reportNotes.c_str(),
                              "kReportNotesDescription", {}, error) &&
        boolean(kCustomFolderKey, kQvDataTypeDescriptivePath, record.saveReportToReportFolder,
                record.customReportFolderPath.c_str()) &&
        choice("kThumbnailOptionsKey", record.thumbnailOption, "kSelectThumbnailOptionDescription",
               QvConfigStringList({"kNoThumbnailKey", "kQvThumbnailOptionsOneKey", "kMultiThumbnailPerClipKey"})) &&
        boolean("kThumbnailForFirstFrameKey", kQvDataTypeBoolean, record.thumbnailForFirstFrame, nullptr) &&
        boolean("kOnlyWriteVideoFilesInReportKey", kQvDataTypeBoolean, record.onlyWriteVideoFilesInReport, nullptr) &&
        choice("kChecksumStorageOptionsKey", record.checksumStorageOption, "kChecksumStorageOptionsDescription",
               QvConfigStringList(
                   {"kNoChecksumStorageOptionKey", "kInSeparateFileKey", "kInSeparateFileInSealedFolderKey"})) &&
        boolean("kGenerateMHLReportKey", kQvDataTypeBoolean, record.generateMHLReport, nullptr);
    return good ? frame : QvPlistValue();
}

QvPlistValue ConvertTemplateRecToDictionary(const QvTemplateRec* record, QvError* error)
{
    if (record == nullptr) {
        QvErrorSet(error, kQvTemplateNoRecord);
        return {};
    }
    try {
        QvError code = kQvNoError;
        // A failed frame keeps the append's code when there is one; the fixed codes below are used
        // only otherwise.
        const QvPlistValue frame = CreateChecksumsAndReportsFrameRef2(*record, &code);
        if (!frame) {
            QvErrorSet(error, code != kQvNoError ? code : 102);
            return {};
        }
        QvPlistValue dictionary = QvPlistValue::MakeDictionary();
        dictionary.dictionary()->set(kFrame, frame);
        QvErrorSet(error, kQvNoError);
        return dictionary;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, 101);
        return {};
    }
}

TemplateHandler::TemplateHandler(std::string dataFolder)
{
    *fErrorRef = setPath(std::move(dataFolder));
    gShared.store(this);
}

TemplateHandler::~TemplateHandler()
{
    // Access to the custom folder is ended before the handler stops being the shared one.
    if (fBookmark && fBookmark->isAccessing())
        fBookmark->endBookmarkAccess();
    TemplateHandler* expected = this;
    gShared.compare_exchange_strong(expected, nullptr);
}

TemplateHandler* TemplateHandler::shared()
{
    return gShared.load();
}

QvError TemplateHandler::setPath(std::string dataFolder)
{
    const QvError code = setConfigPaths(dataFolder, "DefaultTemplate.plist", "Job/Template/MavrelTemplate.plist");
    if (code == kQvNoError)
        fTemplateFolder = dataFolder + "/Job/Template";
    return code;
}

QvPlistValue TemplateHandler::getInfo(const char* path, QvError* error)
{
    // The lock covers both the read and the bookmark check, so no write can slip in between them.
    std::lock_guard sequence(sequenceLock());
    QvError code = kQvNoError;
    QvPlistValue dictionary = PlistHandler::getInfo(path, &code);
    // Only the user's own template owns the bookmark; an archived template is only read.
    if (code != kQvNoError || path == nullptr || plistPath() != path) {
        QvErrorSet(error, code);
        return dictionary;
    }
    const bool changed = checkForBookmarkedPaths(dictionary, &code);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return {};
    }
    // true only when resetUnreachableFolder rewrote the file, so the fresh content is read again
    // and returned.
    if (changed)
        return PlistHandler::getInfo(path, error);
    QvErrorSet(error, kQvNoError);
    return dictionary;
}

QvError TemplateHandler::setInfo(const char* path, const QvPlistValue& dictionary)
{
    const QvPlistDictionary* root = dictionary.dictionary();
    // A dictionary without the frame is refused before anything is written.
    if (root == nullptr || !root->contains(kFrame))
        return kQvTemplateNoFrameKey;
    std::lock_guard sequence(sequenceLock());
    QvError code = PlistHandler::setInfo(path, dictionary);
    // Only a write to the user's own template updates the bookmark. Its return value is not needed
    // because the caller's dictionary is what was written.
    if (code != kQvNoError || path == nullptr || plistPath() != path)
        return code;
    checkForBookmarkedPaths(dictionary, &code);
    return code;
}

QvTemplateRec* TemplateHandler::templateRec(QvError* error)
{
    // Reading through the user's own path makes getInfo run the bookmark check.
    const std::string path = plistPath();
    return templateRec(path.c_str(), error);
}

QvTemplateRec* TemplateHandler::templateRec(const char* path, QvError* error)
{
    QvError code = kQvNoError;
    const QvPlistValue dictionary = getInfo(path, &code);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return nullptr;
    }
    return createTemplateRecFromPacket(dictionary, error);
}

QvTemplateRec* TemplateHandler::createTemplateRecFromPacket(const QvPlistValue& dictionary, QvError* error)
{
    try {
        // Held by unique_ptr until filling succeeds. On success the caller owns the record and
        // deletes it.
        std::unique_ptr<QvTemplateRec> record(new QvTemplateRec);
        // Only a missing frame fails. Keys absent from the frame keep the record's defaults.
        if (!SetChecksumReportsInfo(*record, dictionary)) {
            QvErrorSet(error, kQvTemplateNoFrameKey);
            return nullptr;
        }
        QvErrorSet(error, kQvNoError);
        return record.release();
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvTemplateNoRecord);
        return nullptr;
    }
}

QvTemplateRec* TemplateHandler::createTemplateRecFromPacket(QvPacketRec* packet, QvError* error)
{
    QvError code = kQvNoError;
    // The packet is turned into a dictionary and then read like a file.
    const QvPlistValue dictionary = QvPacketCreateCFDictionaryRef(packet, &code);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return nullptr;
    }
    return createTemplateRecFromPacket(dictionary, error);
}

QvPacketRec* TemplateHandler::packet(QvError* error)
{
    QvError code = kQvNoError;
    const QvPlistValue dictionary = getInfo(&code);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return nullptr;
    }
    return QvPacketCreate(dictionary, error);
}

QvError TemplateHandler::checkTemplate()
{
    return checkConfigFile("no checksums and reports frame",
                           [this](const QvPlistValue& dictionary) -> std::optional<QvError> {
                               QvTemplateRec record;
                               // No frame returns nullopt for checkConfigFile to handle with the
                               // message above. Otherwise the record is written back, so missing
                               // keys get their defaults and bad values are corrected.
                               if (!SetChecksumReportsInfo(record, dictionary))
                                   return std::nullopt;
                               return writeTemplateRec(&record);
                           });
}

QvError TemplateHandler::writeTemplateRec(const QvTemplateRec* record)
{
    QvError code = kQvNoError;
    const QvPlistValue dictionary = ConvertTemplateRecToDictionary(record, &code);
    // A conversion error is returned before anything is written.
    return code != kQvNoError ? code : setInfo(dictionary);
}

QvPlistValue TemplateHandler::convertTemplateRecToDictionary(const QvTemplateRec* record, QvError* error)
{
    return ConvertTemplateRecToDictionary(record, error);
}

bool TemplateHandler::checkForBookmarkedPaths(const QvPlistValue& dictionary, QvError* error)
{
    QvError code = kQvNoError;
    // A file with the frame but no custom folder payload is fine. A missing frame, or a value that
    // is not a dictionary, is reported as an error.
    const QvPlistValue payload = FindCustomFolderPayload(dictionary, &code);
    if (code == kQvTemplateNoPayload && dictionary.dictionary() != nullptr) {
        // A template without the custom folder payload has nothing to check.
        QvErrorSet(error, kQvNoError);
        return false;
    }
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return false;
    }
    return handleBookmarkForCustomReportPath(payload, error);
}

// Deletes the bookmark file and drops the bookmark, then turns the flag off and empties the path
// in the file. It logs only when the folder is really gone. It returns true only when that rewrite
// worked, which is what makes getInfo read the file again.
bool TemplateHandler::resetUnreachableFolder(const std::string& folder, QvError* error)
{
    if (fBookmark) {
        // The bookmark names a place that is gone: its file is of no further use.
        if (!fBookmark->plistPath().empty())
            unlink(fBookmark->plistPath().c_str());
        fBookmark.reset();
    }
    const QvError code = correctCustomReportPathInTemplate(false, "");
    if (!PathExists(folder))
        QvLog("The custom report path '%s' does not seem like it exists on your machine.  We have reset the custom "
              "report path in your job template",
              folder.c_str());
    QvErrorSet(error, code);
    return code == kQvNoError;
}

bool TemplateHandler::handleBookmarkForCustomReportPath(const QvPlistValue& payload, QvError* error)
{
    // Every outcome except the reset returns false: the file is left as it is and only the
    // bookmark state changes.
    QvErrorSet(error, kQvNoError);
    try {
        const QvPlistDictionary* fields = payload.dictionary();
        const QvPlistValue data = fields != nullptr ? fields->get(kQvPayloadDataKey) : QvPlistValue();
        if (!data)
            return false;
        // A missing or non-boolean flag counts as off, and any running access is ended.
        if (!data.boolean().value_or(false)) {
            if (fBookmark && fBookmark->isAccessing())
                fBookmark->endBookmarkAccess();
            return false;
        }
        const QvPlistValue description = fields->get(kQvPayloadDescriptionKey);
        if (!description.isString()) {
            QvErrorSet(error, kQvTemplateNoDescription);
            return false;
        }
        const std::string folder = *description.string();
        QvError code = kQvNoError;
        const std::string baseName = getBookmarkFileBasenameForFileExtension(kQvCustomReportBookmarkExtension, &code);
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return false;
        }

        // With a bookmark in hand: an unusable bookmark is an error, and a different folder drops
        // it.
        if (fBookmark) {
            if (!fBookmark->hasPath()) {
                QvErrorSet(error, kQvBookmarkOtherPath);
                return false;
            }
            // A changed folder removes the old bookmark file and drops the bookmark. No new one is
            // made in this call; a later read finds no fBookmark and makes it.
            if (fBookmark->path() != folder) {
                if (fBookmark->isAccessing())
                    fBookmark->endBookmarkAccess();
                if (PathExists(fBookmark->plistPath()) && unlink(fBookmark->plistPath().c_str()) != 0) {
                    QvErrorSet(error, kQvBookmarkNoFolderOrKey);
                    return false;
                }
                fBookmark.reset();
                return false;
            }
            // A failed audit means the folder can no longer be reached, so the template is reset.
            if (!fBookmark->audit())
                return resetUnreachableFolder(folder, error);
            if (!fBookmark->isAccessing() && fBookmark->startBookmarkAccess() != kQvNoError)
                QvLog("The custom report folder '%s' cannot be written to", folder.c_str());
            return false;
        }

        // Built from the base name found in the Bookmarks folder, or with no name when none was
        // found.
        auto bookmark = std::make_unique<BookmarkPath>(baseName.empty() ? nullptr : baseName.c_str());
        bookmark->setBookmarkFileExtension(kQvCustomReportBookmarkExtension);
        code = bookmark->error();
        if (code == kQvNoError)
            code = bookmark->createBookmarkFilePath(fTemplateFolder.c_str());
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return false;
        }
        // An existing bookmark file is loaded against this folder; with no file a new bookmark is
        // made.
        if (!baseName.empty()) {
            code = bookmark->load(folder.c_str());
            if (code == kQvBookmarkOtherPath) {
                // A left-over bookmark of an older folder: replace it by one of this folder.
                unlink(bookmark->plistPath().c_str());
                code = bookmark->set(folder.c_str());
            }
        } else
            code = bookmark->set(folder.c_str());
        fBookmark = std::move(bookmark);
        // A bookmark that was not made, is stale, or loads without resolving points nowhere
        // usable, so the template is reset. Other errors are only reported.
        if (code == kQvBookmarkNotMade || code == kQvBookmarkStale || (code == kQvNoError && !fBookmark->isResolved()))
            return resetUnreachableFolder(folder, error);
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return false;
        }
        // Lack of access is only logged; the template keeps the folder.
        if (fBookmark->startBookmarkAccess() != kQvNoError)
            QvLog("The custom report folder '%s' cannot be written to", folder.c_str());
        return false;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvPlistHandlerNoMemory);
        return false;
    }
}

std::string TemplateHandler::getBookmarkFileBasenameForFileExtension(const char* extension, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    // An empty template folder, a missing extension or an unreadable Bookmarks folder all give an
    // empty name with no error.
    if (fTemplateFolder.empty() || extension == nullptr)
        return {};
    const std::string folder = fTemplateFolder + "/Bookmarks";
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr)
        return {};
    std::vector<std::string> names;
    while (const dirent* entry = readdir(directory))
        names.emplace_back(entry->d_name);
    closedir(directory);
    // Sorting makes the pick stable whatever order readdir gives. For extension "ext" and entries
    // "b.ext", "a.x.ext" and ".ext", "a.x.ext" is rejected because its first dot is not the one
    // before the suffix, ".ext" because nothing precedes the suffix, so the result is "b".
    std::sort(names.begin(), names.end());
    const std::string suffix = std::string(".") + extension;
    for (const std::string& name : names) {
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            name.find('.') == name.size() - suffix.size())
            return name.substr(0, name.size() - suffix.size());
    }
    return {};
}

QvError TemplateHandler::correctCustomReportPathInTemplate(bool flag, const char* path)
{
    // The read and the write happen under one lock, so no other write lands between them.
    std::lock_guard sequence(sequenceLock());
    QvError code = kQvNoError;
    const QvPlistValue dictionary = PlistHandler::getInfo(plistPath().c_str(), &code);
    if (code != kQvNoError)
        return code;
    QvPlistValue payload = FindCustomFolderPayload(dictionary, &code);
    if (code != kQvNoError)
        return code;
    // The payload is shared with the dictionary, so setting its slots changes what is written
    // below.
    payload.dictionary()->set(kQvPayloadDataKey, QvPlistValue::MakeBoolean(flag));
    // A null path is written as an empty path.
    payload.dictionary()->set(kQvPayloadDescriptionKey, QvPlistValue::MakeString(path != nullptr ? path : ""));
    return PlistHandler::setInfo(plistPath().c_str(), dictionary);
}
