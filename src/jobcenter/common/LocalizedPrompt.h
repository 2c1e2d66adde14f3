#pragma once
// Alert and question prompts: the localised text of a key with values put into its placeholders.
// The values are user text (paths, sizes), so the table's text is never used as a printf format.

#include "foundation/QvError.h"

#include <string>
#include <vector>

// The localised text of `key` with each "%s" or "%@" replaced by the next value, in order, and
// "%%" by "%". A placeholder without a value stays as it is; values beyond the placeholders are
// left out.
std::string QvLocalizedPrompt(const char* key, const std::vector<std::string>& values);

// A code as prompts and log lines show it: "error <code>", with the code's description when it
// has one.
std::string QvPromptErrorText(QvError code);
