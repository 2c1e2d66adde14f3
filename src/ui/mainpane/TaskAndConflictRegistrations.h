#pragma once
// The registry entries of the task page and the naming-conflict page, with their row templates.

class QvShellRegistry;

void QvRegisterTaskAndConflictFactories(QvShellRegistry& registry);
