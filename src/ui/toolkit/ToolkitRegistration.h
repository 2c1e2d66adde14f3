#pragma once
// The toolkit's registrations in the shell's registry (the row templates of the forms), made once
// from the program's start.

class QvShellRegistry;

void QvRegisterToolkitFactories(QvShellRegistry& registry);
