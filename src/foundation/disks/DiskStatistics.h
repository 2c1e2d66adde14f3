#pragma once
// The I/O counters of a block device (its sysfs "stat" file, the numbers of /proc/diskstats), as a
// record or a dictionary, their difference, and waiting for a disk to fall quiet.

#include "foundation/disks/IODeviceObject.h"
#include "platform/QvPlistValue.h"

#include <cstdint>
#include <functional>

// Errors, retries and latency have no source here and stay 0. Times are in nanoseconds.
struct QvDiskStatisticsRec
{
    uint64_t fReadOperations = 0;
    uint64_t fReadErrors = 0;
    uint64_t fBytesRead = 0;
    uint64_t fReadLatencyTime = 0;
    uint64_t fTotalReadTime = 0;
    uint64_t fReadRetries = 0;
    uint64_t fWriteOperations = 0;
    uint64_t fWriteErrors = 0;
    uint64_t fBytesWritten = 0;
    uint64_t fWriteLatencyTime = 0;
    uint64_t fTotalWriteTime = 0;
    uint64_t fWriteRetries = 0;
};

// The record of a stat file's text: operations, sectors x 512 and milliseconds x 1,000,000; false
// (record cleared) for text that is not at least eight decimal counters.
bool QvParseDiskStatText(const std::string& text, QvDiskStatisticsRec* record);

// A dictionary describing the device: "BSD Name", "Size", "Preferred Block Size", "Removable",
// "Whole", "Device Protocol" (as GetVolumeProtocolWithPathname names it), "Content" (partition
// type), "Volume Kind", "Volume Name" and "Volume UUID" where known. None for no present device.
QvPlistValue CreateDiskDescriptionFromBSDName(const char* name);

// The counters as a dictionary of the twelve keys ("Operations (Read)", "Errors (Read)",
// "Bytes (Read)", "Latency Time (Read)", "Total Time (Read)", "Retries (Read)" and the same for
// "(Write)"); none when the device has no statistics.
QvPlistValue CreateStatisticsForDisk(QvIOObject object);
QvPlistValue CreateStatisticsForDiskWithBSD_Name(const char* name);
// The record, cleared and filled; false when the device has no statistics.
bool GetStatisticsForDisk(QvIOObject object, QvDiskStatisticsRec* record);
bool GetStatisticsForDiskWithBSD_Name(const char* name, QvDiskStatisticsRec* record);
// Record from and to a dictionary; missing keys give 0, a value that is no unsigned 64-bit number
// is missing.
void ConvertDictionaryToDiskStatisticsRec(const QvPlistValue& dictionary, QvDiskStatisticsRec* record);
QvPlistValue CreateDictionaryFromDiskStatisticsRec(const QvDiskStatisticsRec& record);
// Each counter minus the earlier one (unsigned, wrapping).
void SubtractDiskStatistics(QvDiskStatisticsRec* record, const QvDiskStatisticsRec* earlier);

// Waits until the disk's read and write operation counts stay unchanged over two 100 ms intervals
// in a row: true then; false when no sample can be taken or the limit passes (the milliseconds
// rounded up to a multiple of 100, at least 200).
bool WaitForDiskQuiescence(const char* name, uint32_t milliseconds);

// The same over a sampler, a clock in milliseconds and a sleep, for tests.
struct QvQuiescenceHooks
{
    std::function<bool(QvDiskStatisticsRec&)> fSample;
    std::function<double()> fNowMilliseconds;
    std::function<void(uint32_t)> fSleepMilliseconds;
};
bool QvWaitForQuiescence(uint32_t milliseconds, const QvQuiescenceHooks& hooks);
