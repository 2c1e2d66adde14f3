#pragma once
// Fixes the program's appearance for a scope; the environment or the desktop palette decides again
// afterwards.

#include "shell/AppearanceProvider.h"

namespace mavrel::test {

class ForcedAppearance
{
public:
    explicit ForcedAppearance(QvAppearanceProvider::Appearance appearance) { set(appearance); }
    ~ForcedAppearance() { QvAppearanceProvider::shared().forceAppearance(std::nullopt); }
    ForcedAppearance(const ForcedAppearance&) = delete;
    ForcedAppearance& operator=(const ForcedAppearance&) = delete;

    void set(QvAppearanceProvider::Appearance appearance)
    {
        QvAppearanceProvider::shared().forceAppearance(appearance);
    }
};

} // namespace mavrel::test
