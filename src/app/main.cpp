// Mavrel's entry point.

#include "app/MavrelProgram.h"

int main(int argc, char** argv)
{
    if (const std::optional<int> status = MavrelStart(argc, argv))
        return *status;
    MavrelRunLoop();
    MavrelShutdown();
    return 0;
}
