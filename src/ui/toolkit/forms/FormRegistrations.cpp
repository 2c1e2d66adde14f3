// The form rows' registrations in the shell's registry.

#include "ui/toolkit/forms/FormRegistrations.h"

#include "shell/ShellRegistry.h"
#include "ui/toolkit/forms/FSPopOverVC.h"
#include "ui/toolkit/forms/InfoItem.h"

void QvRegisterFormFactories(QvShellRegistry& registry)
{
    // Each factory makes a new widget under the given parent; the row template gets every control,
    // so one template serves any data type.
    registry.registerFactory(kInfoItemTemplateIdentifier,
                             [](QWidget* parent) -> QWidget* { return new InfoItem(InfoItemControls::all(), parent); });
    registry.registerFactory(QString::fromUtf8(kFSPopOverVCIdentifier), [](QWidget* parent) -> QWidget* {
        auto* content = new FSPopOverVC(parent);
        // The pop-over content runs its set-up before the registry hands it out.
        content->viewDidLoad();
        return content;
    });
}
