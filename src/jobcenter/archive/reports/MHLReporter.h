#pragma once
// The media hash list ("hashlist" version 1.0 XML): creation date, creator block, and one hash
// block per verified copy with its path relative to its destination folder, its size, the task's
// verify end time and hash date, and the source checksum (the bytes written, found again by the
// verification). The same document, listing every destination, is copied into each output folder.
// Texts are XML-escaped; bytes XML cannot carry become U+FFFD (logged once per report).

#include "jobcenter/archive/reports/Reporter.h"

#include <string>
#include <vector>

constexpr QvError kQvMHLNoHostName = 276;

class MHLReporter : public Reporter
{
public:
    MHLReporter() = default;

    QvError writeReport() override;
    std::string extension() override { return "mhl"; }
    unsigned long long calculateItemsToWrite() override { return taskFrameCount(); }
    bool describesEachDestination() const override { return true; }

    QvError writeCreationDate();
    QvError writeCreatorInfo();
    QvError writeHashes();
    QvError writeHashForTask(QvFrameRec* frame);

    std::string createCreationDateBuffer(QvError* error);
    std::string createCreatorInfoBuffer(QvError* error);
    // `pathBytes`, when given, holds each copy's path as bytes (see takeDestinationBytes): a copy
    // whose bytes are not its text is named by that text, with U+FFFD, which is logged.
    std::string createHashForTaskBuffer(const QvTaskInfoRecV2& record, QvError* error,
                                        const std::vector<std::string>* pathBytes = nullptr);

private:
    // Escapes the text; the first text that needed repair is logged.
    std::string escaped(const std::string& text);
    // Logs, the first time only, that a name shows U+FFFD in place of what XML cannot carry.
    void noteRepairedName(const std::string& text);
    bool fLoggedRepair = false;
};

// The part of the destination path after the longest destination folder it starts with (plain
// prefix test), or the whole path without a match. 75 without a folder list, 191 without an
// output or for an empty folder entry.
QvError FindRelativeDestinationPath(const std::string& destinationPath, const std::vector<std::string>* folders,
                                    std::string* relativePath);
