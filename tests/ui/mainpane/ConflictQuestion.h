#pragma once
// Naming-conflict questions for the page tests, built by the task's own question builder. Kept out
// of the page tests' sources: the task header and the form headers both name the conflict frames.

#include "platform/QvPlistValue.h"

#include <string>

namespace mavrel::test {

// The question a task asks for a taken path, in the dictionary form the interface receives; none
// when it cannot be built.
QvPlistValue MakeConflictQuestion(const std::string& current, const std::string& proposed);

} // namespace mavrel::test
