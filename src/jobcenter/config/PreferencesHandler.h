#pragma once
// What the program remembers about update checks and the splash window:
// <data folder>/Preferences/MavrelUserPreferences.plist, seeded from DefaultPreferences.plist.

#include "jobcenter/config/ConfigHandler.h"
#include "jobcenter/config/ConfigPayloads.h"

#include <string>

// The time stamp that means "none".
constexpr const char* kQvPreferencesNoTimeStamp = "2001-01-01 12:00:00";
// Longest time stamp kept; a longer one is taken as none.
constexpr size_t kQvPreferencesTimeStampMaximum = 1023;

struct QvPreferencesRec
{
    double updateCheckInterval = -1; // seconds; -1 is one week
    std::string lastUpdateCheckTimeStamp = kQvPreferencesNoTimeStamp;
    std::string updateLaterTimeStamp = kQvPreferencesNoTimeStamp;
    bool alwaysShowSplashWindow = true;
};

constexpr QvError kQvPreferencesNoRecord = 98;
constexpr QvError kQvPreferencesNoFrame = kQvConfigNoFrame;
constexpr QvError kQvPreferencesNoPayload = kQvConfigNoPayload;
constexpr QvError kQvPreferencesNoKey = kQvConfigNoKey;
constexpr QvError kQvPreferencesNoDataType = 99;

class PreferencesHandler : public ConfigHandler
{
public:
    explicit PreferencesHandler(std::string dataFolder);
    ~PreferencesHandler() override;

    static PreferencesHandler* shared();

    QvError setPath(std::string dataFolder) override;

    // A new record (delete) from the user's file; null with the code.
    QvPreferencesRec* preferencesRec(QvError* error);
    QvError checkPreferences();
    QvError writePreferencesRec(const QvPreferencesRec* record);

    QvError saveSplashWindowShowState(bool show);
    // False whenever anything is missing.
    bool splashWindowShowState(QvError* error);
    // True for 4, 14, 24, ...
    static bool canShowSplashWindow(long long count);
    static long long splashWindowInterval() { return 10; }
};

// A copy of the payload whose "DataType" is `to` when it was `from`; 99 without a readable type.
QvPlistValue CheckPayloadRefDataType(const QvPlistValue& payload, int32_t from, int32_t to, QvError* error);
QvPlistValue CreateUpdatesFrameRef(const QvPreferencesRec& record, QvError* error);
QvPlistValue CreateSplashWindowFrameRef(const QvPreferencesRec& record, QvError* error);
QvPlistValue ConvertPreferencesRecToDictionary(const QvPreferencesRec* record, QvError* error);
// Fill the record's part from its frame of the dictionary; false when the frame is not there (the
// splash window is then always shown). The visitors store the value of each key they know.
bool SetUpdateInfo(QvPreferencesRec& record, const QvPlistValue& dictionary);
bool SetSplashWindowInfo(QvPreferencesRec& record, const QvPlistValue& dictionary);
void InsertUpdateInfo(QvPreferencesRec& record, const QvPlistValue& payload, const std::string& key);
void InsertSplashWindowInfo(QvPreferencesRec& record, const QvPlistValue& payload, const std::string& key);
// Fills the record; returns how many of the two frames were there.
int SetPreferencesRecFromDictionary(const QvPlistValue& dictionary, QvPreferencesRec& record);
