#pragma once
// What a path row needs of the volume-details pop-over, which the row makes through the registry
// under "FSPopOver" (the pop-over itself belongs to the main pane).

#include "foundation/QvError.h"

#include <string>

class QRect;
class QWidget;

inline constexpr const char* kFSPopOverIdentifier = "FSPopOver";

class FSPopOverHost
{
public:
    virtual ~FSPopOverHost() = default;
    [[nodiscard]] virtual QvError setupWith(const std::string& volumePath) = 0;
    // Shows the details next to a rectangle of `view` on an edge (2: the right edge).
    [[nodiscard]] virtual QvError showRelativeTo(const QRect& rectangle, QWidget* view, int preferredEdge) = 0;
};
