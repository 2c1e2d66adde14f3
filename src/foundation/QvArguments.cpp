// The program's command-line arguments, read once, and the look-ups over them.

#include "foundation/QvArguments.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>

namespace {

// fLoaded tells "not read yet" from a list that was read and is empty; both fields are touched
// only under fMutex.
struct ArgumentList
{
    std::mutex fMutex;
    bool fLoaded = false;
    std::vector<std::string> fArguments;
};

ArgumentList& Arguments()
{
    // Built on first use; the language makes that first construction thread-safe.
    static ArgumentList list;
    return list;
}

// Runs `body` on the list under its lock, reading procfs the first time.
template <typename Body>
auto WithArguments(Body body)
{
    ArgumentList& list = Arguments();
    std::lock_guard<std::mutex> lock(list.fMutex);
    // An unreadable file still sets fLoaded, so the empty list stays and procfs is not read again;
    // SetArguments before the first look-up means procfs is never read.
    if (!list.fLoaded) {
        list.fArguments = ReadArgumentsFromFile("/proc/self/cmdline");
        list.fLoaded = true;
    }
    // The body runs under the lock, which is not recursive: it must not call another function here
    // that takes it.
    return body(list.fArguments);
}

bool IndexIsValid(int index, const std::vector<std::string>& arguments)
{
    // Index 0, the program path, is refused: for {"/bin/x", "-n", "5"} only 1 and 2 are valid.
    return index > 0 && static_cast<size_t>(index) < arguments.size();
}

std::optional<std::string> ArgumentAt(int index)
{
    try {
        return WithArguments([index](const std::vector<std::string>& arguments) -> std::optional<std::string> {
            if (!IndexIsValid(index, arguments))
                return std::nullopt;
            // A copy is returned, so the caller holds nothing into the list once the lock is
            // released.
            return arguments[static_cast<size_t>(index)];
        });
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// A number in the decimal style: optional sign, integer digits, optional "." and fraction digits,
// at least one digit in all.
struct DecimalText
{
    bool fNegative = false;
    std::string_view fUnsigned; // the text without its sign
    std::string_view fIntegerDigits;
};

std::optional<DecimalText> SplitDecimal(std::string_view text)
{
    DecimalText decimal;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        decimal.fNegative = text.front() == '-';
        text.remove_prefix(1);
    }
    decimal.fUnsigned = text;
    size_t position = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9')
        ++position;
    decimal.fIntegerDigits = text.substr(0, position);
    size_t digits = position;
    if (position < text.size() && text[position] == '.') {
        ++position;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            ++position;
            ++digits;
        }
    }
    // Examples: "-12.5" passes with integer digits "12"; ".5" and "5." pass; "", "+" and "." (no
    // digit) and "12abc" and "1e3" (text left over) fail.
    if (digits == 0 || position != text.size())
        return std::nullopt;
    return decimal;
}

// The integer part of a decimal text, exactly (no detour through a double).
template <typename Integer>
bool ReadIntegerPart(const std::string& text, Integer& value)
{
    const std::optional<DecimalText> decimal = SplitDecimal(text);
    if (!decimal)
        return false;
    std::string integer = decimal->fNegative ? "-" : "";
    // Empty integer digits read as "0", so ".5" and "-.5" give 0.
    integer += decimal->fIntegerDigits.empty() ? std::string_view("0") : decimal->fIntegerDigits;
    Integer result{};
    const auto [end, status] = std::from_chars(integer.data(), integer.data() + integer.size(), result);
    // from_chars reports a value outside the type, such as "3000000000" for int, and `value` stays
    // untouched.
    if (status != std::errc() || end != integer.data() + integer.size())
        return false;
    value = result;
    return true;
}

template <typename Integer>
bool IntegerArgument(Integer* value, int index)
{
    if (value == nullptr)
        return false;
    try {
        const std::optional<std::string> argument = ArgumentAt(index);
        return argument && ReadIntegerPart(*argument, *value);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

// Setting fLoaded keeps the lazy procfs read from ever replacing this list.
void SetArguments(std::vector<std::string> arguments)
{
    ArgumentList& list = Arguments();
    std::lock_guard<std::mutex> lock(list.fMutex);
    list.fArguments = std::move(arguments);
    list.fLoaded = true;
}

std::vector<std::string> ReadArgumentsFromFile(const char* path)
{
    if (path == nullptr)
        return {};
    try {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return {};
        const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        // bad() marks a read error; reaching the end of the file alone does not.
        if (file.bad())
            return {};

        // Each argument ends with a NUL; a last one without it still counts.
        std::vector<std::string> arguments;
        size_t start = 0;
        // "a\0b\0" and "a\0b" both give {"a", "b"}; "a\0\0b" gives {"a", "", "b"}, keeping the
        // empty argument; a trailing NUL adds nothing because the loop stops when start reaches
        // the size.
        while (start < content.size()) {
            size_t end = content.find('\0', start);
            if (end == std::string::npos)
                end = content.size();
            arguments.emplace_back(content, start, end - start);
            start = end + 1;
        }
        return arguments;
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::string> GetArguments()
{
    try {
        // The copy is made under the lock.
        return WithArguments([](const std::vector<std::string>& arguments) { return arguments; });
    } catch (const std::bad_alloc&) {
        return {};
    }
}

bool ArgumentsContain(const std::string& text)
{
    return IndexOfArgument(text) >= 0;
}

int IndexOfArgument(const std::string& text)
{
    try {
        // Index 0 is searched too, so text equal to the program path gives 0 and counts for
        // ArgumentsContain.
        return WithArguments([&text](const std::vector<std::string>& arguments) {
            for (size_t index = 0; index < arguments.size(); ++index) {
                if (arguments[index] == text)
                    return static_cast<int>(index);
            }
            return -1;
        });
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

const char* StringArgumentAtIndex(int index)
{
    // One copy per thread: a shared buffer would be overwritten by another thread's call.
    thread_local std::string copy;
    try {
        copy = ArgumentAt(index).value_or(std::string());
    } catch (const std::bad_alloc&) {
        // Without memory the buffer is emptied, so "" is returned.
        copy.clear();
    }
    return copy.c_str();
}

bool NumberArgumentAtIndex(double* number, int index)
{
    if (number == nullptr)
        return false;
    try {
        const std::optional<std::string> argument = ArgumentAt(index);
        if (!argument)
            return false;
        // The sign is split off first because from_chars refuses a leading "+"; the check also
        // refuses "inf", "nan" and exponents before from_chars sees them.
        const std::optional<DecimalText> decimal = SplitDecimal(*argument);
        if (!decimal)
            return false;
        // from_chars reads in the C locale whatever the global one, and reports out-of-range values.
        double value = 0;
        const char* first = decimal->fUnsigned.data();
        const char* last = first + decimal->fUnsigned.size();
        // The fixed format reads digits and fraction only; a value too large for a double fails
        // with result_out_of_range. The sign is applied after reading, so "-0" gives negative
        // zero.
        const auto [end, status] = std::from_chars(first, last, value, std::chars_format::fixed);
        if (status != std::errc() || end != last)
            return false;
        *number = decimal->fNegative ? -value : value;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool IntegerArgumentAtIndex(int* value, int index)
{
    // Values beyond int's range, such as "3000000000", are refused here while the long long form
    // accepts them.
    return IntegerArgument(value, index);
}

bool LongLongArgumentAtIndex(long long* value, int index)
{
    return IntegerArgument(value, index);
}
