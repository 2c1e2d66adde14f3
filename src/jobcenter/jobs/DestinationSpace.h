#pragma once
// What an offload takes on a destination volume, and whether the volume has it: bytes in the file
// system's allocation units (each file rounded up, each folder the job makes one unit), and, where
// the file system has a fixed number of file entries (inodes), one entry per file and folder. A card
// of many small folders or files can exhaust either long before its byte count says so.

#include "jobcenter/jobs/PathInfo.h"

struct QvTemplateRec;

#include <cstdint>

// What the job writes of its own on each destination besides the copies, counted high: the offload
// folder of a preset, the report folder and its reports, the checksum list and the MHL.
constexpr uint64_t kQvJobOwnEntriesPerDestination = 8;

// What one copy of the offload makes on a destination: its files, and its folders (each folder on
// the way from an item's base folder to the item, and every empty folder copied as itself, each
// once).
struct QvOffloadCounts
{
    uint64_t files = 0;
    uint64_t folders = 0;
};

QvOffloadCounts QvCountOffloadItems(const SourceInfoList& items);

// The bytes one copy of the offload takes on a file system that allocates whole units of `unit`
// bytes: each file's size rounded up to a whole unit (an empty file none), each of `folders` one
// unit. A unit of 0 (not known) counts bytes and no folder. Saturates.
uint64_t QvOffloadBytesTaken(const SourceInfoList& items, uint64_t folders, uint64_t unit);

// The job's own files on each destination: the report folder, the report of the template's format
// (0 none, 1 PDF, 2 TXT, 3 CSV), the checksum list and the MHL; the thumbnails a clip shows in a
// detailed PDF (0, 1 or 4).
struct QvJobOwnFiles
{
    int32_t reportFormat = 0;
    bool checksumList = false;
    bool mhl = false;
    uint32_t thumbnailsPerClip = 0;
};

// What the template has the job write besides the copies.
QvJobOwnFiles QvJobOwnFilesOf(const QvTemplateRec& record);

// The bytes the job's own files take on one destination in units of `unit` bytes, counted high:
// each report a fixed part and a part per file of the offload, and the paths it names (each source
// path once and once per destination, `destinationPathBytes` the destinations' paths together); a
// PDF counts each file that may be a clip by its name (QvCameraClipMayBeVideoFile) with a clip's row
// and its thumbnails. Saturates.
uint64_t QvJobOwnBytesTaken(const SourceInfoList& items, const QvJobOwnFiles& files, size_t destinations,
                            uint64_t destinationPathBytes, uint64_t unit);

// What a destination volume offers: free bytes, and its file entries (total 0: none counted).
struct QvDestinationRoom
{
    uint64_t availableBytes = 0;
    uint64_t totalEntries = 0;
    uint64_t availableEntries = 0;
};

// What the copies on one volume need: the bytes with the margin (RequiredOffloadSpace) and the
// entries, for `copies` destinations on it. Saturates.
struct QvDestinationNeed
{
    uint64_t bytes = 0;
    uint64_t entries = 0;
};

QvDestinationNeed QvDestinationNeedFor(uint64_t bytesTakenByOneCopy, const QvOffloadCounts& counts, uint64_t copies);

enum class QvDestinationShortOf
{
    kNothing,
    kBytes,
    kEntries,
};

// Bytes are tested first; entries only on a file system that counts them.
QvDestinationShortOf QvDestinationShortfall(const QvDestinationNeed& need, const QvDestinationRoom& room);
