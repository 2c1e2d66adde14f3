#pragma once
// The user's settings: how jobs run, how errors are avoided, notifications, how many archived jobs
// are kept. One file, <data folder>/Settings/MavrelUserSettings.plist, seeded from
// DefaultSettings.plist. Each job takes its own copy of the record.

#include "jobcenter/config/ConfigHandler.h"

#include <cstdint>
#include <string>

struct QvSettingsRec
{
    bool jobExecutionType = false; // false: one job at a time through the queue
    bool autoEjectCards = false;
    bool ignoreHiddenFoldersAndFiles = false;
    int32_t maxArchive = 25; // as stored; QvSettingsEffectiveMaxArchive gives the count to keep
    bool keepOriginalFileCreationDate = false;
    bool keepOriginalFileModificationDate = true;
    bool cancelJobOnError = false;
    bool resolveNamingConflicts = true;
    bool alertOnSourceChanges = true;
    bool sourceIntegrityVerification = false;
    bool makeAlertSounds = true;
};

constexpr QvError kQvSettingsNoRecord = 98;
constexpr QvError kQvSettingsNoDictionary = 101;
constexpr QvError kQvSettingsNoFrame = 102;

constexpr int32_t kQvMaxArchiveLimit = 25;

// The number of archived jobs to keep: 0 to 25 as stored, above 25 taken as 25 and below 0 as 0,
// each of those with two log lines ("The max archive was set to ..." naming the range, and the
// advice to restore the default settings).
int32_t QvSettingsEffectiveMaxArchive(int32_t stored);

class SettingsHandler : public ConfigHandler
{
public:
    explicit SettingsHandler(std::string dataFolder);
    ~SettingsHandler() override;

    static SettingsHandler* shared();

    QvError setPath(std::string dataFolder) override;

    // A new record (delete) filled from the user's file; null with the code.
    QvSettingsRec* settingsRec(QvError* error);
    // Start-up: seeds a missing file, sets a damaged one aside, or rewrites it in the current layout.
    QvError checkSettings();
    QvError writeSettingsRec(const QvSettingsRec* record);
};

// The file dictionary's frames and the whole dictionary.
QvPlistValue CreateFileTransfersFrameRef(const QvSettingsRec& record, QvError* error);
QvPlistValue CreateErrorAvoidanceFrameRef(const QvSettingsRec& record, QvError* error);
QvPlistValue CreateNotificationsFrameRef(const QvSettingsRec& record, QvError* error);
QvPlistValue ConvertSettingsRecToDictionary(const QvSettingsRec* record, QvError* error);
// Fill the record's part from its frame of the dictionary (file transfers: bytes 0 to 5, error
// avoidance: 6 to 9, notifications: 10); false when the frame is not there. The visitors store the
// value of each key they know (a value of the wrong kind takes the default, logged) and skip others.
bool SetFileTransferInfo(QvSettingsRec& record, const QvPlistValue& dictionary);
bool SetErrorAvoidanceInfo(QvSettingsRec& record, const QvPlistValue& dictionary);
bool SetNotificationsInfo(QvSettingsRec& record, const QvPlistValue& dictionary);
void InsertFileTransferInfo(QvSettingsRec& record, const QvPlistValue& payload, const std::string& key);
void InsertErrorAvoidanceInfo(QvSettingsRec& record, const QvPlistValue& payload, const std::string& key);
void InsertNotificationsInfo(QvSettingsRec& record, const QvPlistValue& payload, const std::string& key);
// Fills the record from the dictionary; absent keys keep the built-in defaults except the two
// keep-date settings (false). Returns how many of the three frames were there.
int SetSettingsRecFromDictionary(const QvPlistValue& dictionary, QvSettingsRec& record);
