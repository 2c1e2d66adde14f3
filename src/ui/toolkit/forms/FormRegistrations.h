#pragma once
// The form rows' registrations in the shell's registry.

#include <QString>

class QvShellRegistry;

// The row template with every control ("InfoItem").
inline const QString kInfoItemTemplateIdentifier = QStringLiteral("InfoItem");

void QvRegisterFormFactories(QvShellRegistry& registry);
