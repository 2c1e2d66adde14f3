// What a job ID may hold.

#include "jobcenter/common/JobIDRules.h"

#include "jobcenter/archive/reports/ReportTextEscaping.h"

#include <unicode/uchar.h>

#include <algorithm>

bool QvJobIDHoldsControl(std::string_view jobID)
{
    const std::u32string characters = QvReportNameCharacters(jobID);
    return std::any_of(characters.begin(), characters.end(), [](char32_t character) {
        return u_charType(static_cast<UChar32>(character)) == U_CONTROL_CHAR;
    });
}
