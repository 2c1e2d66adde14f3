// Texts of result codes: the localisation table holds them, one key per code, so a code shown in a
// log line, an alert, a report or the driver's output carries words in the user's language.

#include "foundation/QvError.h"

#include "foundation/QvLocalisation.h"

#include <new>

std::string QvErrorDescriptionKey(QvError code)
{
    return "kErrorDescription" + std::to_string(code);
}

const char* QvErrorGetDescription(QvError code)
{
    if (code == kQvNoError)
        return "";
    try {
        // The shared table is loaded once and never changes, so its texts outlive every caller.
        const std::string* text = QvLocalisationTable::shared().find(QvErrorDescriptionKey(code));
        return text != nullptr ? text->c_str() : "";
    } catch (const std::bad_alloc&) {
        return "";
    }
}

std::string QvErrorCodeText(QvError code)
{
    const char* description = QvErrorGetDescription(code);
    std::string text = std::to_string(code);
    if (description[0] != '\0')
        text += std::string(" (") + description + ")";
    return text;
}
