#pragma once
// Alerts of the forms: modal on the main thread (a caller elsewhere waits for it).

#include "foundation/QvError.h"

#include <optional>
#include <string>

inline constexpr int kQvAlertTypeStandard = -1;
inline constexpr int kQvAlertTypeVolumeDetails = 12;
inline constexpr int kQvAlertTypeWarningPathAlreadyExists = 19;

void QvFormAlert(int type, const std::optional<std::string>& customPrompt, QvError error);
