// Kept apart: only this file carries the checkout's absolute path, so every other test source
// compiles to the same object wherever the checkout lies and the compiler cache serves fresh clones.
#include "support/TestSupport.h"

namespace mavrel::test {

std::string TestsSourceDir()
{
    return MAVREL_TESTS_SOURCE_DIR;
}

} // namespace mavrel::test
