#pragma once
// The failure of the Sony clip code's own checks: "assertion failure: " and the check that failed.
// It never crosses the task's boundary, which turns it into the format's code.

#include <stdexcept>
#include <string>

namespace util {

class assertion_failure : public std::runtime_error
{
public:
    explicit assertion_failure(const std::string& check) : std::runtime_error("assertion failure: " + check) {}
};

// Throws assertion_failure with the text when the condition does not hold.
inline void require(bool condition, const char* check)
{
    if (!condition)
        throw assertion_failure(check);
}

} // namespace util
