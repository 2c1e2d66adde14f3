// The main of every test executable without a window: the shared per-test set-up, then the tests.

#include "support/PerTestSetUp.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    mavrel::test::PrepareTestProcess(&argc, argv);
    return RUN_ALL_TESTS();
}
