#pragma once
// The checksum list: one line per verified copy, "<checksum> TAB <destination path> LF" (for
// xxHash-64 two spaces in place of the TAB, the one form xxhsum reads), named
// <short name>ChecksumFile.<short name> (md5ChecksumFile.md5). A line is written only for a task
// whose verification finished without error, and its checksum is the source's (the hash of the
// bytes written, which the verification found again), so every line can be re-checked later. A
// name that would break its line is escaped as md5sum writes it (see ChecksumReporter.cpp).

#include "jobcenter/archive/reports/Reporter.h"

#include <string>

class ChecksumReporter : public Reporter
{
public:
    ChecksumReporter() = default;

    // By the template's checksum storage option: 1 the folder itself, 2 its "ChecksumFiles"
    // subfolder (made first; nothing when it cannot be made), anything else nothing.
    void addOutputPath(const char* folder) override;
    QvError writeReport() override { return writeAllHashes(); }
    std::string extension() override { return checksumShortNameString(); }
    char* filename(QvError* error) override;
    unsigned long long calculateItemsToWrite() override { return taskFrameCount(); }
    bool describesEachDestination() const override { return true; }

    QvError writeAllHashes();
    // The lines of one task ("" for a task that has none).
    std::string createChecksumHashBuffer(const QvTaskInfoRecV2& record, QvError* error);
};
