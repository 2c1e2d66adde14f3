#include "ui/toolkit/ToolkitRegistration.h"

#include "shell/ShellRegistry.h"
#include "ui/toolkit/forms/FormRegistrations.h"

void QvRegisterToolkitFactories(QvShellRegistry& registry)
{
    QvRegisterFormFactories(registry);
}
