// The form rows' value rules: stepper numbers, stored choices and shown paths.

#include "ui/toolkit/forms/FormValueRules.h"

#include "ui/toolkit/UiErrors.h"

#include <limits>

std::optional<QvTypedStepperNumber> QvReadTypedStepperNumber(const QString& text, QvError* error)
{
    // The error starts as not-a-number, so every early return reports it; only the two success
    // paths clear it.
    QvErrorSet(error, kQvFormNotANumber);
    qsizetype start = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'-' || text[0] == u'+')) {
        negative = text[0] == u'-';
        start = 1;
    }
    // An empty text or a lone sign has no digits: "-" gives start 1 and size 1, so none.
    if (start >= text.size()) {
        return std::nullopt;
    }
    for (qsizetype index = start; index < text.size(); ++index) {
        if (text[index] < u'0' || text[index] > u'9') {
            return std::nullopt;
        }
    }
    bool fits = false;
    const qlonglong number = text.toLongLong(&fits);
    // A positive number is cut, never refused: "30" gives 25, and "99999999999999999999" fails
    // toLongLong but still gives 25; both set cut. A negative number such as "-5" comes back as
    // -5, since the minimum is not applied here.
    if (!negative) {
        // A positive number too long for any integer is still above the maximum.
        if (!fits || number > kQvStepperMaximum) {
            QvErrorSet(error, kQvNoError);
            return QvTypedStepperNumber{kQvStepperMaximum, true};
        }
    } else if (!fits || number < std::numeric_limits<int32_t>::min()) {
        return std::nullopt;
    }
    QvErrorSet(error, kQvNoError);
    return QvTypedStepperNumber{static_cast<int32_t>(number), false};
}

std::optional<int32_t> QvStoredStepperNumber(const QvPlistValue& data)
{
    const std::optional<int64_t> number = data.int64();
    // A value of another type or out of range, such as 2147483648, gives none.
    if (!number || *number < std::numeric_limits<int32_t>::min() || *number > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(*number);
}

int QvStoredChoiceIndex(const QvPlistValue& data, int count)
{
    const std::optional<int64_t> index = data.int64();
    // With count 3, a stored 3 or -1 selects index 0.
    if (!index || *index < 0 || *index >= count) {
        return 0;
    }
    return static_cast<int>(*index);
}

std::string QvNormalisedFormPath(const std::string& path)
{
    std::string result = path;
    // The loop stops at one character: "/a/b//" becomes "/a/b", and "//" becomes "/".
    while (result.size() > 1 && result.back() == '/') {
        result.pop_back();
    }
    return result;
}

std::string QvFormPathName(const std::string& path)
{
    const std::string normalised = QvNormalisedFormPath(path);
    if (normalised.empty() || normalised == "/") {
        return normalised;
    }
    // "/a/b/" is normalised to "/a/b" and gives "b"; a path without a slash is its own name.
    const size_t slash = normalised.rfind('/');
    return slash == std::string::npos ? normalised : normalised.substr(slash + 1);
}
