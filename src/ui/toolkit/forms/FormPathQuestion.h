#pragma once
// Where the forms ask the user for paths (the Browse button, a stack's add button): the program's
// file panel. Answers the chosen paths; none when the user cancelled.

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct QvFormPathQuestion
{
    bool canChooseFiles = false;
    bool allowMultiplePaths = false;
    bool allowCreatingDirectories = false;
};

using QvFormPathAsker = std::function<std::optional<std::vector<std::string>>(const QvFormPathQuestion&)>;

std::optional<std::vector<std::string>> QvFormAskUserForPath(const QvFormPathQuestion& question);
// Replaces the asker (tests); returns the previous one.
QvFormPathAsker QvSetFormPathAsker(QvFormPathAsker asker);
