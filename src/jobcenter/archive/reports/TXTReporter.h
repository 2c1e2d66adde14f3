#pragma once
// The plain-text offload report (format 2, "txt"): title, offload and machine details, notes, then
// either a one-line summary or every source, clip and file with its destinations. Names, clip values
// and the job ID are written as QvReportEscapeName writes them, so none adds or ends a line.

#include "jobcenter/archive/reports/OffloadDetailedReporter.h"

class TXTReporter : public OffloadDetailedReporter
{
public:
    TXTReporter() = default;

    QvError writeReport() override;
    std::string extension() override { return "txt"; }
    // One pass for the clips, one for the files.
    unsigned long long calculateItemsToWrite() override { return 2ull * taskFrameCount(); }
    QvError writeContentFromTaskPacket() override;

protected:
    // Names are written by their bytes, each part that is no plain text as a visible code.
    bool writesNameBytes() const override { return true; }

private:
    QvError writeSourceIntroductions(std::string& text);
    // Errors of single clips leave them out; they never end the report.
    QvError writeClipPass(std::string& text);
    QvError writeFilePass(std::string& text);
    void appendDestinations(std::string& text, const QvDetailedTaskTexts& task, const char* indent) const;
};
