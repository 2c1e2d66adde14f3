#pragma once
// Alert and question prompts: the localised text of a key with values put into its placeholders.
// The values are user text (paths, sizes), so the table's text is never used as a printf format.

#include <string>
#include <vector>

// The localised text of `key` with each "%s" or "%@" replaced by the next value, in order, and
// "%%" by "%". A placeholder without a value stays as it is; values beyond the placeholders are
// left out.
std::string QvLocalizedPrompt(const char* key, const std::vector<std::string>& values);
