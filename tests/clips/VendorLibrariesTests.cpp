// A maker's library that is absent is named once per run, with what its clips still get.

#include "clips/vendor/VendorLibraries.h"
#include "support/RecordingShellServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace mavrel::test;

TEST(VendorLibraries, AbsentLibraryIsLoggedOncePerLibrary)
{
    auto services = std::make_shared<RecordingShellServices>();
    // The recording services are installed for this test's scope, so the texts logged by the calls
    // below can be read back at the end.
    ScopedShellServices shell(services);
    // The first call for a library logs it and returns true; the last argument picks "with their
    // metadata" over "without metadata".
    EXPECT_TRUE(QvLogAbsentVendorLibrary("Test Decoder A", "Test A", true));
    // Repeating the same library returns false and logs nothing more.
    EXPECT_FALSE(QvLogAbsentVendorLibrary("Test Decoder A", "Test A", true));
    EXPECT_TRUE(QvLogAbsentVendorLibrary("Test Decoder B", "Test B", false));
    EXPECT_FALSE(QvLogAbsentVendorLibrary("Test Decoder B", "Test B", false));
    const std::vector<std::string> expected = {
        "The Test Decoder A library is not available: Test A clips are still copied and verified, with their "
        "metadata, and get no thumbnails",
        "The Test Decoder B library is not available: Test B clips are still copied and verified, without "
        "metadata, and get no thumbnails"};
    // Exactly two lines are expected, one per library, in call order.
    EXPECT_EQ(services->loggedTexts(), expected);
}
