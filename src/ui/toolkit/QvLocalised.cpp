// The user's-language text of a key.

#include "ui/toolkit/QvLocalised.h"

#include "foundation/QvString.h"
#include "shell/ShellDeclarations.h"
#include "ui/toolkit/UiErrors.h"

QvError QvLocalised(const char* key, QString* text)
{
    // The table answers a key it has no text for with the key itself.
    const std::string localised = QvStringGetLocalizeNSString(key);
    if (localised == key) {
        DLog("Could not localize ", key);
        return kQvUntranslated;
    }
    if (text != nullptr)
        *text = QString::fromStdString(localised);
    return kQvNoError;
}
