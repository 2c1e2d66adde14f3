// Alert and question prompts: a localised text with values put into its placeholders.

#include "jobcenter/common/LocalizedPrompt.h"

#include "foundation/QvString.h"

// A lone "%" at the end is copied, and any other "%x" or an unfilled placeholder keeps its "%"
// while the next character is copied on the following pass: "Copy %s to %s (%d%%)" with the single
// value A gives "Copy A to %s (%d%)".
std::string QvLocalizedPrompt(const char* key, const std::vector<std::string>& values)
{
    const std::string text = QvStringGetLocalizeNSString(key);
    std::string prompt;
    prompt.reserve(text.size());
    size_t next = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%' || at + 1 == text.size()) {
            prompt += text[at];
            continue;
        }
        const char kind = text[at + 1];
        if (kind == '%') {
            prompt += '%';
            ++at;
        } else if ((kind == 's' || kind == '@') && next < values.size()) {
            prompt += values[next++];
            ++at;
        } else {
            prompt += '%';
        }
    }
    return prompt;
}

std::string QvPromptErrorText(QvError code)
{
    const std::string description = QvErrorGetDescription(code);
    return "error " + std::to_string(code) + (description.empty() ? "" : ": " + description);
}
