#pragma once
// The program's command-line arguments, program path first. The list is read once from
// /proc/self/cmdline unless the program's main (or a test) sets it.

#include <string>
#include <vector>

// Replaces the argument list (main passes argv; tests pass their own lists).
void SetArguments(std::vector<std::string> arguments);

// The arguments in a NUL-separated file such as /proc/self/cmdline; empty when it cannot be read.
std::vector<std::string> ReadArgumentsFromFile(const char* path);

// The argument list.
std::vector<std::string> GetArguments();

// True when one argument equals the text exactly (case included).
bool ArgumentsContain(const std::string& text);

// The index of the first argument equal to the text; -1 when there is none.
int IndexOfArgument(const std::string& text);

// The whole argument at the index; "" for an index of 0 or less or not below the count. The text
// belongs to the calling thread and stays valid until that thread's next call.
const char* StringArgumentAtIndex(int index);

// The argument at the index (above 0, below the count) read as a decimal number in the C locale:
// an optional sign, digits and an optional fraction, nothing else ("1,5", "12abc", "1e3" and " 1"
// are refused). False, with the output untouched, for any other text, a null output or a value
// outside the target type's range. The integer forms take the number's integer part ("12.9"
// gives 12).
bool NumberArgumentAtIndex(double* number, int index);
bool IntegerArgumentAtIndex(int* value, int index);
bool LongLongArgumentAtIndex(long long* value, int index);
