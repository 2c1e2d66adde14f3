#include "ui/toolkit/ToolkitRegistration.h"

#include "shell/ShellRegistry.h"

void QvRegisterToolkitFactories(QvShellRegistry& /*registry*/)
{
    // The form row templates register here as they are built.
}
