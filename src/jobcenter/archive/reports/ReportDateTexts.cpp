// The date and interval texts of a report's task records, each distinct text converted once.

#include "jobcenter/archive/reports/ReportDateTexts.h"

#include "foundation/QvDateTime.h"
#include "jobcenter/archive/reports/DetailedReportTexts.h"
#include "jobcenter/archive/reports/Reporter.h"

namespace {

// Remembers a successful conversion, forgetting everything once the bound is reached.
void Remember(std::unordered_map<std::string, std::string>& texts, size_t bound, std::string key,
              const std::string& value)
{
    if (texts.size() >= bound)
        texts.clear();
    texts.emplace(std::move(key), value);
}

} // namespace

QvError ReportDateTexts::reformat(std::string* text)
{
    if (text == nullptr)
        return QvDateTimeReformatDateNSString(text, kQvStoredDateFormat, kQvTaskInfoTimeFormat);
    if (const auto known = fReformatted.find(*text); known != fReformatted.end()) {
        *text = known->second;
        return kQvNoError;
    }
    std::string stored = *text;
    const QvError code = QvDateTimeReformatDateNSString(text, kQvStoredDateFormat, kQvTaskInfoTimeFormat);
    if (code == kQvNoError)
        Remember(fReformatted, kMaxRemembered, std::move(stored), *text);
    return code;
}

std::string ReportDateTexts::interval(const std::string& start, const std::string& end, QvError* error)
{
    // The length prefix keeps every pair of texts apart.
    std::string key = std::to_string(start.size());
    key += ':';
    key += start;
    key += end;
    if (const auto known = fIntervals.find(key); known != fIntervals.end()) {
        QvErrorSet(error, kQvNoError);
        return known->second;
    }
    QvError code = kQvNoError;
    std::string text = QvReportIntervalText(start, end, kQvTaskInfoTimeFormat, &code);
    QvErrorSet(error, code);
    if (code == kQvNoError)
        Remember(fIntervals, kMaxRemembered, std::move(key), text);
    return text;
}
