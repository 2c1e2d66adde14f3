// The test root of the user's meeting places (platform/UserRuntimeFolder.h): MAVREL_TEST_RUNTIME_ROOT,
// read anew at each call, as tests set it per scope. Linked into every test program and exported
// from it, and built as a library the tests preload into the program they start; the shipped
// program has no such function, so the variable moves nothing of its.

#include <cstdlib>

extern "C" __attribute__((visibility("default"))) const char* mavrel_test_runtime_root()
{
    return std::getenv("MAVREL_TEST_RUNTIME_ROOT");
}
