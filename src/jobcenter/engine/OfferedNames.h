#pragma once
// The names offered to the user in naming-conflict questions still open, across every job of this
// program. Jobs wait for their answers side by side, so a name one question offers counts as taken
// for every other job's new folders until that question is answered: two cards are never offered
// one folder. Safe from any thread.

#include <string>

class OfferedNames
{
public:
    // Holds the name as offered for the holder's lifetime (an empty name holds nothing).
    class Hold
    {
    public:
        explicit Hold(std::string path);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        std::string fPath;
    };

    static bool offered(const std::string& path);
};
