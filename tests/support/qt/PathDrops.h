#pragma once
// Paths dropped on a form's stack as a file manager drops them.

#include <string>
#include <vector>

class InfoStack;

namespace mavrel::test {

// Drops the paths as file URLs below the stack's last row (where a drop goes between rows), entered
// first as a drag is, so the drop finds the widget that took the drag.
void DropPaths(InfoStack* stack, const std::vector<std::string>& paths);

} // namespace mavrel::test
