// The offload folder name of a frozen destination preset.

#include "jobcenter/config/PresetSnapshot.h"

#include <cstdio>
#include <map>

std::string PresetSnapshot::offloadFolderName(const char* jobID, time_t now) const
{
    const std::string& pattern = offloadFolderPattern;
    // The struct starts zeroed, so if localtime_r fails the date reads as month "01", day "00" and
    // year "1900" instead of undefined fields.
    struct tm local = {};
    localtime_r(&now, &local);
    char month[16], day[16], year[16];
    std::snprintf(month, sizeof month, "%02d", local.tm_mon + 1);
    std::snprintf(day, sizeof day, "%02d", local.tm_mday);
    std::snprintf(year, sizeof year, "%d", local.tm_year + 1900);

    // Positions are found in the pattern first, so a job ID holding "<DAY>" stays as typed.
    std::map<size_t, std::pair<size_t, std::string>> replacements;
    // Only the first place of each token is planned. Keys are start positions, and two different
    // tokens can never start at the same place, so emplace never drops a planned replacement.
    const auto plan = [&](const char* token, const std::string& value) {
        const size_t at = pattern.find(token);
        if (at != std::string::npos)
            replacements.emplace(at, std::make_pair(std::string(token).size(), value));
    };
    if (jobID != nullptr)
        plan("<JOB ID>", jobID);
    plan("<MONTH>", month);
    plan("<DAY>", day);
    plan("<YEAR>", year);

    std::string result;
    size_t next = 0;
    // The map walks positions in rising order. Each step copies the text since the last token,
    // then the value, then skips the token's length. For "<DAY>x" with tm_mday 5: at 0 it appends
    // "05", next becomes 5, and the tail adds "x", giving "05x".
    for (const auto& [at, replacement] : replacements) {
        result.append(pattern, next, at - next);
        result += replacement.second;
        next = at + replacement.first;
    }
    result.append(pattern, next, std::string::npos);
    return result;
}
