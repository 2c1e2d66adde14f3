#pragma once
// The job template: the checksum and report choices a new job starts with.
// <data folder>/Job/Template/MavrelTemplate.plist, seeded from DefaultTemplate.plist; the custom
// report folder is kept reachable through a bookmark in Job/Template/Bookmarks.

#include "jobcenter/config/BookmarkPath.h"
#include "jobcenter/config/ConfigHandler.h"
#include "jobcenter/config/ConfigPayloads.h"

#include <cstdint>
#include <memory>
#include <string>

struct QvPacketRec;

// Longest notes and custom name read from a file, in bytes.
constexpr size_t kQvTemplateNotesMaximum = 511;
constexpr size_t kQvTemplateCustomNameMaximum = 49;

struct QvTemplateRec
{
    int32_t verificationType = 0; // 0 checksums, 1 file sizes only
    int32_t checksumType = 0;     // QvChecksum
    int32_t reportFormat = 1;     // QvReportFormat: 0 none, 1 PDF, 2 TXT, 3 CSV
    int32_t reportType = 0;       // 0 detailed, 1 summarised
    bool saveReportToReportFolder = false;
    std::string customReportFolderPath;
    int32_t checksumStorageOption = 0;
    int32_t thumbnailOption = 1;
    bool thumbnailForFirstFrame = false;
    bool onlyWriteVideoFilesInReport = false;
    std::string reportNotes;
    std::string reportCustomName;
    bool generateMHLReport = true;
};

constexpr QvError kQvTemplateNoRecord = 98;
constexpr QvError kQvTemplateNoFrameKey = 222;
constexpr QvError kQvTemplateNoFrame = kQvConfigNoFrame;
constexpr QvError kQvTemplateNoPayload = kQvConfigNoPayload;
constexpr QvError kQvTemplateNoKey = kQvConfigNoKey;
constexpr QvError kQvTemplateNoDescription = 51;

constexpr const char* kQvCustomReportBookmarkExtension = "customReportBookmark";

class TemplateHandler : public ConfigHandler
{
public:
    explicit TemplateHandler(std::string dataFolder);
    ~TemplateHandler() override;

    static TemplateHandler* shared();

    QvError setPath(std::string dataFolder) override;
    std::string templateFolder() const { return fTemplateFolder; }

    using PlistHandler::getInfo;
    using PlistHandler::setInfo;
    // For the handler's own file, the custom report bookmark is checked after the read; when that
    // changed the template, the file is read again.
    QvPlistValue getInfo(const char* path, QvError* error) override;
    // 222 before anything is written when the frame is missing; then the bookmark check.
    QvError setInfo(const char* path, const QvPlistValue& dictionary) override;

    // New records (delete); null with the code.
    QvTemplateRec* templateRec(QvError* error);
    QvTemplateRec* templateRec(const char* path, QvError* error);
    static QvTemplateRec* createTemplateRecFromPacket(const QvPlistValue& dictionary, QvError* error);
    static QvTemplateRec* createTemplateRecFromPacket(QvPacketRec* packet, QvError* error);
    QvPacketRec* packet(QvError* error);

    QvError checkTemplate();
    QvError writeTemplateRec(const QvTemplateRec* record);
    QvPlistValue convertTemplateRecToDictionary(const QvTemplateRec* record, QvError* error);

    bool checkForBookmarkedPaths(const QvPlistValue& dictionary, QvError* error);
    bool handleBookmarkForCustomReportPath(const QvPlistValue& payload, QvError* error);
    // The base name of the first file in Bookmarks with exactly this extension; "" when none.
    std::string getBookmarkFileBasenameForFileExtension(const char* extension, QvError* error);
    QvError correctCustomReportPathInTemplate(bool flag, const char* path);

    // The custom report bookmark, or null (for the job's report writers and tests).
    const BookmarkPath* customReportBookmark() const { return fBookmark.get(); }

private:
    bool resetUnreachableFolder(const std::string& folder, QvError* error);

    std::unique_ptr<BookmarkPath> fBookmark;
    std::string fTemplateFolder;
};

// Stores the value of a key it knows (a choice outside its list takes the default, logged).
void InsertChecksumReportsInfo(QvTemplateRec& record, const QvPlistValue& payload, const std::string& key);
// Fills the record from the template dictionary (absent or damaged values keep the defaults,
// logged); false when the frame is missing.
bool SetChecksumReportsInfo(QvTemplateRec& record, const QvPlistValue& dictionary);
QvPlistValue CreateChecksumsAndReportsFrameRef2(const QvTemplateRec& record, QvError* error);
QvPlistValue ConvertTemplateRecToDictionary(const QvTemplateRec* record, QvError* error);
