#pragma once
// The offload report as comma-separated values (format 3, "csv"): a line of job facts, then a
// summary line or a title line and one line of 21 cells per file and destination, then a line of
// machine facts. Every cell is quoted and a quote inside it doubled (RFC 4180), so every cell reads
// back as it was written; names, clip values and the job ID are written as QvReportEscapeName writes
// them, so each file's row is one line; only the notes cell keeps the user's line breaks, each
// further line indented. Lines end with LF.

#include "jobcenter/archive/reports/OffloadDetailedReporter.h"

class CSVReporter : public OffloadDetailedReporter
{
public:
    CSVReporter() = default;

    QvError writeReport() override;
    std::string extension() override { return "csv"; }
    unsigned long long calculateItemsToWrite() override { return taskFrameCount(); }
    QvError writeContentFromTaskPacket() override;

protected:
    // Names are written by their bytes, each part that is no plain text as a visible code.
    bool writesNameBytes() const override { return true; }

private:
    void appendTitleLine(std::string& text) const;
};
