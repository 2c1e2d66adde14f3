// Feeds one text to every parser of time texts: the time code, the duration text and the date text
// in the formats the program reads. Whatever parses is formatted again.

#include "foundation/QvDateTime.h"
#include "foundation/QvTimeCode.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = size > 0 ? std::string(reinterpret_cast<const char*>(data), size) : std::string();

    QvError error = 0;
    const QvTimeCode code(text.c_str(), &error);
    const QvTimeCode reference("10:00:00:00", nullptr);
    (void)code.isGreaterThan(reference);
    (void)code.isEqualTo(reference);

    const QvDateTimeRec duration = QvDateTimeGetDateTimeFromDurationString(text.c_str(), &error);
    if (error == 0)
        std::free(QvDateTimeCreateDurationString(QvDateTimeAdd(duration, duration), nullptr));

    static const char* const kFormats[] = {"%Y-%m-%d %H:%M:%S", "%m/%d/%Y", "%m/%d/%Y %H:%M", "%d %b %Y %I:%M %p",
                                           "%s"};
    for (const char* format : kFormats) {
        const double time = QvDateTimeGetTimeFromString(text.c_str(), format, &error);
        if (error == 0) {
            std::free(QvDateTimeCreateStringForTime(format, nullptr, time));
            std::free(QvDateTimeCreateTimeIntervalString(nullptr, 0, time));
        }
    }
    std::string reformatted = text;
    (void)QvDateTimeReformatDateNSString(&reformatted, "%Y-%m-%d %H:%M:%S", "%c");
    return 0;
}
