// What a job ID may hold.

#include "jobcenter/common/JobIDRules.h"

#include "jobcenter/archive/reports/ReportTextEscaping.h"

#include <algorithm>

bool QvJobIDHoldsCodedCharacter(std::string_view jobID)
{
    // The reports' own rule: an ID they would write as it is stands in every report, the log and
    // the report folder's name exactly as typed.
    const std::vector<bool> coded = QvReportCodedCharacters(QvReportNameCharacters(jobID));
    return std::any_of(coded.begin(), coded.end(), [](bool asCode) { return asCode; });
}
