#pragma once
// The date texts of one report's task records. A job copies its files within a few seconds, so
// the same times come back for thousands of tasks: each distinct text is converted once (every
// conversion goes through mktime, which rereads the time zone). One per report, so a time-zone
// change shows from the next report on.

#include "foundation/QvError.h"

#include <string>
#include <unordered_map>

class ReportDateTexts
{
public:
    // A stored time ("%Y-%m-%d %H:%M:%S") in the task-record form; the conversion's code otherwise
    // (the text is then unchanged).
    QvError reformat(std::string* text);
    // The time between two task-record times (QvReportIntervalText with the task-record form).
    std::string interval(const std::string& start, const std::string& end, QvError* error);

private:
    // Bounded: a report's times span the job, but a hostile archive could hold any number of them.
    static constexpr size_t kMaxRemembered = 4096;

    std::unordered_map<std::string, std::string> fReformatted;
    std::unordered_map<std::string, std::string> fIntervals;
};
