#pragma once
// The value rules of the form rows, apart from any widget: what a typed stepper number becomes, which
// choice a stored index selects, and how a path is shown and compared.

#include "foundation/QvError.h"
#include "platform/QvPlistValue.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

// Bounds of the stepper row.
constexpr int32_t kQvStepperMinimum = 0;
constexpr int32_t kQvStepperMaximum = 25;

struct QvTypedStepperNumber
{
    int32_t value = 0; // what "Data" and the controls take
    bool cut = false;  // the typed number was above the maximum
};

// A typed stepper text: a whole number in decimal. Above the maximum (any length) it is cut to the
// maximum; a negative number outside the 32-bit range, an empty text or any other text is 2100.
std::optional<QvTypedStepperNumber> QvReadTypedStepperNumber(const QString& text, QvError* error);

// A stored stepper "Data": a whole number in the 32-bit range, else none (2019).
std::optional<int32_t> QvStoredStepperNumber(const QvPlistValue& data);

// The choice a stored "Data" selects among `count` choices (0 is the first): an index in range,
// else the first (a value of another type, a negative index or one past the list).
int QvStoredChoiceIndex(const QvPlistValue& data, int count);

// A chosen or dropped path as it is stored and compared: without a trailing "/" (except "/").
std::string QvNormalisedFormPath(const std::string& path);
// The name a path row shows: the last component ("/" for the root); empty only for an empty path.
std::string QvFormPathName(const std::string& path);
