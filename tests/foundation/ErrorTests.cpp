// Texts of result codes.

#include "foundation/QvError.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrorDescription, KnownAndUnknownCodes)
{
    const struct
    {
        QvError code;
        const char* text;
    } cases[] = {
        {89, "checksum verification failed on a file"}, {0, ""}, {-9, ""}, {88, ""}, {1003, ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(QvErrorGetDescription(c.code), c.text) << c.code;
}

TEST(ErrorDescription, TextOutlivesLaterCalls)
{
    const char* text = QvErrorGetDescription(89);
    QvErrorGetDescription(0);
    EXPECT_STREQ(text, "checksum verification failed on a file");
}

} // namespace
