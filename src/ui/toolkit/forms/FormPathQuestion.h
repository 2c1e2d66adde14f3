#pragma once
// Where the forms ask the user for paths (the Browse button, a stack's add button, relocating): the
// delegate's file panel. Answers the chosen paths; none when the user cancelled.

#include <optional>
#include <string>
#include <vector>

struct QvFormPathQuestion
{
    bool canChooseFiles = false;
    bool allowMultiplePaths = false;
    bool allowCreatingDirectories = false;
};

std::optional<std::vector<std::string>> QvFormAskUserForPath(const QvFormPathQuestion& question);
