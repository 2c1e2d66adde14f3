// The toolkit's registrations in the shell's registry.

#include "ui/toolkit/ToolkitRegistration.h"

#include "shell/ShellRegistry.h"
#include "ui/toolkit/QvViewController.h"
#include "ui/toolkit/forms/FSPopOver.h"
#include "ui/toolkit/forms/FormRegistrations.h"

void QvRegisterToolkitFactories(QvShellRegistry& registry)
{
    QvRegisterFormFactories(registry);
    // The volume-details pop-over that path rows of volumes offer.
    registry.registerFactory(QString::fromUtf8(kFSPopOverIdentifier),
                             [](QWidget* parent) -> QWidget* { return new FSPopOver(parent); });
}
