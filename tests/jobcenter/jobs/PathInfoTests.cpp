// The full paths of a job's path records.

#include "jobcenter/jobs/PathInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Texts(const QvArray<char*>& list)
{
    std::vector<std::string> texts;
    for (const char* text : list)
        texts.emplace_back(text);
    return texts;
}

TEST(PathInfo, FullPathArrayCopiesEachPathInOrder)
{
    // Any bytes a card's name may hold, and preset keys, which play no part.
    const PathInfoList paths = {{"/media/CARD_A/DCIM"},
                                {"/media/ssd/A001\xff"
                                 "C001",
                                 "0A1B2C3D-0000-4000-8000-000000000009"},
                                {"/"}};
    QvError error = 12345;
    const std::unique_ptr<QvArray<char*>> list(QvArrayCreateFullPathArray(paths, &error));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(error, kQvNoError);
    EXPECT_EQ(Texts(*list), (std::vector<std::string>{paths[0].path, paths[1].path, paths[2].path}));

    const std::unique_ptr<QvArray<char*>> none(QvArrayCreateFullPathArray({}, &error));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->count(), 0u);

    // A record without a whole path: no list.
    for (const PathInfoList& refused : {PathInfoList{{"/a"}, {""}}, PathInfoList{{std::string("/a\0b", 4)}}}) {
        error = 12345;
        EXPECT_EQ(QvArrayCreateFullPathArray(refused, &error), nullptr);
        EXPECT_EQ(error, 191);
    }
}

} // namespace
